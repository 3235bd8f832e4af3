#pragma once

#include "platform/MultimediaControl.h"

#include <QStringList>

#include <memory>

/// The multimedia control MMControl1 on GStreamer. "Open" decodes FileName into memory (once
/// per file: an unchanged file is not decoded again) and readies its playback, "Play" starts
/// it from its beginning without blocking, also over a sound still playing, "Stop" stops it,
/// "Close" stops it. The playback pipeline is built once per sound and kept running from one
/// Open to the next: a Play hands its sink the sound as one buffer, with no seek, flush or
/// state change. The sink is the first of the candidates that reaches READY, else a
/// clock-synchronised fakesink, so a station without a sound card plays silently. Nothing is
/// ever reported: a missing or unplayable file is silence.
class GstMultimediaControl final : public MultimediaControl {
public:
    /// pulsesink, then alsasink.
    GstMultimediaControl();
    /// Sink candidates as element descriptions ("alsasink device=hw:1"), for tests.
    explicit GstMultimediaControl(const QStringList &sinkCandidates);
    ~GstMultimediaControl() override;

    GstMultimediaControl(const GstMultimediaControl &) = delete;
    GstMultimediaControl &operator=(const GstMultimediaControl &) = delete;

    void setCommand(const QString &command) override;
    void setDeviceType(const QString &deviceType) override;
    void setFileName(const QString &fileName) override;

    /// The first description whose element reaches READY, or "fakesink". GStreamer's own
    /// warnings about the candidates that fail are kept quiet.
    static QString firstReadySink(const QStringList &candidates);

private:
    friend struct GstMultimediaControlTesting;
    struct Private;
    std::unique_ptr<Private> d;
};
