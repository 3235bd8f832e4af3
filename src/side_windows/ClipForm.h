#pragma once

#include "platform/Clipboard.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QWidget>

class LoadedWindows;
class ProfileStore;
class QPainter;
class QRegion;

/// The clip window "Clip": shows the last still from its top-left corner, one still pixel a
/// window pixel (scaled with the window on a scaled desktop). Loaded on first use, unloaded
/// when closed by its close box. A small tool window without a taskbar entry and without an
/// owner; it registers itself as loaded when it is created and goes with the window it is shown
/// for. Its key presses reach the main window's key-down handler through the main window's key
/// preview. A close request from the window manager (its Alt+F4 or the close box) is told as
/// `stopRequested`, since Alt+F4 asks a running burst to stop.
class ClipForm : public QWidget {
    Q_OBJECT

public:
    /// The design placement, until a saved one is restored: client area and top-left corner.
    static constexpr QSize kDesignClientSize{637, 478};
    static constexpr QPoint kDesignPosition{22, 380};

    /// `mainWindow` is the window the stills are taken in: the clip window ends with it.
    ClipForm(QWidget &mainWindow, Clipboard &clipboard, const ProfileStore &profile,
             LoadedWindows &loadedWindows);
    ~ClipForm() override;

    /// Saves this window's placement while exactly two windows are loaded, then shows the
    /// clipboard image (none when the clipboard holds no image).
    void GetClipBoard();

    /// The picture shown; a grab's picture is made here if nothing made it yet.
    QImage picture() const;

signals:
    /// A close request from outside the program: the window manager's Alt+F4 or close box.
    void stopRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool drawStraight(QPainter &painter, const QRegion &region);

    Clipboard &m_clipboard;
    const ProfileStore &m_profile;
    LoadedWindows &m_loadedWindows;
    ClipPicture m_picture;
};
