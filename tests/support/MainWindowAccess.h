#pragma once

#include "main_window/Tavrelo_main.h"

/// What window tests read of the main window beyond its controls: the settings record as the
/// profile will be written from it, the loaded-window list, the profile, and the side windows
/// while they are loaded.
struct MainWindowAccess {
    static AppSettings &settings(Tavrelo_main &w) { return w.m_settings; }
    static LoadedWindows &loadedWindows(Tavrelo_main &w) { return w.m_loadedWindows; }
    static const ProfileStore &profile(Tavrelo_main &w) { return w.m_profile; }
    static ClipForm *clipForm(Tavrelo_main &w) { return w.m_clipForm; }
    static frmFolder *folderChooser(Tavrelo_main &w) { return w.m_frmFolder; }
    /// The memory the stills waiting on the save folder may take.
    static void setStillRoom(Tavrelo_main &w, qint64 bytes)
    {
        w.m_stillWriter->setRoomBytes(bytes);
    }
    /// How long the exit waits on stills not yet saved before it asks.
    static void setExitPatience(Tavrelo_main &w, std::chrono::milliseconds patience)
    {
        w.m_exitPatience = patience;
    }
};

inline AppSettings &settingsOf(Tavrelo_main &w)
{
    return MainWindowAccess::settings(w);
}
inline LoadedWindows &loadedWindowsOf(Tavrelo_main &w)
{
    return MainWindowAccess::loadedWindows(w);
}
inline const ProfileStore &profileOf(Tavrelo_main &w)
{
    return MainWindowAccess::profile(w);
}
inline ClipForm *clipFormOf(Tavrelo_main &w)
{
    return MainWindowAccess::clipForm(w);
}
inline frmFolder *folderChooserOf(Tavrelo_main &w)
{
    return MainWindowAccess::folderChooser(w);
}
