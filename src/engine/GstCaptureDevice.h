#pragma once

#include "engine/CameraModes.h"
#include "engine/CaptureDevice.h"

#include <memory>
#include <optional>

class Clipboard;
struct BuildPaths;

/// The capture engine on GStreamer: a live source (camera, simulated camera, test pattern or
/// none) in the camera's best mode for the capture size, scaled to it, a preview branch whose
/// newest frame is kept for grabs and painting, and a Motion JPEG AVI recording branch attached
/// for each recording. The source is opened on first use, or ahead of it when asked
/// (openAhead), never when the engine is made.
class GstCaptureDevice final : public CaptureDevice {
    Q_OBJECT

public:
    GstCaptureDevice(const BuildPaths &paths, Clipboard &clipboard, QObject *parent = nullptr);
    ~GstCaptureDevice() override;

    void setCaptureFile(const QString &path) override;
    void setFrameRate(const QString &rate) override;
    void setCaptureTime(const QString &seconds) override;
    void setCaptureWidth(const QString &pixels) override;
    void setCaptureHeight(const QString &pixels) override;
    qint16 captureWidth() override;
    qint16 captureHeight() override;
    /// Both open the source first when it is not open yet.
    bool formatAvailable() override;
    bool sourceAvailable() override;
    bool grabFrame() override;
    bool record() override;
    bool saveRecording(const QString &target) override;
    QString lastError() const override;
    bool lastSaveFoundNameTaken() const override;
    void formatDialog() override;
    void sourceDialog() override;
    void compressionDialog() override;
    void putWidth(float pixels) override;
    void putHeight(float pixels) override;
    std::optional<StillPlanes> takeGrabbedPlanes() override;
    QImage previewFrame() const override;
    void setDialogParent(QWidget *parent) override;
    /// Frames at the window's size are drawn into it over MIT-SHM from the preview's streaming
    /// thread; on any fault the engine goes back to announcing every frame for Qt to paint.
    void setPreviewWindow(quintptr window) override;
    bool previewDrawnInWindow() const override;
    /// GStreamer starts on a thread of its own: reading its plugin registry takes a few
    /// milliseconds, which an opening then need not wait for in full.
    void prepareAhead() override;
    /// GStreamer's start and the GStreamer half of the opening (building and starting the
    /// pipeline) run on a thread of its own, `first` on that thread between the two.
    void openAhead(const QString &width, const QString &height,
                   std::function<void()> first = {}) override;

private:
    friend struct GstCaptureDeviceTesting;
    class Private;
    /// The engine as the user-interface thread uses it: an opening under way ahead is taken
    /// over first. Every call that reads or changes the engine's state goes through here, but
    /// for the early opening's own and the reads of what such a call left (lastError(),
    /// takeGrabbedPlanes(), the preview's frame under its lock).
    Private &engine();
    std::unique_ptr<Private> d;
};
