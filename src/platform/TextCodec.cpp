#include "platform/TextCodec.h"

#include "platform/CodecCharacters.h"

#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>

namespace {

constexpr char16_t kReplacementCharacter = 0xfffd;

class Utf8Codec final : public TextCodec {
public:
    QString name() const override { return QStringLiteral("UTF-8"); }
    QByteArray encode(const QString &text) const override { return text.toUtf8(); }
    QString decode(const QByteArray &bytes) const override
    {
        // QString::fromUtf8 drops a byte-order mark at the start; inside a file (a key name at
        // the head of a line, a field, a value) it is content and stays.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(bytes);
    }
    bool decodesWhole(const QByteArray &bytes) const override
    {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        // The decoding happens when its result becomes a text.
        const QString text = decoder.decode(bytes);
        return !decoder.hasError();
    }

    QByteArray truncate(const QByteArray &bytes, int maxBytes) const override
    {
        if (maxBytes <= 0)
            return {};
        if (bytes.size() <= maxBytes)
            return bytes;
        const qsizetype cut = maxBytes;
        if (!isContinuation(bytes[cut]))
            return bytes.left(cut);
        // The first byte left out continues a character: find where that character starts.
        qsizetype lead = cut - 1;
        while (lead > 0 && cut - lead < 4 && isContinuation(bytes[lead]))
            --lead;
        if (!isContinuation(bytes[lead]) && lead + sequenceLength(uchar(bytes[lead])) > cut)
            return bytes.left(lead);
        return bytes.left(cut); // stray continuation bytes: no character to keep whole
    }

private:
    static bool isContinuation(char byte) { return (uchar(byte) & 0xc0) == 0x80; }
    static int sequenceLength(unsigned char lead)
    {
        if (lead >= 0xf0 && lead <= 0xf7)
            return 4;
        if (lead >= 0xe0)
            return lead <= 0xef ? 3 : 1;
        if (lead >= 0xc0)
            return 2;
        return 1;
    }
};

/// An iconv conversion descriptor, closed when it goes out of scope.
class Iconv {
public:
    Iconv(const char *to, const char *from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    /// Converts `input` from its start; on return `consumed` is how much of it was taken and
    /// the result tells why it stopped: 0 done, EILSEQ at an invalid or unmappable sequence,
    /// EINVAL at an incomplete one at the end.
    int convert(const QByteArray &input, qsizetype from, QByteArray &output, qsizetype &consumed)
    {
        char *in = const_cast<char *>(input.constData()) + from;
        size_t inLeft = size_t(input.size() - from);
        char buffer[4096];
        while (inLeft > 0) {
            char *out = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(m_cd, &in, &inLeft, &out, &outLeft);
            const int why = result == size_t(-1) ? errno : 0; // before append may change errno
            output.append(buffer, out - buffer);
            if (why != 0 && why != E2BIG) {
                consumed = input.size() - from - qsizetype(inLeft);
                return why;
            }
        }
        consumed = input.size() - from;
        return 0;
    }

private:
    iconv_t m_cd;
};

// glibc's CP932 is the Windows code page 932 (with the NEC and IBM extensions), not plain
// Shift_JIS: "～" is 0x8160 and "①" 0x8740, as the chart system's Windows side writes them.
constexpr const char *kCp932 = "CP932";

class Cp932Codec final : public TextCodec {
public:
    QString name() const override { return QStringLiteral("CP932"); }

    QByteArray encode(const QString &text) const override
    {
        const QByteArray utf8 = text.toUtf8();
        QByteArray result;
        Iconv cd(kCp932, "UTF-8");
        qsizetype pos = 0;
        while (pos < utf8.size()) {
            qsizetype consumed = 0;
            const int stop = cd.convert(utf8, pos, result, consumed);
            pos += consumed;
            if (stop == 0)
                break;
            // A character with no place in the code page becomes "?", as Windows writes it.
            result.append('?');
            pos += utf8SequenceLength(utf8, pos);
        }
        return result;
    }

    QString decode(const QByteArray &bytes) const override { return decoded(bytes, nullptr); }
    bool decodesWhole(const QByteArray &bytes) const override
    {
        bool whole = true;
        (void)decoded(bytes, &whole);
        return whole;
    }

    QByteArray truncate(const QByteArray &bytes, int maxBytes) const override
    {
        if (maxBytes <= 0)
            return {};
        if (bytes.size() <= maxBytes)
            return bytes;
        // A trail byte looks like ASCII or like a lead byte, so only a scan from the start
        // tells where the characters begin.
        qsizetype pos = 0;
        while (pos < bytes.size()) {
            const int length = CodecCharacters::cp932CharacterLength(bytes, pos);
            if (pos + length > maxBytes)
                break;
            pos += length;
        }
        return bytes.left(pos);
    }

    static bool available() { return Iconv(kCp932, "UTF-8").valid(); }

private:
    // `whole`, when given, is cleared at the first sequence that is no character.
    static QString decoded(const QByteArray &bytes, bool *whole)
    {
        QByteArray utf8;
        Iconv cd("UTF-8", kCp932);
        qsizetype pos = 0;
        QString result;
        while (pos < bytes.size()) {
            qsizetype consumed = 0;
            const int stop = cd.convert(bytes, pos, utf8, consumed);
            pos += consumed;
            if (stop == 0)
                break;
            if (whole)
                *whole = false;
            result += QString::fromUtf8(utf8);
            utf8.clear();
            result += QChar(kReplacementCharacter);
            if (stop == EILSEQ)
                pos += CodecCharacters::cp932CharacterLength(bytes, pos);
            else
                break; // a lead byte at the very end
        }
        result += QString::fromUtf8(utf8);
        return result;
    }

    static qsizetype utf8SequenceLength(const QByteArray &utf8, qsizetype pos)
    {
        qsizetype length = 1;
        while (pos + length < utf8.size() && (uchar(utf8[pos + length]) & 0xc0) == 0x80)
            ++length;
        return length;
    }
};

} // namespace

std::optional<QByteArray> TextCodec::encodeExactly(const QString &text) const
{
    QByteArray bytes = encode(text);
    if (decode(bytes) != text)
        return std::nullopt;
    return bytes;
}

std::unique_ptr<TextCodec> TextCodec::forName(const QString &name)
{
    const auto is = [&name](const char *candidate) {
        return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
    };
    if (is("UTF-8"))
        return std::make_unique<Utf8Codec>();
    if (is("CP932") || is("Shift_JIS") || is("SJIS")) {
        if (!Cp932Codec::available())
            return nullptr;
        return std::make_unique<Cp932Codec>();
    }
    return nullptr;
}

int CodecCharacters::characterLength(const TextCodec &codec, const QByteArray &bytes, qsizetype pos)
{
    if (dynamic_cast<const Cp932Codec *>(&codec))
        return cp932CharacterLength(bytes, pos);
    return 1;
}
