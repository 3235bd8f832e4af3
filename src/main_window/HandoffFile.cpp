#include "main_window/HandoffFile.h"

#include "platform/TextCodec.h"

#include <QFile>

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

void setError(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
}

} // namespace

std::optional<HandoffRecord> parseHandoff(const QByteArray &bytes, const TextCodec &codec,
                                          QString *error)
{
    FieldReader reader(bytes);
    QByteArray fields[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<QByteArray> field = reader.next(i == 2);
        if (!field) {
            setError(error, QStringLiteral("the file ends before field %1").arg(i + 1));
            return std::nullopt;
        }
        fields[i] = *field;
    }
    HandoffRecord record;
    record.patientId = codec.decode(fields[0]);
    record.second = codec.decode(fields[1]);
    record.patientName = codec.decode(fields[2]);
    return record;
}

std::optional<HandoffRecord> readHandoffFile(const QString &path, const TextCodec &codec,
                                             QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    QString reason;
    std::optional<HandoffRecord> record = parseHandoff(bytes, codec, &reason);
    if (!record)
        setError(error, QStringLiteral("%1: %2").arg(path, reason));
    return record;
}
