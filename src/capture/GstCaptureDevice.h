#pragma once

#include "capture/CaptureDevice.h"

#include <memory>

class Clipboard;
class WindowHandles;
struct BuildPaths;

/// The capture engine on GStreamer: a live source (camera, test pattern or none) scaled to the
/// capture size, a preview branch whose newest frame is kept for grabs and painting, and a
/// Motion JPEG AVI recording branch attached for each recording.
class GstCaptureDevice final : public CaptureDevice {
    Q_OBJECT

public:
    GstCaptureDevice(const BuildPaths &paths, Clipboard &clipboard, WindowHandles &handles,
                     QObject *parent = nullptr);
    ~GstCaptureDevice() override;

    void put(int id, const QVariant &value) override;
    QVariant get(int id) override;
    QVariant invoke(int id, const QVariantList &args = {}) override;
    QString lastError() const override;
    void putWidth(float pixels) override;
    void putHeight(float pixels) override;
    QImage previewFrame() const override;
    void setDialogParent(QWidget *parent) override;

    /// The source in use: "v4l2:/dev/videoN", "test" or "none".
    QString source() const;
    /// Switches to `source` as the source dialog would, and keeps the choice in capture.ini.
    void chooseSource(const QString &source);
    /// The movie's JPEG quality, 1 to 100.
    int quality() const;
    /// Fault injection for tests: the test pattern fails as an unplugged camera does (an error
    /// on the pipeline's bus) and stays failed until this is called with false.
    void setTestPatternFailing(bool failing);

private:
    class Private;
    std::unique_ptr<Private> d;
};
