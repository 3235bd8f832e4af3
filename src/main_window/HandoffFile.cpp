#include "main_window/HandoffFile.h"

#include "platform/RegularFile.h"
#include "platform/TextCodec.h"

#include <QThread>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool endsField(char c)
{
    return c == ',' || c == '\r' || c == '\n';
}

/// Reads fields one after the other, as a BASIC program's "Input #" reads a comma-separated
/// file. Works on the bytes: the delimiters are ASCII, and in CP932 no second byte of a
/// character is a comma, a quote, a blank or a line end.
class FieldReader {
public:
    explicit FieldReader(const QByteArray &bytes) : m_bytes(bytes)
    {
        // Editors on Windows put a byte-order mark before UTF-8 text. Its bytes are no valid
        // CP932 character either, so it is skipped whatever the code page.
        if (m_bytes.startsWith("\xef\xbb\xbf"))
            m_pos = 3;
    }

    /// The next field's bytes; nullopt when the file ends before the field starts.
    /// `mayEndAtEnd`: an unclosed quote runs to the end of the file instead of failing.
    std::optional<QByteArray> next(bool mayEndAtEnd)
    {
        while (m_pos < m_bytes.size() && isBlank(m_bytes[m_pos]))
            ++m_pos;
        if (m_pos >= m_bytes.size())
            return std::nullopt;

        QByteArray value;
        if (m_bytes[m_pos] == '"') {
            const qsizetype close = m_bytes.indexOf('"', m_pos + 1);
            if (close < 0) {
                if (!mayEndAtEnd)
                    return std::nullopt;
                value = m_bytes.mid(m_pos + 1);
                m_pos = m_bytes.size();
                return value;
            }
            value = m_bytes.mid(m_pos + 1, close - m_pos - 1);
            // Whatever stands between the closing quote and the delimiter is not read.
            m_pos = close + 1;
            while (m_pos < m_bytes.size() && !endsField(m_bytes[m_pos]))
                ++m_pos;
        } else {
            const qsizetype start = m_pos;
            while (m_pos < m_bytes.size() && !endsField(m_bytes[m_pos]))
                ++m_pos;
            qsizetype end = m_pos;
            while (end > start && isBlank(m_bytes[end - 1]))
                --end;
            value = m_bytes.mid(start, end - start);
        }
        skipDelimiter();
        return value;
    }

    /// Where the next field starts.
    qsizetype position() const { return m_pos; }

private:
    // A comma, or one line end: CR LF, LF or a lone CR.
    void skipDelimiter()
    {
        if (m_pos >= m_bytes.size())
            return;
        if (m_bytes[m_pos] == '\r') {
            ++m_pos;
            if (m_pos < m_bytes.size() && m_bytes[m_pos] == '\n')
                ++m_pos;
            return;
        }
        ++m_pos; // "," or "\n"
    }

    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

Failure<> because(const QString &reason)
{
    return {FailureKind::Failed, 0, reason};
}

// What is read of the file: the first two fields may be long (a patient ID of tens of
// thousands of characters still reaches the chart page), the name is cut a few kilobytes in.
constexpr qsizetype kFirstFieldsCap = 1024 * 1024;
constexpr qsizetype kThirdFieldCap = 4096;
constexpr qint64 kReadStep = 16 * 1024;

/// Where the third field starts, once the bytes hold the first two fields and their
/// delimiters whole; nullopt while more bytes could still change them.
std::optional<qsizetype> thirdFieldStart(const QByteArray &bytes)
{
    FieldReader reader(bytes);
    if (!reader.next(false) || !reader.next(false))
        return std::nullopt;
    // A field that ran into the end of what is read may go on, and a CR there may be the
    // first half of CR LF.
    if (reader.position() >= bytes.size())
        return std::nullopt;
    return reader.position();
}

/// `beyond`: the bytes that followed where the reading was cut, empty when it was not.
Result<HandoffRecord> parseFields(const QByteArray &bytes, const TextCodec &codec,
                                  const QByteArray &beyond)
{
    FieldReader reader(bytes);
    QByteArray fields[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<QByteArray> field = reader.next(i == 2);
        if (!field)
            return because(QStringLiteral("the file ends before field %1").arg(i + 1));
        fields[i] = *field;
    }
    // A name that ran into the cut must not end in half a character; the bytes beyond the cut
    // tell whether its last character goes on.
    if (!beyond.isEmpty() && reader.position() >= bytes.size())
        fields[2] = codec.truncate(fields[2] + beyond, int(fields[2].size()));
    // A name cut off by a reading in the middle of the chart's write, or written in another
    // code page, has bytes that are no character: shown, it would pass for the patient's name.
    for (const int field : {0, 2}) {
        if (!codec.decodesWhole(fields[field])) {
            return because(QStringLiteral("field %1 holds bytes that are no %2 text")
                               .arg(field + 1)
                               .arg(codec.name()));
        }
    }
    HandoffRecord record;
    record.patientId = codec.decode(fields[0]);
    record.second = codec.decode(fields[1]);
    record.patientName = codec.decode(fields[2]);
    return record;
}

} // namespace

