#include "dicom/JapaneseText.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

namespace dicom {

namespace {

constexpr char kEsc = '\x1b';
// Designations into G0: ASCII, JIS X 0201's roman set, JIS X 0208.
constexpr char kToAscii[] = {kEsc, '(', 'B'};
constexpr char kToRoman[] = {kEsc, '(', 'J'};
constexpr char kToKanji[] = {kEsc, '$', 'B'};

bool isHalfWidthKatakana(char32_t c)
{
    return c >= 0xff61 && c <= 0xff9f;
}

// Windows' code page maps some JIS X 0208 characters to other code points than JIS does (a
// name from a Windows system holds ～ for 〜): the same character of the same row and cell.
char32_t jisCodePoint(char32_t c)
{
    switch (c) {
    case 0xff5e: // FULLWIDTH TILDE
        return 0x301c;
    case 0x2225: // PARALLEL TO
        return 0x2016;
    case 0xff0d: // FULLWIDTH HYPHEN-MINUS
        return 0x2212;
    case 0xffe0: // FULLWIDTH CENT SIGN
        return 0x00a2;
    case 0xffe1: // FULLWIDTH POUND SIGN
        return 0x00a3;
    case 0xffe2: // FULLWIDTH NOT SIGN
        return 0x00ac;
    default:
        return c;
    }
}

struct IconvClose {
    void operator()(iconv_t *handle) const
    {
        iconv_close(*handle);
        delete handle;
    }
};
using IconvPtr = std::unique_ptr<iconv_t, IconvClose>;

// glibc's EUC-JP holds JIS X 0208 as two bytes of 0xa1-0xfe each, the row and cell plus
// 0x80; its other forms (JIS X 0212 after 0x8f, kana after 0x8e) are not JIS X 0208.
class Jisx0208 {
public:
    Jisx0208()
    {
        const iconv_t handle = iconv_open("EUC-JP", "UTF-32LE");
        if (handle != reinterpret_cast<iconv_t>(-1))
            m_handle.reset(new iconv_t(handle));
    }
    /// The character's two bytes in JIS X 0208 (each 0x21-0x7e), if it has them.
    std::optional<QByteArray> bytesOf(char32_t c) const
    {
        if (!m_handle)
            return std::nullopt;
        const char32_t point = jisCodePoint(c);
        unsigned char in[4] = {
            static_cast<unsigned char>(point), static_cast<unsigned char>(point >> 8),
            static_cast<unsigned char>(point >> 16), static_cast<unsigned char>(point >> 24)};
        char out[8];
        char *inPointer = reinterpret_cast<char *>(in);
        char *outPointer = out;
        size_t inLeft = sizeof in;
        size_t outLeft = sizeof out;
        iconv(*m_handle, nullptr, nullptr, nullptr, nullptr);
        if (iconv(*m_handle, &inPointer, &inLeft, &outPointer, &outLeft) == size_t(-1) ||
            outPointer - out != 2)
            return std::nullopt;
        const auto first = static_cast<unsigned char>(out[0]);
        const auto second = static_cast<unsigned char>(out[1]);
        if (first < 0xa1 || first > 0xfe || second < 0xa1 || second > 0xfe)
            return std::nullopt;
        QByteArray row;
        row.append(char(first & 0x7f));
        row.append(char(second & 0x7f));
        return row;
    }

private:
    IconvPtr m_handle;
};

} // namespace

QString ObjectCharacterSet::specificCharacterSet() const
{
    switch (form) {
    case Form::Jis:
        return u'\\' + jisCharacterSet();
    case Form::KanaFirstJis:
        return QStringLiteral("ISO 2022 IR 13\\") + jisCharacterSet();
    case Form::Utf8:
        break;
    }
    return utf8CharacterSet();
}

std::optional<QByteArray> iso2022Japanese(const QString &text, bool kanaFirst)
{
    const Jisx0208 jis;
    QByteArray out;
    bool inKanji = false;
    const auto toFirstSet = [&] {
        if (!inKanji)
            return;
        if (kanaFirst)
            out.append(kToRoman, sizeof kToRoman);
        else
            out.append(kToAscii, sizeof kToAscii);
        inKanji = false;
    };
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80) {
            // JIS X 0201's roman set has the yen sign and the overline where ASCII has these.
            if (kanaFirst && (c == u'\\' || c == u'~'))
                return std::nullopt;
            toFirstSet();
            out.append(char(c));
        } else if (isHalfWidthKatakana(c)) {
            if (!kanaFirst)
                return std::nullopt;
            // JIS X 0201's katakana, designated to G1 by the first set, in the upper half.
            toFirstSet();
            out.append(char(c - 0xfec0));
        } else {
            const std::optional<QByteArray> bytes = jis.bytesOf(c);
            if (!bytes)
                return std::nullopt;
            if (!inKanji) {
                out.append(kToKanji, sizeof kToKanji);
                inKanji = true;
            }
            out.append(*bytes);
        }
    }
    toFirstSet();
    return out;
}

ObjectCharacterSet characterSetFor(const QString &configured, const QStringList &texts)
{
    using Form = ObjectCharacterSet::Form;
    if (configured != jisCharacterSet())
        return {};
    bool kana = false;
    for (const QString &text : texts)
        for (const char32_t c : text.toUcs4())
            kana = kana || isHalfWidthKatakana(c);
    for (const QString &text : texts)
        if (!iso2022Japanese(text, kana))
            return {Form::Utf8, true};
    return {kana ? Form::KanaFirstJis : Form::Jis, false};
}

QByteArray encodedText(const ObjectCharacterSet &set, const QString &text)
{
    if (set.form != ObjectCharacterSet::Form::Utf8) {
        const std::optional<QByteArray> bytes =
            iso2022Japanese(text, set.form == ObjectCharacterSet::Form::KanaFirstJis);
        if (bytes)
            return *bytes;
    }
    return text.toUtf8();
}

} // namespace dicom
