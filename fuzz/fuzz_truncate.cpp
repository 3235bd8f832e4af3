// The code-page cut of the 255-byte limit: a prefix, within the limit, never half a character,
// and no shorter than it must be.
#include "FuzzSupport.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const TextCodec &codec = codecFor(data[0]);
    const int limit = data[1];
    const QByteArray raw = bytesOf(data + 2, size - 2);

    // Any bytes: a prefix within the limit.
    const QByteArray cutRaw = codec.truncate(raw, limit);
    FUZZ_CHECK(raw.startsWith(cutRaw));
    FUZZ_CHECK(cutRaw.size() <= limit);
    if (raw.size() <= limit && codec.encode(codec.decode(raw)) == raw)
        FUZZ_CHECK(cutRaw == raw);

    // Text the code page can hold: whole characters, as many as fit.
    const QString text = codec.decode(codec.encode(codec.decode(raw)));
    const QByteArray valid = codec.encode(text);
    const QByteArray cut = codec.truncate(valid, limit);
    FUZZ_CHECK(valid.startsWith(cut));
    FUZZ_CHECK(cut.size() <= limit);
    FUZZ_CHECK(codec.encode(codec.decode(cut)) == cut);
    QByteArray expected;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray next = codec.encode(text.mid(i, length));
        if (expected.size() + next.size() > limit)
            break;
        expected += next;
        i += length;
    }
    FUZZ_CHECK(cut == expected);
    return 0;
}
