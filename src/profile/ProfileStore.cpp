#include "profile/ProfileStore.h"

#include "platform/FolderSync.h"
#include "platform/Numbers.h"
#include "platform/TextCodec.h"
#include "profile/AppSettings.h"
#include "profile/IniDocument.h"
#include "profile/WindowPlacement.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace {

QString section()
{
    return QStringLiteral("Tavrelo");
}

// The profile functions hand back values through a buffer of 256 bytes, NUL included.
constexpr int kValueBytes = 255;

// A value in single or double quotes comes back without them.
QByteArray withoutQuotes(const QByteArray &value)
{
    if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// A line break in a value would end its line and let the rest pass for further keys or
// sections, and the profile functions end a value at a NUL: the value is cut there.
QString singleLine(const QString &value)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return value.left(i);
    }
    return value;
}

/// A stored placement value; one that does not convert leaves the field as the window has it.
void readPlacementField(const ProfileStore &store, const QString &fileName, const QString &key,
                        qint32 &field)
{
    const Numbers::Converted<qint32> stored =
        Numbers::toInt32(store.ReadIni(fileName, section(), key, QString::number(field)));
    if (stored.ok())
        field = stored.value;
}

/// The far edge of the clip window: the capture size plus the near edge, rounded.
void setClipEdge(const QString &size, qint32 nearEdge, qint32 &farEdge)
{
    const Numbers::Converted<double> pixels = Numbers::toDouble(size);
    if (!pixels.ok())
        return;
    const Numbers::Converted<qint32> edge = Numbers::roundToInt32(pixels.value + nearEdge);
    if (edge.ok())
        farEdge = edge.value;
}

struct SettingKey {
    const char *key;
    QString AppSettings::*field;
    const char *defaultValue; // nullptr: the build's default save folder
};

// The order in which the settings are read and written.
constexpr SettingKey kSettingKeys[] = {
    {"My_Save_Path_root", &AppSettings::My_Save_Path_root, nullptr},
    {"VideoWidth", &AppSettings::VideoWidth, "640"},
    {"VideoHeight", &AppSettings::VideoHeight, "480"},
    {"capture_time", &AppSettings::capture_time, "10"},
    {"jpeg_q", &AppSettings::jpeg_q, "80"},
    {"sound_off", &AppSettings::sound_off, "0"},
    {"clip_open_on_off", &AppSettings::clip_open_on_off, "1"},
    {"rensya", &AppSettings::rensya, "0"},
    {"KVT_open_on_off", &AppSettings::KVT_open_on_off, "1"},
    {"Frame_Rate", &AppSettings::Frame_Rate, "15"},
};

} // namespace

ProfileStore::ProfileStore(const BuildPaths &paths, const TextCodec &codec)
    : m_paths(paths), m_codec(codec)
{
}

QString ProfileStore::IniFileName() const
{
    QString name = m_paths.programFolder;
    if (!name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    QString program = m_paths.programFileName;
    const qsizetype dot = program.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        program.truncate(dot);
    return name + program + QLatin1String(".ini");
}

QString ProfileStore::ReadIni(const QString &fileName, const QString &section, const QString &key,
                              const QString &defaultValue) const
{
    std::optional<QByteArray> stored;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly))
        stored = IniDocument(file.readAll(), m_codec).value(section, key);

    QByteArray value;
    if (stored) {
        value = withoutQuotes(*stored);
    } else {
        // The platform drops trailing blanks of the default.
        QString fallback = defaultValue;
        while (fallback.endsWith(QLatin1Char(' ')))
            fallback.chop(1);
        value = m_codec.encode(fallback);
    }
    return m_codec.decode(m_codec.truncate(value, kValueBytes));
}

