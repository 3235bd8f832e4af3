#pragma once

#include "platform/BuildPaths.h"
#include "platform/FileCommit.h"
#include "platform/RegularFile.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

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
    /// other line. The file is replaced atomically. False when the value was not stored, also
    /// when it would read back as another text in the code page: the key then keeps its value.
    [[nodiscard]] bool WriteIni(const QString &fileName, const QString &section, const QString &key,
                                const QString &value) const;
    /// Writes the keys in their order, with the same result as a WriteIni for each, as one
    /// replacement of the file: after a kill it holds all of them or none. A file whose bytes
    /// would not change is not touched.
    [[nodiscard]] bool writeKeys(const QString &fileName, const QString &section,
                                 const QList<std::pair<QString, QString>> &keys) const;

    /// Returns the empty text, or why the file could not be read and the defaults were used.
    QString LoadSettingsAndPlacement(QWidget *mainWindow, AppSettings &settings) const;
    /// The settings as LoadSettingsAndPlacement fills them, with no window touched.
    AppSettings LoadSettings() const;
    /// The settings (key and text) whose text would read back as another one in the code page;
    /// the save leaves what the file holds for them.
    QList<std::pair<QString, QString>> settingsNotKept(const AppSettings &settings) const;
    /// Whether the settings and the placement were written, and why not.
    FileCommit SaveSettingsAndPlacement(QWidget *mainWindow, const AppSettings &settings) const;
    /// Restores the clip window at its saved left and top, with an outer size of the capture
    /// size (`VideoWidth` x `VideoHeight` of `settings`).
    void LoadClipPlacement(QWidget *clipWindow, const AppSettings &settings) const;
    /// The clip window saves its place with every still and says nothing when that fails: a
    /// message per still would stop a burst, and the exit's save of the same file says it.
    FileCommit SaveClipPlacement(QWidget *clipWindow) const;

    const BuildPaths &paths() const { return m_paths; }

    /// One reading of the profile file.
    class Contents {
    public:
        enum class State { Missing, Read, NotRegular, Unreadable };
        /// As ReadIni on the file as it was read.
        QString read(const QString &section, const QString &key, const QString &defaultValue) const;

        State state = State::Missing;
        QByteArray raw;       // the file's bytes
        QByteArray text;      // the same in the document's code page
        bool unicode = false; // the file is UTF-16LE with a byte-order mark
        QString problem;      // why a file that is there was not read
        FileStamp stamp;      // of a file read, taken before it was read

    private:
        friend class ProfileStore;
        explicit Contents(const ProfileStore &store) : m_store(store) {}
        const TextCodec &documentCodec() const;
        const ProfileStore &m_store;
    };
    Contents load(const QString &fileName) const;

private:
    /// writeKeys with the reason of a failure.
    FileCommit commitKeys(const QString &fileName, const QString &section,
                          const QList<std::pair<QString, QString>> &keys) const;
    void readSettings(const Contents &contents, AppSettings &settings) const;

    BuildPaths m_paths;
    const TextCodec &m_codec;
    // The last write that found nothing to change: the same keys asked of the same bytes
    // change nothing again, and the document need not be built to know it. The clip window
    // asks this of every still. While the file's stamp stays as it was when those bytes were
    // read, nobody has written it since, and it need not even be read again.
    struct Unchanged {
        QString fileName;
        QString section;
        QList<std::pair<QString, QString>> keys;
        QByteArray raw;
        FileStamp stamp;
    };
    mutable std::optional<Unchanged> m_unchanged;
    // The text of a UTF-16 profile is edited as UTF-8, which holds every character of it.
    std::shared_ptr<const TextCodec> m_unicode;
};
