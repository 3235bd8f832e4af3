#pragma once

#include "capture/StillPlanes.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

/// Dispatch ids of the capture control that the program gives a meaning.
namespace DispatchId {
constexpr int CaptureFile = 1;        // put, text: the file that Record writes
constexpr int FrameRate = 4;          // put, text: frames per second of the next recording
constexpr int StatusLine = 5;         // put, 32-bit integer: handle of the status line box
constexpr int CaptureTime = 8;        // put, text: seconds of the next recording
constexpr int FormatAvailable = 18;   // get, Boolean
constexpr int SourceAvailable = 19;   // get, Boolean
constexpr int CaptureWidth = 22;      // put text / get 16-bit integer
constexpr int CaptureHeight = 23;     // put text / get 16-bit integer
constexpr int SaveRecording = 25;     // method, one text argument: target path
constexpr int Record = 26;            // method: records into the capture file
constexpr int FormatDialog = 27;      // method
constexpr int SourceDialog = 28;      // method
constexpr int GrabFrame = 32;         // method: the newest frame onto the clipboard
constexpr int CompressionDialog = 34; // method
} // namespace DispatchId

/// The engine behind the capture control VideoCap1. The control forwards its dispatch surface
/// here unchanged, so the engine sees every put, get and invoke in order. Ids without a
/// meaning of their own are accepted and kept.
class CaptureDevice : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~CaptureDevice() override = default;

    virtual void put(int id, const QVariant &value) = 0;
    virtual QVariant get(int id) = 0;
    /// Runs method `id`. Methods 25, 26 and 32 return a Boolean, true on success; on failure
    /// lastError() gives the reason. Dialog methods return when the dialog has been closed.
    virtual QVariant invoke(int id, const QVariantList &args = {}) = 0;
    virtual QString lastError() const = 0;

    /// The control's Width and Height on the window, in pixels: the preview size.
    virtual void putWidth(float pixels) = 0;
    virtual void putHeight(float pixels) = 0;

    /// The own planes of the frame that the last successful grab (32) put on the clipboard,
    /// handed over once; nothing when that frame cannot be stored from them as it is.
    virtual std::optional<StillPlanes> takeGrabbedPlanes() { return std::nullopt; }

    /// The newest frame, for painting the preview; null while no frame has arrived.
    virtual QImage previewFrame() const = 0;
    /// The window over which the device's dialogs open; nullptr when it is gone.
    virtual void setDialogParent(QWidget *parent) = 0;

    /// The control's own native window (an X window id), into which a device may draw the
    /// preview itself, off the user-interface thread; 0 takes it back, and returns only once
    /// nothing draws into it any more. Frames the device does not draw there are announced
    /// through previewFrameChanged() as before, for the control to paint.
    virtual void setPreviewWindow(quintptr window) { Q_UNUSED(window); }
    /// True while the device itself draws the preview's frames into the control's window.
    virtual bool previewDrawnInWindow() const { return false; }

    /// Opens the source now, before anything uses the device, at the capture size that puts
    /// 22 and 23 of `width` and `height` would set; `first` runs before the source is opened.
    /// The opening may go on beside the caller; the device takes it over when it is next used,
    /// as its one opening. A device that opens its source only when used ignores this.
    virtual void openAhead(const QString &width, const QString &height,
                           std::function<void()> first = {})
    {
        Q_UNUSED(width);
        Q_UNUSED(height);
        Q_UNUSED(first);
    }

signals:
    /// A new frame is available from previewFrame(). Emitted on the user-interface thread.
    void previewFrameChanged();
    /// Something the user should read in the status line: a recording's progress, a camera
    /// that failed or is held by another program. Emitted on the user-interface thread.
    void statusMessage(const QString &text);
};
