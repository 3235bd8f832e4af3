// The hand-off reader: any bytes parse without harm in both code pages; the bounded file
// reading gives what parsing the whole file gives; a well-formed record gives its fields, and
// one whose ID or name is no text of the code page none.
#include "FuzzSupport.h"

#include "main_window/HandoffFile.h"

#include <QString>

#include <sys/mman.h>
#include <unistd.h>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

/// A field's value made from fuzz bytes: without quotes when `quoted`, else without the
/// delimiters, quotes and the blanks around it.
QByteArray fieldFrom(QByteArray bytes, bool quoted)
{
    bytes.replace('"', "");
    if (quoted)
        return bytes;
    bytes.replace(',', "").replace('\r', "").replace('\n', "");
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return bytes.mid(begin, end - begin);
}

bool sameRecord(const Result<HandoffRecord> &a, const Result<HandoffRecord> &b)
{
    if (a.ok() != b.ok())
        return false;
    return !a || (a->patientId == b->patientId && a->second == b->second &&
                  a->patientName == b->patientName);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const TextCodec &codec = codecFor(data[0]);
    const QByteArray bytes = bytesOf(data + 1, size - 1);
    const Result<HandoffRecord> parsed = parseHandoff(bytes, codec);

    // Small enough that the reading never stops early: the file gives the same record.
    if (bytes.size() <= 4096) {
        static const int fd = memfd_create("handoff", 0);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(ftruncate(fd, 0) == 0);
        FUZZ_CHECK(pwrite(fd, bytes.constData(), bytes.size(), 0) == bytes.size());
        const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);
        // Without pauses: the file does not change between the readings.
        const HandoffSource source{[&path] { return readHandoffOnce(path); }, [](int) {}};
        FUZZ_CHECK(sameRecord(readHandoffFile(source, codec), parsed));
    }

    // The same bytes cut into three fields and written as a record.
    const qsizetype third = bytes.size() / 3;
    const bool quoted[3] = {bool(data[0] & 2), bool(data[0] & 4), bool(data[0] & 8)};
    QByteArray fields[3] = {fieldFrom(bytes.left(third), quoted[0]),
                            fieldFrom(bytes.mid(third, third), quoted[1]),
                            fieldFrom(bytes.mid(2 * third), quoted[2])};
    // A byte-order mark in front is taken for one, not for the ID.
    if (fields[0].startsWith("\xef\xbb\xbf"))
        return 0;
    const char *separators[] = {",", "\r\n", "\n", "\r"};
    const char *first = separators[(data[0] >> 4) & 3];
    const char *second = separators[(data[0] >> 6) & 3];
    // A lone CR, an empty field and a LF are one CR LF: no record of three fields.
    if (first[0] == '\r' && first[1] == 0 && fields[1].isEmpty() && !quoted[1] && second[0] == '\n')
        return 0;
    const QByteArray record = (quoted[0] ? '"' + fields[0] + '"' : fields[0]) + first +
                              (quoted[1] ? '"' + fields[1] + '"' : fields[1]) + second +
                              (quoted[2] ? '"' + fields[2] + '"' : fields[2]) +
                              ((data[0] & 0x80) ? QByteArray("\r\nnext,line") : QByteArray());
    const Result<HandoffRecord> read = parseHandoff(record, codec);
    // An unquoted empty third field at the very end is a file that ends before it.
    if (fields[2].isEmpty() && !quoted[2] && !(data[0] & 0x80)) {
        FUZZ_CHECK(!read);
        return 0;
    }
    // An ID or a name with bytes that are no character of the code page is never taken.
    if (!codec.decodesWhole(fields[0]) || !codec.decodesWhole(fields[2])) {
        FUZZ_CHECK(!read);
        return 0;
    }
    FUZZ_CHECK(read.ok());
    FUZZ_CHECK(read->patientId == codec.decode(fields[0]));
    FUZZ_CHECK(read->second == codec.decode(fields[1]));
    FUZZ_CHECK(read->patientName == codec.decode(fields[2]));
    return 0;
}