bool ProfileStore::WriteIni(const QString &fileName, const QString &section, const QString &key,
                            const QString &value) const
{
    QByteArray before;
    QFile existing(fileName);
    if (existing.exists()) {
        // A file that cannot be read must not be replaced by one holding only this key.
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        before = existing.readAll();
        if (existing.error() != QFileDevice::NoError)
            return false;
        existing.close();
    }

    IniDocument document(before, m_codec);
    document.setValue(section, key, m_codec.encode(singleLine(value)));
    const QByteArray after = document.toBytes();
    if (after == before)
        return true;

    // QSaveFile writes a temporary file in the same folder, fdatasyncs it and renames it over
    // the profile, so a kill or a power failure leaves the old content or the new, never a
    // mix or a cut file.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(after) != after.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    // The rename that replaced the file is part of its folder; syncing the folder makes the
    // new content the one found after a power failure, not only an intact one.
    return syncFolderOf(fileName);
}

void ProfileStore::LoadSettingsAndPlacement(QWidget *mainWindow, AppSettings &settings) const
{
    const QString fileName = IniFileName();
    WindowPlacement placement = GetWindowPlacement(mainWindow);
    placement.length = sizeof(WindowPlacement);

    for (const SettingKey &setting : kSettingKeys) {
        const QString fallback = setting.defaultValue ? QString::fromLatin1(setting.defaultValue)
                                                      : m_paths.defaultSaveFolder;
        settings.*setting.field =
            ReadIni(fileName, section(), QString::fromLatin1(setting.key), fallback);
    }

    readPlacementField(*this, fileName, QStringLiteral("Left"), placement.left);
    readPlacementField(*this, fileName, QStringLiteral("Right"), placement.right);
    readPlacementField(*this, fileName, QStringLiteral("Top"), placement.top);
    readPlacementField(*this, fileName, QStringLiteral("Bottom"), placement.bottom);
    readPlacementField(*this, fileName, QStringLiteral("showCmd"), placement.showCmd);

    SetWindowPlacement(mainWindow, placement);
}

void ProfileStore::SaveSettingsAndPlacement(QWidget *mainWindow, const AppSettings &settings) const
{
    const QString fileName = IniFileName();
    WindowPlacement placement = GetWindowPlacement(mainWindow);
    placement.length = sizeof(WindowPlacement);

    for (const SettingKey &setting : kSettingKeys)
        WriteIni(fileName, section(), QString::fromLatin1(setting.key), settings.*setting.field);

    WriteIni(fileName, section(), QStringLiteral("Left"), QString::number(placement.left));
    WriteIni(fileName, section(), QStringLiteral("Right"), QString::number(placement.right));
    WriteIni(fileName, section(), QStringLiteral("Top"), QString::number(placement.top));
    WriteIni(fileName, section(), QStringLiteral("Bottom"), QString::number(placement.bottom));
    WriteIni(fileName, section(), QStringLiteral("showCmd"), QString::number(placement.showCmd));
}

void ProfileStore::LoadClipPlacement(QWidget *clipWindow, const AppSettings &settings) const
{
    const QString fileName = IniFileName();
    WindowPlacement placement = GetWindowPlacement(clipWindow);
    placement.length = sizeof(WindowPlacement);

    readPlacementField(*this, fileName, QStringLiteral("Left1"), placement.left);
    setClipEdge(settings.VideoWidth, placement.left, placement.right);
    readPlacementField(*this, fileName, QStringLiteral("Top1"), placement.top);
    setClipEdge(settings.VideoHeight, placement.top, placement.bottom);
    readPlacementField(*this, fileName, QStringLiteral("showCmd"), placement.showCmd);

    SetWindowPlacement(clipWindow, placement);
}

void ProfileStore::SaveClipPlacement(QWidget *clipWindow) const
{
    const QString fileName = IniFileName();
    WindowPlacement placement = GetWindowPlacement(clipWindow);
    placement.length = sizeof(WindowPlacement);

    WriteIni(fileName, section(), QStringLiteral("Left1"), QString::number(placement.left));
    WriteIni(fileName, section(), QStringLiteral("Top1"), QString::number(placement.top));
    WriteIni(fileName, section(), QStringLiteral("showCmd"), QString::number(placement.showCmd));
}
