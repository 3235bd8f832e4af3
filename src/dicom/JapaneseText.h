#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace dicom {

/// How one object's texts (names, IDs, institution) are written.
struct ObjectCharacterSet {
    enum class Form {
        Utf8,         // ISO_IR 192
        Jis,          // \ISO 2022 IR 87: ASCII, and JIS X 0208 after its escape
        KanaFirstJis, // ISO 2022 IR 13\ISO 2022 IR 87: JIS X 0201 (roman and half-width
                      // katakana), and JIS X 0208 after its escape
    };
    Form form = Form::Utf8;
    // The profile asked for the Japanese ISO 2022 sets, but a text needs a character they do
    // not have (one only Windows' code page has, such as 髙 or 﨑): the object goes as UTF-8.
    bool fellBack = false;

    /// The value of the object's Specific Character Set.
    QString specificCharacterSet() const;
    bool operator==(const ObjectCharacterSet &) const = default;
};

/// The profile's `CharacterSet` values.
inline QString utf8CharacterSet()
{
    return QStringLiteral("ISO_IR 192");
}
inline QString jisCharacterSet()
{
    return QStringLiteral("ISO 2022 IR 87");
}

/// The set for an object whose texts are `texts`, under the profile's `configured` value:
/// with the Japanese sets asked for, the ISO 2022 form when every text fits it (JIS X 0201
/// first when one holds half-width katakana), UTF-8 otherwise.
ObjectCharacterSet characterSetFor(const QString &configured, const QStringList &texts);

/// `text` in the ISO 2022 form: every character outside JIS X 0208 (so every `^` and `=` of a
/// person's name) in the first set, ASCII or JIS X 0201, which the value also ends in. Nothing
/// when a character is in neither; with `kanaFirst` false, half-width katakana are not in them.
std::optional<QByteArray> iso2022Japanese(const QString &text, bool kanaFirst);

/// `text` as the set writes it; a text the set was not chosen for comes out as UTF-8.
QByteArray encodedText(const ObjectCharacterSet &set, const QString &text);

} // namespace dicom
