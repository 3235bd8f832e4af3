#pragma once

#include "jpeg/StillPlanes.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

/// The engine behind the capture control VideoCap1. The control decodes its dispatch ids into
/// these calls, in the order the program makes them; ids without a meaning of their own stay
/// with the control. Numbers arrive as the texts the program holds them in.
class CaptureDevice : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~CaptureDevice() override = default;

    /// The file that record() writes into; a leading "~" is the home folder.
    virtual void setCaptureFile(const QString &path) = 0;
    /// Frames per second of the next recording, as decimal text. A text that is no number is
    /// kept too: the next record() fails with the reason.
    virtual void setFrameRate(const QString &rate) = 0;
    /// Seconds of the next recording, as decimal text, fractions allowed; kept as the rate is.
    virtual void setCaptureTime(const QString &seconds) = 0;
    /// A side of the capture size in pixels, as decimal text; one that is not a size leaves
    /// the side in force.
    virtual void setCaptureWidth(const QString &pixels) = 0;
    virtual void setCaptureHeight(const QString &pixels) = 0;
    /// The capture size in force, also the one chosen in the format dialog.
    virtual qint16 captureWidth() = 0;
    virtual qint16 captureHeight() = 0;
    /// True while the source delivers frames: its format and its source can be chosen.
    virtual bool formatAvailable() = 0;
    virtual bool sourceAvailable() = 0;

    /// Puts the newest frame, at the capture size, on the clipboard.
    virtual bool grabFrame() = 0;
    /// Records into the capture file for the capture time at the frame rate; returns once the
    /// file is complete.
    virtual bool record() = 0;
    /// Moves the finished recording to `target`; never replaces an existing file.
    virtual bool saveRecording(const QString &target) = 0;
    /// Why the last grabFrame(), record() or saveRecording() failed.
    virtual QString lastError() const = 0;
    /// True when the last saveRecording() failed because something has the target's name: a
    /// file, a folder, or a link even to nothing. The recording is kept for another name.
    virtual bool lastSaveFoundNameTaken() const { return false; }

    /// The dialogs return when they have been closed.
    virtual void formatDialog() = 0;
    virtual void sourceDialog() = 0;
    virtual void compressionDialog() = 0;

    /// The control's Width and Height on the window, in pixels: the preview size.
    virtual void putWidth(float pixels) = 0;
    virtual void putHeight(float pixels) = 0;

    /// The own planes of the frame that the last successful grab put on the clipboard,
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

    /// Gets ready for an opening soon, beside the caller, without opening anything: a device
    /// whose own start takes long begins it. Called before the program knows whether it may
    /// open the source at all.
    virtual void prepareAhead() {}
    /// Opens the source now, before anything uses the device, at the capture size that
    /// setCaptureWidth(`width`) and setCaptureHeight(`height`) would set; `first` runs before the
    /// source is opened. The opening may go on beside the caller; the device takes it over when it
    /// is next used, as its one opening. A device that opens its source only when used ignores
    /// this.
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
    /// The source delivers frames after it did not (it came up late, or came back): what 18 and
    /// 19 read may have changed. Emitted on the user-interface thread, never inside a call.
    void sourceAnswering();
    /// Something the user should read in the status line: a recording's progress, a camera
    /// that failed or is held by another program. Emitted on the user-interface thread.
    void statusMessage(const QString &text);
};
