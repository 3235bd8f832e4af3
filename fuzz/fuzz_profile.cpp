// The profile document: any bytes parse; a value written reads back; every other line is
// kept; several keys written into one document give the file that writing them one at a time,
// each on the file the last one left, gives.
#include "FuzzSupport.h"

#include "profile/IniDocument.h"

#include <QList>
#include <QString>

namespace {

bool isProfileSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

QByteArray trimmed(const QByteArray &bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isProfileSpace(bytes[begin]))
        ++begin;
    while (end > begin && isProfileSpace(bytes[end - 1]))
        --end;
    return bytes.mid(begin, end - begin);
}

// CR LF, LF and a lone CR each end a line.
QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QByteArray unified = bytes;
    unified.replace("\r\n", "\n").replace('\r', '\n');
    QList<QByteArray> lines = unified.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

/// A value as the store hands it to the document: no line break, no NUL.
QByteArray valueFrom(const QByteArray &bytes)
{
    QByteArray value = bytes;
    value.replace('\r', "").replace('\n', "").replace('\0', "");
    return value;
}

const QString kSections[] = {QStringLiteral("Tavrelo"), QStringLiteral("other"), QString(),
                             QStringLiteral("ta vrelo")};
const QString kKeys[] = {QStringLiteral("VideoWidth"), QStringLiteral("showCmd"),
                         QStringLiteral("k"), QStringLiteral("Left1")};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const TextCodec &codec = codecFor(data[0]);
    const QString &section = kSections[(data[0] >> 1) & 3];
    const QString &key = kKeys[(data[0] >> 3) & 3];
    const QString &secondKey = kKeys[(data[0] >> 5) & 3];
    const std::size_t valueLength = std::min<std::size_t>(data[1] & 0x3f, size - 2);
    const QByteArray value = valueFrom(bytesOf(data + 2, valueLength / 2));
    const QByteArray secondValue =
        valueFrom(bytesOf(data + 2 + valueLength / 2, valueLength - valueLength / 2));
    const QByteArray before = bytesOf(data + 2 + valueLength, size - 2 - valueLength);

    IniDocument document(before, codec);
    (void)document.value(section, key);
    document.setValue(section, key, value);
    const QByteArray written = document.toBytes();

    // Read back from the written bytes, as the next start reads the file.
    const IniDocument reread(written, codec);
    const std::optional<QByteArray> back = reread.value(section, key);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == trimmed(value));

    // Only the key's line changed, or one line (or a section header and its key) was added.
    const QList<QByteArray> old = linesOf(before);
    const QList<QByteArray> now = linesOf(written);
    qsizetype head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head])
        ++head;
    qsizetype tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    FUZZ_CHECK(old.size() - head - tail <= 1);
    FUZZ_CHECK(now.size() - head - tail <= 2);

    // Writing the same value again changes nothing.
    IniDocument again(written, codec);
    again.setValue(section, key, value);
    FUZZ_CHECK(again.toBytes() == written);

    // Two keys in one document, or one after the other through the file.
    document.setValue(section, secondKey, secondValue);
    IniDocument stepwise(written, codec);
    stepwise.setValue(section, secondKey, secondValue);
    FUZZ_CHECK(document.toBytes() == stepwise.toBytes());
    return 0;
}
