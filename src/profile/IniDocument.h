#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class TextCodec;

/// The text of a Windows profile file, read and edited the way GetPrivateProfileStringA and
/// WritePrivateProfileStringA do it: "[section]" lines and "key=value" lines, names compared
/// without regard to case, blanks around names and values ignored. Every line that an edit
/// does not touch is kept as it was, comments and blank lines included.
class IniDocument {
public:
    /// `bytes` is the file's content in the code page of `codec`; lines may end in CR LF, LF or
    /// a lone CR.
    IniDocument(const QByteArray &bytes, const TextCodec &codec);

    /// The value bytes of the first `key` in the first section named `section`, without the
    /// blanks around them; nullopt when the section or the key is missing, or when that first
    /// key is a line without "=".
    std::optional<QByteArray> value(const QString &section, const QString &key) const;
    /// Replaces the key's value in place, or adds the key at the end of its section, or the
    /// section with the key at the end of the file.
    void setValue(const QString &section, const QString &key, const QByteArray &value);

    /// The content with every line ending in CR LF.
    QByteArray toBytes() const;

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        QByteArray text; // without its line end
        Kind kind = Kind::Other;
        QString name;         // the section's or the key's name, decoded
        QByteArray value;     // a key's value bytes, trimmed
        bool hasValue = true; // false for a key line without "="
        bool blank = false;
    };

    Line parseLine(const QByteArray &text) const;
    /// Index of the first line of the first section named `section` (its header, or 0 for
    /// the lines above every header when `section` is empty), and one past its last line.
    std::optional<std::pair<qsizetype, qsizetype>> findSection(const QString &section) const;

    const TextCodec &m_codec;
    QList<Line> m_lines;
    bool m_byteOrderMark = false; // the UTF-8 text began with one
};
