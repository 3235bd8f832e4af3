#pragma once

#include <QByteArray>

class TextCodec;

/// Character boundaries in the code pages that TextCodec supports, for scanners that work on
/// the encoded bytes.
namespace CodecCharacters {

/// A CP932 byte that starts a two-byte character.
inline bool isCp932LeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9f) || (byte >= 0xe0 && byte <= 0xfc);
}

/// A CP932 byte that may stand second in a two-byte character. The range takes in "@", the
/// letters, "[", "\" and "]", so a scanner must step over two-byte characters to find those.
inline bool isCp932TrailByte(unsigned char byte)
{
    return (byte >= 0x40 && byte <= 0x7e) || (byte >= 0x80 && byte <= 0xfc);
}

/// Length in bytes of the CP932 character at `pos`: 2 for a lead byte followed by a trail
/// byte, else 1 (an ASCII or half-width kana byte, or an invalid byte taken alone).
inline int cp932CharacterLength(const QByteArray &bytes, qsizetype pos)
{
    if (isCp932LeadByte(uchar(bytes[pos])) && pos + 1 < bytes.size() &&
        isCp932TrailByte(uchar(bytes[pos + 1])))
        return 2;
    return 1;
}

/// Length in bytes of the character at `pos` as far as a scanner for ASCII delimiters needs
/// it: 1 except for CP932's two-byte characters. In UTF-8 every byte of a multi-byte
/// character is above 0x7f, so no ASCII byte is ever inside one.
int characterLength(const TextCodec &codec, const QByteArray &bytes, qsizetype pos);

} // namespace CodecCharacters
