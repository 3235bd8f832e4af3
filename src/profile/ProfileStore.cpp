#include "profile/ProfileStore.h"

#include "platform/Defaults.h"
#include "platform/FileCommit.h"
#include "platform/Numbers.h"
#include "platform/RegularFile.h"
#include "platform/TextCodec.h"
#include "profile/AppSettings.h"
#include "profile/IniDocument.h"
#include "profile/WindowPlacement.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>

namespace {

QString section()
{
    return QStringLiteral("Tavrelo");
}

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

// A profile is a few hundred bytes; one far larger is no profile of ours, and reading it whole
// at every start could exhaust the machine.
constexpr qint64 kMaxProfileBytes = 16 * 1024 * 1024;

// Notepad's "Unicode": UTF-16LE after a byte-order mark. The Windows profile calls read such a
// file and write it back in the same form.
const QByteArray kUtf16Mark("\xff\xfe", 2);

QString fromUtf16(const QByteArray &bytes)
{
    // The mark itself is skipped above; a second one is content and stays.
    QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless |
                                                        QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes.mid(kUtf16Mark.size()));
}

QByteArray toUtf16(const QString &text)
{
    QByteArray bytes = kUtf16Mark;
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

// UTF-8 to text, a byte-order mark at the start included: inside a UTF-16 profile's text or
// at the head of a value it is a character like any other, which QString::fromUtf8 and the
// codec would drop.
QString fromUtf8Whole(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

/// Text of code-page bytes on the way into a UTF-16 file.
QString textOf(const QByteArray &bytes, const TextCodec &codec)
{
    return codec.name() == QLatin1String("UTF-8") ? fromUtf8Whole(bytes) : codec.decode(bytes);
}

/// A stored placement value; one that does not convert leaves the field as the window has it.
void readPlacementField(const ProfileStore::Contents &contents, const QString &key, qint32 &field)
{
    const Numbers::Converted<qint32> stored =
        Numbers::toInt32(contents.read(section(), key, QString::number(field)));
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
    {"capture_time", &AppSettings::capture_time, Defaults::kCaptureSecondsText},
    {"jpeg_q", &AppSettings::jpeg_q, "80"},
    {"sound_off", &AppSettings::sound_off, "0"},
    {"clip_open_on_off", &AppSettings::clip_open_on_off, "1"},
    {"rensya", &AppSettings::rensya, "0"},
    {"KVT_open_on_off", &AppSettings::KVT_open_on_off, "1"},
    {"Frame_Rate", &AppSettings::Frame_Rate, Defaults::kFrameRateText},
};

} // namespace

ProfileStore::ProfileStore(const BuildPaths &paths, const TextCodec &codec)
    : m_paths(paths), m_codec(codec), m_unicode(TextCodec::forName(QStringLiteral("UTF-8")))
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

ProfileStore::Contents ProfileStore::load(const QString &fileName) const
{
    Contents contents(*this);
    const Result<WholeFile, ReadFailure> file = readWholeFile(fileName, kMaxProfileBytes);
    if (file) {
        contents.state = Contents::State::Read;
        contents.raw = file->bytes;
        contents.stamp = file->stamp;
        contents.unicode = file->bytes.startsWith(kUtf16Mark);
        contents.text = contents.unicode ? fromUtf16(file->bytes).toUtf8() : file->bytes;
        return contents;
    }
    switch (file.failure().kind) {
    case ReadFailure::Missing:
        contents.state = Contents::State::Missing;
        break;
    case ReadFailure::NotRegular:
        contents.state = Contents::State::NotRegular;
        contents.problem = QStringLiteral("通常のファイルではありません");
        break;
    case ReadFailure::TooLarge:
        contents.state = Contents::State::Unreadable;
        contents.problem = QStringLiteral("%1 MiB を超えています").arg(kMaxProfileBytes >> 20);
        break;
    case ReadFailure::Failed:
        contents.state = Contents::State::Unreadable;
        contents.problem = file.failure().reason;
        break;
    }
    return contents;
}

QString ProfileStore::Contents::read(const QString &section, const QString &key,
                                     const QString &defaultValue) const
{
    std::optional<QByteArray> stored;
    if (state == State::Read)
        stored = IniDocument(text, documentCodec()).value(section, key);

    QByteArray value;
    if (stored) {
        value = withoutQuotes(*stored);
        // The value comes back in the code page, whatever the file's own encoding.
        if (unicode)
            value = m_store.m_codec.encode(fromUtf8Whole(value));
    } else {
        // The platform drops trailing blanks of the default.
        QString fallback = defaultValue;
        while (fallback.endsWith(QLatin1Char(' ')))
            fallback.chop(1);
        value = m_store.m_codec.encode(fallback);
    }
    const TextCodec &codec = m_store.m_codec;
    return codec.decode(codec.truncate(value, Defaults::kProfileValueBytes));
}

const TextCodec &ProfileStore::Contents::documentCodec() const
{
    return unicode ? *m_store.m_unicode : m_store.m_codec;
}

QString ProfileStore::ReadIni(const QString &fileName, const QString &section, const QString &key,
                              const QString &defaultValue) const
{
    return load(fileName).read(section, key, defaultValue);
}

bool ProfileStore::WriteIni(const QString &fileName, const QString &section, const QString &key,
                            const QString &value) const
{
    return writeKeys(fileName, section, {{key, value}});
}

bool ProfileStore::writeKeys(const QString &fileName, const QString &section,
                             const QList<std::pair<QString, QString>> &keys) const
{
    // A value refused for reading back changed is not stored, whatever the file's commit did.
    bool allKept = true;
    for (const auto &key : keys)
        allKept = allKept && m_codec.encodeExactly(singleLine(key.second)).has_value();
    return commitKeys(fileName, section, keys).ok() && allKept;
}

FileCommit ProfileStore::commitKeys(const QString &fileName, const QString &section,
                                    const QList<std::pair<QString, QString>> &keys) const
{
    const bool sameAsked = m_unchanged && m_unchanged->keys == keys &&
                           m_unchanged->section == section && m_unchanged->fileName == fileName;
    if (sameAsked) {
        const std::optional<FileStamp> stamp = regularFileStamp(fileName);
        if (stamp && *stamp == m_unchanged->stamp)
            return {};
    }
    const Contents contents = load(fileName);
    // A file that cannot be read must not be replaced by one holding only these keys, and
    // whatever is not a regular file (a FIFO, a device, a folder) is not ours to replace.
    if (contents.state != Contents::State::Read && contents.state != Contents::State::Missing)
        return Failure<>{FailureKind::Failed, 0, contents.problem};
    if (contents.state == Contents::State::Read && sameAsked && m_unchanged->raw == contents.raw) {
        m_unchanged->stamp = contents.stamp;
        return {};
    }
    m_unchanged.reset();

    // The keys go into one document in their order, with the same result as writing them one
    // by one, and the file is replaced once: a kill leaves all of them or none.
    IniDocument document(contents.text, contents.documentCodec());
    bool anyStored = false;
    for (const auto &[key, value] : keys) {
        // The value passes through the code page as the platform's ANSI call would pass it. One
        // that would read back as another text (CP932 keeps "〜" as "～", and a character it
        // has no place for as "?") is refused: the key keeps what the file holds, so that the
        // next start finds the last value that was kept whole, not a changed one.
        const std::optional<QByteArray> exact = m_codec.encodeExactly(singleLine(value));
        if (!exact)
            continue;
        QByteArray bytes = *exact;
        if (contents.unicode)
            bytes = textOf(bytes, m_codec).toUtf8();
        document.setValue(section, key, bytes);
        anyStored = true;
    }
    // Nothing to store: the file stays as it is, its line ends included. The refusal is the
    // caller's to tell (settingsNotKept); the file itself is as it was.
    if (!anyStored && !keys.isEmpty())
        return {};
    QByteArray after = document.toBytes();
    if (contents.unicode)
        after = toUtf16(fromUtf8Whole(after));
    // Nothing changed: the file is left as it is, not even rewritten with the same bytes.
    if (contents.state == Contents::State::Read && after == contents.raw) {
        m_unchanged = Unchanged{fileName, section, keys, contents.raw, contents.stamp};
        return {};
    }
    // One commit: a kill or a power failure leaves the old content or the new, never a mix or
    // a cut file; and the file the commit replaces is the one the reading above looked at.
    // What the store itself just wrote is known: the next ask of the same keys needs only a
    // look at the file's stamp, not a read, unless something changed the file since.
    std::optional<FileStamp> committed;
    FileCommit done = commitFile(fileName, after, &committed);
    if (done && committed)
        m_unchanged = Unchanged{fileName, section, keys, after, *committed};
    return done;
}

void ProfileStore::readSettings(const Contents &contents, AppSettings &settings) const
{
    for (const SettingKey &setting : kSettingKeys) {
        const QString fallback = setting.defaultValue ? QString::fromLatin1(setting.defaultValue)
                                                      : m_paths.defaultSaveFolder;
        settings.*setting.field =
            contents.read(section(), QString::fromLatin1(setting.key), fallback);
    }
}

AppSettings ProfileStore::LoadSettings() const
{
    AppSettings settings;
    readSettings(load(IniFileName()), settings);
    return settings;
}

QString ProfileStore::LoadSettingsAndPlacement(QWidget *mainWindow, AppSettings &settings) const
{
    const QString fileName = IniFileName();
    WindowPlacement placement = GetWindowPlacement(mainWindow);
    placement.length = sizeof(WindowPlacement);

    // One reading of the file for every key: the keys cannot come from two versions of it.
    const Contents contents = load(fileName);
    readSettings(contents, settings);

    readPlacementField(contents, QStringLiteral("Left"), placement.left);
    readPlacementField(contents, QStringLiteral("Right"), placement.right);
    readPlacementField(contents, QStringLiteral("Top"), placement.top);
    readPlacementField(contents, QStringLiteral("Bottom"), placement.bottom);
    readPlacementField(contents, QStringLiteral("showCmd"), placement.showCmd);

    SetWindowPlacement(mainWindow, placement);
    return contents.problem;
}

QList<std::pair<QString, QString>> ProfileStore::settingsNotKept(const AppSettings &settings) const
{
    QList<std::pair<QString, QString>> notKept;
    for (const SettingKey &setting : kSettingKeys) {
        const QString &value = settings.*setting.field;
        if (!m_codec.encodeExactly(singleLine(value)))
            notKept.append({QString::fromLatin1(setting.key), value});
    }
    return notKept;
}

FileCommit ProfileStore::SaveSettingsAndPlacement(QWidget *mainWindow,
                                                  const AppSettings &settings) const
{
    const QString fileName = IniFileName();
    WindowPlacement placement = GetWindowPlacement(mainWindow);
    placement.length = sizeof(WindowPlacement);

    QList<std::pair<QString, QString>> keys;
    for (const SettingKey &setting : kSettingKeys)
        keys.append({QString::fromLatin1(setting.key), settings.*setting.field});
    keys.append({QStringLiteral("Left"), QString::number(placement.left)});
    keys.append({QStringLiteral("Right"), QString::number(placement.right)});
    keys.append({QStringLiteral("Top"), QString::number(placement.top)});
    keys.append({QStringLiteral("Bottom"), QString::number(placement.bottom)});
    keys.append({QStringLiteral("showCmd"), QString::number(placement.showCmd)});
    return commitKeys(fileName, section(), keys);
}

void ProfileStore::LoadClipPlacement(QWidget *clipWindow, const AppSettings &settings) const
{
    const QString fileName = IniFileName();
    WindowPlacement placement = GetWindowPlacement(clipWindow);
    placement.length = sizeof(WindowPlacement);

    const Contents contents = load(fileName);
    readPlacementField(contents, QStringLiteral("Left1"), placement.left);
    setClipEdge(settings.VideoWidth, placement.left, placement.right);
    readPlacementField(contents, QStringLiteral("Top1"), placement.top);
    setClipEdge(settings.VideoHeight, placement.top, placement.bottom);
    readPlacementField(contents, QStringLiteral("showCmd"), placement.showCmd);

    SetWindowPlacement(clipWindow, placement);
}

FileCommit ProfileStore::SaveClipPlacement(QWidget *clipWindow) const
{
    const QString fileName = IniFileName();
    WindowPlacement placement = GetWindowPlacement(clipWindow);
    placement.length = sizeof(WindowPlacement);

    return commitKeys(fileName, section(),
                      {{QStringLiteral("Left1"), QString::number(placement.left)},
                       {QStringLiteral("Top1"), QString::number(placement.top)},
                       {QStringLiteral("showCmd"), QString::number(placement.showCmd)}});
}
