#pragma once

#include <QImage>
#include <QWidget>

class Clipboard;
class LoadedWindows;
class ProfileStore;
class Tavrelo_main;
struct AppSettings;

/// The clip window "Clip": shows the last still unscaled from its top-left corner. Loaded on
/// first use, unloaded when closed by its close box.
class ClipForm : public QWidget {
    Q_OBJECT

public:
    ClipForm(Tavrelo_main &mainWindow, Clipboard &clipboard, const ProfileStore &profile,
             LoadedWindows &loadedWindows);
    ~ClipForm() override;

    /// Saves this window's placement while exactly two windows are loaded, then shows the
    /// clipboard image (none when the clipboard holds no image).
    void GetClipBoard();

    QImage picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Tavrelo_main &m_mainWindow;
    Clipboard &m_clipboard;
    const ProfileStore &m_profile;
    LoadedWindows &m_loadedWindows;
    QImage m_picture;
};
