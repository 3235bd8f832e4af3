#pragma once

// The capture engine's newest frames. Only files in src/engine include this header.

#include "engine/CameraMessages.h"
#include "gstreamer/GstHandles.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

/// The source's newest frames, put by the streaming threads and read by the user-interface
/// thread: the preview's frame at the control's size, for painting, and the frame at the
/// capture size, for grabs; beside them the failure the pipeline's bus reported, which ends a
/// wait for a frame as a frame does. Each frame belongs to the pipeline of its generation.
class FrameStore {
public:
    /// The newest frame at the capture size: the camera's JPEG frame as it came, or decoded
    /// pixels described by `info`.
    struct Full {
        GstBufferPtr buffer;
        GstVideoInfo info{};
        bool jpeg = false;
    };
    /// A failure as the bus thread put it.
    struct Failure {
        CameraMessages::Fault fault = CameraMessages::Fault::Other;
        QString systemText;
    };

    /// The preview's newest frame; null while none has arrived.
    QImage preview() const;
    Full newest() const;
    /// Counts every frame put at the capture size: a source that stops counting has gone quiet.
    quint64 serial() const;

    /// Gives the preview frame that `image` replaces, for the caller to release outside the
    /// lock.
    QImage putPreview(QImage image);
    /// The camera's JPEG frame `buffer` of `size`, also shown as the preview `image`. Gives the
    /// frames it replaces, for the caller to release outside the lock.
    std::pair<QImage, GstBufferPtr> putJpeg(QImage image, GstBuffer *buffer, QSize size,
                                            quint64 generation);
    /// Decoded pixels `buffer` of `info`, for grabs. Gives the frame it replaces.
    GstBufferPtr putRaw(GstBuffer *buffer, const GstVideoInfo &info, quint64 generation);
    /// Forgets every frame: the pipeline is gone.
    void clearFrames();

    /// Waits up to `ms` for a frame of `generation` at the capture size (at `wanted` when
    /// valid). False when none comes, or that pipeline fails meanwhile.
    bool waitForFrame(quint64 generation, QSize wanted, qint64 ms);

    /// The bus reported `fault` for the pipeline of `generation`: kept where it says more than
    /// the one kept for it already, with the user's text `reason()` gives.
    void reportFailure(quint64 generation, CameraMessages::Fault fault, const QString &systemText,
                       const std::function<QString()> &reason);
    /// True when the bus reported a failure of the pipeline of `generation`.
    bool failedIn(quint64 generation) const;
    /// The failure last kept, and the user's text for it.
    Failure failure() const;
    QString failureReason() const;
    /// A new pipeline starts: no failure reported for it yet.
    void clearFailure();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QImage m_preview;
    GstBufferPtr m_full;
    GstVideoInfo m_fullInfo{};
    bool m_fullIsJpeg = false;
    QSize m_fullSize;
    quint64 m_generation = 0; // of m_full
    quint64 m_serial = 0;
    quint64 m_failedGeneration = 0;
    Failure m_failure;
    QString m_failureReason;
};
