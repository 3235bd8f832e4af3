// The profile store on a real file, Notepad's UTF-16 form included: a value written reads
// back as the code page holds it, and writing it again leaves the file's bytes alone.
#include "FuzzSupport.h"

#include "profile/ProfileStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

namespace {

// CR and LF are missing here because the caller has already removed them from the value.
bool isProfileSpace(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\v') ||
           c == QLatin1Char('\f') || c == QChar(0x1a);
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The process id in the path keeps fuzzers running side by side from overwriting each other's
    // file.
    static const QString path =
        QStringLiteral("/dev/shm/tavrelo-fuzz-%1/tavrelo.ini").arg(::getpid());
    static const bool made = QDir().mkpath(QFileInfo(path).path());
    FUZZ_CHECK(made);
    const TextCodec &codec = codecFor(data[0]);
    const ProfileStore store(BuildPaths{}, codec);

    // The low six bits give a length of 0 to 63, cut to the bytes left: 0x45 asks for 5, but an
    // input of 4 bytes gives 2.
    const std::size_t valueLength = std::min<std::size_t>(data[1] & 0x3f, size - 2);
    QString value = codec.decode(bytesOf(data + 2, valueLength));
    // This goes before the trimming: in CR, blank, "a" the CR would stop the trim and leave the
    // blank in front.
    value.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QChar(0));
    while (!value.isEmpty() && isProfileSpace(value.front()))
        value.remove(0, 1);
    while (!value.isEmpty() && isProfileSpace(value.back()))
        value.chop(1);
    QByteArray file = bytesOf(data + 2 + valueLength, size - 2 - valueLength);
    // FF FE is the byte-order mark of little-endian UTF-16.
    if (data[0] & 2)
        file.prepend("\xff\xfe");
    {
        // The block closes the file, so its buffered bytes are on disk before the store reads it.
        QFile out(path);
        FUZZ_CHECK(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(out.write(file) == file.size());
    }

    const QString section = QStringLiteral("Tavrelo");
    const QString key = (data[0] & 4) ? QStringLiteral("VideoWidth") : QStringLiteral("Left1");
    (void)store.ReadIni(path, section, key, QStringLiteral("d"));
    // A value that would read back as another text is refused and leaves the file alone.
    const bool exact = codec.encodeExactly(value).has_value();
    FUZZ_CHECK(store.WriteIni(path, section, key, value) == exact);
    if (!exact)
        FUZZ_CHECK(readAll(path) == file);
    const QString back = store.ReadIni(path, section, key, QStringLiteral("<default>"));
    const QByteArray stored = codec.encode(value);
    // A value within a matching pair of quotes is exempt from the read-back check; a lone quote
    // character is not.
    const bool quoted = stored.size() > 1 && (stored.front() == '"' || stored.front() == '\'') &&
                        stored.back() == stored.front();
    if (exact && !quoted && stored.size() <= 255)
        FUZZ_CHECK(back == codec.decode(stored));

    // This holds for a refused value too, as both writes must then leave the file untouched.
    const QByteArray written = readAll(path);
    FUZZ_CHECK(store.WriteIni(path, section, key, value) == exact);
    FUZZ_CHECK(readAll(path) == written);
    return 0;
}
