#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>

/// Draws preview frames straight into a native X window over MIT-SHM, from whatever thread
/// the frames arrive on, on an X connection of its own: no work on the user-interface thread
/// per frame. A frame is drawn only at the window's own size. On any fault (no X display, no
/// MIT-SHM, a window that is gone or of another visual than 24/32-bit BGRX TrueColor) it
/// stops drawing for good, until it is handed a window again, and says why in the log; the
/// caller paints through Qt instead.
class WindowPreview {
public:
    WindowPreview();
    ~WindowPreview();
    WindowPreview(const WindowPreview &) = delete;
    WindowPreview &operator=(const WindowPreview &) = delete;

    /// Draws into `window` from now on; 0 draws nowhere. Returns once no draw into the window
    /// before is running or will run. False when `window` cannot be drawn into.
    bool setWindow(quintptr window);
    /// True while frames of the window's size are drawn into it.
    bool drawing() const;

    /// Puts `frame` (Format_RGB32 or ARGB32, any stride) into the window. False when it was
    /// not drawn: no window, a fault, or a frame of another size than the window's.
    bool draw(const QImage &frame);
    /// As draw(), and returns only once the server has put the frame into the window.
    bool drawAndWait(const QImage &frame);

    /// A picture of `size` (Format_RGB32, rows without padding) whose pixels live in memory
    /// the X server can read as well: draw() puts it into the window from there, without
    /// copying it. Its pixels stay until the last copy of the picture goes, with or without a
    /// preview. Null where no shared memory can be had; any other picture draws as well.
    static QImage sharedPicture(QSize size);

private:
    friend struct WindowPreviewTesting;
    bool drawLocked(const QImage &frame);
    struct Connection;
    bool fail(const QString &why);
    bool pumpEvents(bool waitForCompletion);
    bool ensureSegment(QSize size);
    void releaseSegment();
    bool putShared(const QImage &frame, bool *done);
    /// Puts a frame of `size` from `seg` into the window, its completion still to come.
    bool putSegment(quint32 seg, QSize size);

    mutable std::mutex m_mutex; // held by every draw, and while the window changes
    std::unique_ptr<Connection> m_x;
    quintptr m_window = 0;
    QSize m_windowSize;
    QString m_failure;
};
