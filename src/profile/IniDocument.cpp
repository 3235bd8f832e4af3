#include "profile/IniDocument.h"

#include "platform/CodecCharacters.h"
#include "platform/TextCodec.h"

namespace {

// The profile functions count Ctrl-Z, the old end-of-file mark, among the blanks.
bool isProfileSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

QByteArray trimmed(const QByteArray &bytes, qsizetype begin, qsizetype end)
{
    while (begin < end && isProfileSpace(bytes[begin]))
        ++begin;
    while (end > begin && isProfileSpace(bytes[end - 1]))
        --end;
    return bytes.mid(begin, end - begin);
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniDocument::IniDocument(const QByteArray &bytes, const TextCodec &codec) : m_codec(codec)
{
    qsizetype start = 0;
    while (start < bytes.size()) {
        // CR LF, LF and a lone CR each end a line, as they do for the Windows profile calls.
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        qsizetype next = end;
        if (next < bytes.size() && bytes[next] == '\r')
            ++next;
        if (next < bytes.size() && bytes[next] == '\n' && (next == end || bytes[end] == '\r'))
            ++next;
        const QByteArray text = bytes.mid(start, end - start);
        // An editor may have put a byte-order mark before UTF-8 text; it is no part of the
        // first line, but stays at the head of the file, also when a key goes in above that
        // line.
        if (start == 0 && text.startsWith("\xef\xbb\xbf") &&
            m_codec.name() == QLatin1String("UTF-8")) {
            m_byteOrderMark = true;
            m_lines.append(parseLine(text.mid(3)));
        } else {
            m_lines.append(parseLine(text));
        }
        start = next;
    }
}

IniDocument::Line IniDocument::parseLine(const QByteArray &text) const
{
    Line line;
    line.text = text;
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isProfileSpace(text[begin]))
        ++begin;
    while (end > begin && isProfileSpace(text[end - 1]))
        --end;
    if (begin == end) {
        line.blank = true;
        return line;
    }

    if (text[begin] == '[') {
        // The name runs to the last "]"; in CP932 a "]" byte may be the second half of a
        // character, so the scan steps over whole characters. A "[" line without a "]" is no
        // section header and is read as an ordinary line of the section above.
        qsizetype close = -1;
        for (qsizetype pos = begin + 1; pos < end;) {
            if (text[pos] == ']')
                close = pos;
            pos += CodecCharacters::characterLength(m_codec, text, pos);
        }
        if (close >= 0) {
            line.kind = Kind::Section;
            line.name = m_codec.decode(trimmed(text, begin + 1, close));
            return line;
        }
    }

    // "=" is below every CP932 trail byte, so the first "=" byte is the first "=" character.
    const qsizetype equals = text.indexOf('=', begin);
    line.kind = Kind::Key;
    if (equals < 0 || equals >= end) {
        // A line without "=" is a key without a value for the Windows profile calls: asked for
        // by that name it gives the default, and it hides a later "name=value" of its section.
        line.name = m_codec.decode(trimmed(text, begin, end));
        line.hasValue = false;
        return line;
    }
    line.name = m_codec.decode(trimmed(text, begin, equals));
    line.value = trimmed(text, equals + 1, end);
    return line;
}

std::optional<std::pair<qsizetype, qsizetype>> IniDocument::findSection(const QString &name) const
{
    // Blanks around the name asked for do not count, as blanks around a stored one do not.
    const QString section = name.trimmed();
    // The lines above the first header form a section without a name.
    qsizetype begin = 0;
    bool found = section.isEmpty();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind != Kind::Section)
            continue;
        if (found)
            return std::make_pair(begin, i);
        if (sameName(m_lines[i].name, section)) {
            found = true;
            begin = i;
        }
    }
    if (found)
        return std::make_pair(begin, m_lines.size());
    return std::nullopt;
}

std::optional<QByteArray> IniDocument::value(const QString &section, const QString &key) const
{
    const auto range = findSection(section);
    if (!range)
        return std::nullopt;
    const QString name = key.trimmed();
    for (qsizetype i = range->first; i < range->second; ++i) {
        if (m_lines[i].kind == Kind::Key && sameName(m_lines[i].name, name)) {
            if (!m_lines[i].hasValue)
                return std::nullopt;
            return m_lines[i].value;
        }
    }
    return std::nullopt;
}

void IniDocument::setValue(const QString &section, const QString &keyName, const QByteArray &value)
{
    const QString key = keyName.trimmed();
    const QByteArray keyBytes = m_codec.encode(key);
    const auto range = findSection(section);
    if (!range) {
        m_lines.append(parseLine('[' + m_codec.encode(section.trimmed()) + ']'));
        m_lines.append(parseLine(keyBytes + '=' + value));
        return;
    }
    qsizetype insertAt = range->first;
    for (qsizetype i = range->first; i < range->second; ++i) {
        Line &line = m_lines[i];
        if (line.kind == Kind::Key && sameName(line.name, key)) {
            // The name keeps its spelling in the file; only the value changes.
            const qsizetype equals = line.hasValue ? line.text.indexOf('=') : line.text.size();
            line = parseLine(trimmed(line.text, 0, equals) + '=' + value);
            return;
        }
        if (!line.blank)
            insertAt = i + 1;
    }
    m_lines.insert(insertAt, parseLine(keyBytes + '=' + value));
}

QByteArray IniDocument::toBytes() const
{
    QByteArray bytes = m_byteOrderMark ? QByteArray("\xef\xbb\xbf") : QByteArray();
    for (const Line &line : m_lines) {
        bytes += line.text;
        bytes += "\r\n";
    }
    return bytes;
}