Result<HandoffRecord> parseHandoff(const QByteArray &bytes, const TextCodec &codec)
{
    return parseFields(bytes, codec, QByteArray());
}

HandoffReading readHandoffOnce(const QString &path)
{
    HandoffReading reading;
    const auto fail = [&](HandoffReading::State state, const QString &why) {
        reading.state = state;
        reading.error = why;
        reading.bytes.clear();
        reading.beyond.clear();
        return reading;
    };
    RegularFile file(path);
    switch (file.open()) {
    case RegularFile::Opened::Ok:
        break;
    case RegularFile::Opened::NotRegular:
        // A FIFO, a device or a folder is no hand-off, whatever is behind it.
        return fail(HandoffReading::State::NotRegular, QStringLiteral("not a regular file"));
    case RegularFile::Opened::Missing:
        return fail(HandoffReading::State::Missing, file.errorString());
    case RegularFile::Opened::Failed:
        return fail(HandoffReading::State::Failed, file.errorString());
    }
    reading.opened = file.stamp();

    // One character's bytes at most are read past the cut, to see whether the name's last one
    // is whole.
    constexpr qsizetype kBeyond = 4;
    QByteArray &bytes = reading.bytes;
    for (;;) {
        if (!file.readMore(bytes, kReadStep))
            return fail(HandoffReading::State::Failed, file.errorString());
        if (const std::optional<qsizetype> third = thirdFieldStart(bytes)) {
            const qsizetype end = *third + kThirdFieldCap;
            while (!file.atEnd() && bytes.size() < end + kBeyond) {
                if (!file.readMore(bytes, end + kBeyond - bytes.size()))
                    return fail(HandoffReading::State::Failed, file.errorString());
            }
            if (bytes.size() > end) {
                reading.beyond = bytes.mid(end, kBeyond);
                bytes.truncate(end);
            }
            break;
        }
        if (file.atEnd())
            break;
        if (bytes.size() > kFirstFieldsCap) {
            return fail(
                HandoffReading::State::Failed,
                QStringLiteral("the first two fields run past %1 bytes").arg(kFirstFieldsCap));
        }
    }
    reading.state = HandoffReading::State::Read;
    // The path may lead to another file by now (the chart renamed a new one over it), or the
    // same file may have been written to while it was read.
    reading.after = regularFileStamp(path);
    return reading;
}

Result<HandoffRecord> readHandoffFile(const HandoffSource &source, const TextCodec &codec)
{
    // The first look again comes soon, so that an idle file costs a start little; a file being
    // written gets longer pauses, about a second in all.
    constexpr int kReadings = 8;
    constexpr int kFirstPauseMsecs = 20;
    constexpr int kPauseMsecs = 150;

    std::optional<HandoffReading> previous;
    // Why the last two readings, alike, gave no record: a file cut short or cut inside a
    // character may be one whose writer has only paused, so it is watched to the end.
    std::optional<QString> settledFailure;
    for (int i = 0; i < kReadings; ++i) {
        if (i > 0)
            source.pause(i == 1 ? kFirstPauseMsecs : kPauseMsecs);
        HandoffReading reading = source.read();
        // Nothing the chart writes ever makes a FIFO or a device of the path.
        if (reading.state == HandoffReading::State::NotRegular)
            return because(reading.error);
        const bool unchangedWhileRead =
            reading.state != HandoffReading::State::Read || reading.after == reading.opened;
        const bool agrees = unchangedWhileRead && previous && *previous == reading;
        settledFailure.reset();
        if (agrees) {
            if (reading.state != HandoffReading::State::Read)
                return because(reading.error);
            Result<HandoffRecord> record = parseFields(reading.bytes, codec, reading.beyond);
            if (record)
                return record;
            settledFailure = record.failure().reason;
        }
        if (unchangedWhileRead)
            previous = std::move(reading);
        else
            previous.reset();
    }
    return because(settledFailure ? *settledFailure
                                  : QStringLiteral("the file kept changing while it was read"));
}

Result<HandoffRecord> readHandoffFile(const QString &path, const TextCodec &codec)
{
    const HandoffSource source{
        [&path] { return readHandoffOnce(path); },
        [](int msecs) { QThread::msleep(static_cast<unsigned long>(msecs)); }};
    Result<HandoffRecord> record = readHandoffFile(source, codec);
    if (!record)
        return because(QStringLiteral("%1: %2").arg(path, record.failure().reason));
    return record;
}
