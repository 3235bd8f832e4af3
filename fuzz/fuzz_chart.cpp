// The chart page address: the chart URL, then the ID's code-page bytes with every byte
// outside the unreserved set percent-encoded, so that it stays one argument and one value.
#include "FuzzSupport.h"

#include "main_window/Tavrelo_main.h"

#include <QString>

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case is not what the encoder writes
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const TextCodec &codec = codecFor(data[0]);
    const QByteArray bytes = bytesOf(data + 1, size - 1);
    // IDs typed into the box are any UTF-16 text; IDs from the hand-off file are decoded.
    const QString id =
        (data[0] & 2) ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                           bytes.size() / 2)
                      : codec.decode(bytes);
    const QString url = QStringLiteral("http://localhost/~kvn/2000.cgi?show=");
    const QString address = Tavrelo_main::chartAddress(url, id, codec);

    FUZZ_CHECK(address.startsWith(url));
    const QString value = address.mid(url.size());
    QByteArray decoded;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        FUZZ_CHECK(c.unicode() < 0x80);
        const char ascii = char(c.unicode());
        if (ascii == '%') {
            FUZZ_CHECK(i + 2 < value.size());
            const int high = hexValue(char(value[i + 1].unicode()));
            const int low = hexValue(char(value[i + 2].unicode()));
            FUZZ_CHECK(high >= 0 && low >= 0);
            const char byte = char(high * 16 + low);
            FUZZ_CHECK(!isUnreserved(byte)); // unreserved characters stand as they are
            decoded += byte;
            i += 2;
        } else {
            FUZZ_CHECK(isUnreserved(ascii));
            decoded += ascii;
        }
    }
    FUZZ_CHECK(decoded == codec.encode(id));
    return 0;
}
