#pragma once

#include "platform/BuildPaths.h"

#include <QString>

class QWidget;
class TextCodec;
struct AppSettings;

/// The profile file beside the program: the ten settings and the placements of the main and
/// clip windows, all in section "Tavrelo".
class ProfileStore {
public:
    ProfileStore(const BuildPaths &paths, const TextCodec &codec);

    /// The program's folder, a separator, the program file's name without its extension,
    /// ".ini".
    QString IniFileName() const;

    /// The stored value, cut to its first 255 bytes in the code page; `defaultValue` when the
    /// file, the section or the key is missing. An empty stored value gives the empty text.
    QString ReadIni(const QString &fileName, const QString &section, const QString &key,
                    const QString &defaultValue) const;
    /// Creates the file, section and key as needed, replaces the value in place and keeps every
    /// other line. The file is replaced atomically. False when the value was not stored.
    bool WriteIni(const QString &fileName, const QString &section, const QString &key,
                  const QString &value) const;

    void LoadSettingsAndPlacement(QWidget *mainWindow, AppSettings &settings) const;
    void SaveSettingsAndPlacement(QWidget *mainWindow, const AppSettings &settings) const;
    /// Restores the clip window at its saved left and top, with an outer size of the capture
    /// size (`VideoWidth` x `VideoHeight` of `settings`).
    void LoadClipPlacement(QWidget *clipWindow, const AppSettings &settings) const;
    void SaveClipPlacement(QWidget *clipWindow) const;

    const BuildPaths &paths() const { return m_paths; }

private:
    BuildPaths m_paths;
    const TextCodec &m_codec;
};
