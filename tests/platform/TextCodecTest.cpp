/*
 * Text codecs are looked up by name and then checked in both directions: Unicode to bytes, bytes
 * to Unicode, and cutting encoded bytes to a size limit. The name table, the invalid input and the
 * cuts are value-parameterized, so a new case is one more row and the test body stays as it is.
 * Every test starts from TextCodec::forName, and the expected bytes are written as escapes, so a
 * failure points at the conversion and not at the encoding of a terminal.
 */
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char *name;
    const char *canonical; // nullptr: not supported
};

class CodecNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(CodecNames, MapToTheTwoCodePages)
{
    const auto codec = TextCodec::forName(QString::fromLatin1(GetParam().name));
    // An unsupported name must give a null codec, and the test ends here because there is then
    // nothing to ask for a name.
    if (!GetParam().canonical) {
        EXPECT_EQ(codec, nullptr);
        return;
    }
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->name(), QString::fromLatin1(GetParam().canonical));
}

// Aliases report the canonical name, not the spelling asked for: "sjis" comes back as "CP932".
// Letter case makes no difference in the pairs listed, and an empty name is refused like an
// unknown one.
INSTANTIATE_TEST_SUITE_P(Names, CodecNames,
                         ::testing::Values(NameCase{"UTF-8", "UTF-8"}, NameCase{"utf-8", "UTF-8"},
                                           NameCase{"CP932", "CP932"}, NameCase{"cp932", "CP932"},
                                           NameCase{"Shift_JIS", "CP932"},
                                           NameCase{"SHIFT_JIS", "CP932"},
                                           NameCase{"sjis", "CP932"}, NameCase{"", nullptr},
                                           NameCase{"latin1", nullptr},
                                           NameCase{"EUC-JP", nullptr}));

TEST(Cp932Codec, EncodesTheWindowsCodePage)
{
    const auto codec = TextCodec::forName(QStringLiteral("CP932"));
    // Kanji, the half-width kana, and the Windows-only characters of code page 932.
    EXPECT_EQ(codec->encode(QStringLiteral("山田 花子")),
              QByteArray("\x8e\x52\x93\x63 \x89\xd4\x8e\x71"));
    EXPECT_EQ(codec->encode(QStringLiteral("ｱ表")), QByteArray("\xb1\x95\x5c"));
    // The full-width tilde is the telling one: code page 932 pairs 81 60 with U+FF5E, where other
    // Shift_JIS tables use the wave dash U+301C.
    EXPECT_EQ(codec->encode(QStringLiteral("～①髙")), QByteArray("\x81\x60\x87\x40\xfb\xfc"));
    EXPECT_EQ(codec->decode(QByteArray("\x8e\x52\x93\x63 \x89\xd4\x8e\x71")),
              QStringLiteral("山田 花子"));
    // The byte 5C appears twice with two meanings: alone after "C:" it is a backslash, after the
    // lead byte 95 it is the second half of "表".
    EXPECT_EQ(codec->decode(QByteArray("C:\\\x95\x5c\x8e\xa6")), QStringLiteral("C:\\表示"));
}

TEST(Cp932Codec, WritesQuestionMarkForCharactersOutsideTheCodePage)
{
    const auto codec = TextCodec::forName(QStringLiteral("CP932"));
    // The emoji is two UTF-16 units in the QString yet must yield one question mark, not two. The
    // literal is split before "b" because b is a hex digit and would extend the \x80 escape.
    EXPECT_EQ(codec->encode(QString::fromUtf8("a\xf0\x9f\x98\x80"
                                              "b\xc3\xa9")),
              QByteArray("a?b?"));
}

struct DecodeCase {
    const char *codec;
    // A QByteArray carries its own length, which lets the last case hold a zero byte in the
    // middle.
    QByteArray bytes;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. Hex keeps malformed bytes readable in a failure message.
void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.codec << ' ' << c.bytes.toHex(' ').toStdString();
}

class InvalidBytes : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(InvalidBytes, DecodeToReplacementCharacters)
{
    const auto codec = TextCodec::forName(QString::fromLatin1(GetParam().codec));
    EXPECT_EQ(codec->decode(GetParam().bytes), GetParam().expected);
}

// The count of replacement characters is part of the contract: the cut-off UTF-8 pair E3 81 gives
// two, one for each byte, while the unassigned CP932 pair 85 40 gives one for both.
INSTANTIATE_TEST_SUITE_P(
    Bytes, InvalidBytes,
    ::testing::Values(
        DecodeCase{"UTF-8",
                   QByteArray("a\xff"
                              "b"),
                   QStringLiteral("a\ufffdb")},
        DecodeCase{"UTF-8", QByteArray("\xe3\x81"), QStringLiteral("\ufffd\ufffd")},
        DecodeCase{"UTF-8", QByteArray("\x80x"), QStringLiteral("\ufffdx")},
        // A lead byte at the end, a lead byte before a byte that cannot follow it, bytes that
        // start nothing, and an unassigned two-byte code: the text around them survives.
        DecodeCase{"CP932", QByteArray("ab\x81"), QStringLiteral("ab\ufffd")},
        DecodeCase{"CP932", QByteArray("\x81 x"), QStringLiteral("\ufffd x")},
        DecodeCase{"CP932",
                   QByteArray("\x80\xa0\xfd\xfe\xff"
                              "a"),
                   QStringLiteral("\ufffd\ufffd\ufffd\ufffd\ufffda")},
        DecodeCase{"CP932", QByteArray("\x85\x40\x82\xa0"), QStringLiteral("\ufffdあ")},
        DecodeCase{"CP932", QByteArray("a\0b", 3), QString::fromUtf16(u"a\u0000b", 3)}));

struct TruncateCase {
    const char *codec;
    QByteArray bytes;
    // An upper limit in bytes, not characters; the result may be shorter, down to empty when the
    // first character does not fit.
    int maxBytes;
    QByteArray expected;
};

void PrintTo(const TruncateCase &c, std::ostream *os)
{
    *os << c.codec << ' ' << c.bytes.toHex(' ').toStdString() << " to " << c.maxBytes;
}

class Truncation : public ::testing::TestWithParam<TruncateCase> {};

// The input is already encoded, so the codec has to find character boundaries in raw bytes,
// malformed ones included.
TEST_P(Truncation, NeverLeavesHalfACharacter)
{
    const auto codec = TextCodec::forName(QString::fromLatin1(GetParam().codec));
    EXPECT_EQ(codec->truncate(GetParam().bytes, GetParam().maxBytes), GetParam().expected);
}

// With five 82 bytes and a limit of 3, the pairs are bytes 1-2 and 3-4, so the cut would split the
// second pair and 2 bytes remain. Six stray 80 bytes cut to 3 keep all three, since backing up in
// search of a lead byte must not empty the text. In the last case 81 is followed by a space, which
// cannot be a second byte, so the 81 at the cut is no half character and stays.
INSTANTIATE_TEST_SUITE_P(
    Cuts, Truncation,
    ::testing::Values(TruncateCase{"UTF-8", "abc", 5, "abc"}, TruncateCase{"UTF-8", "abc", 2, "ab"},
                      TruncateCase{"UTF-8", "abc", 0, ""},
                      // "あい" is E3 81 82 E3 81 84; "😀" is F0 9F 98 80.
                      TruncateCase{"UTF-8", "\xe3\x81\x82\xe3\x81\x84", 3, "\xe3\x81\x82"},
                      TruncateCase{"UTF-8", "\xe3\x81\x82\xe3\x81\x84", 4, "\xe3\x81\x82"},
                      TruncateCase{"UTF-8", "\xe3\x81\x82\xe3\x81\x84", 5, "\xe3\x81\x82"},
                      TruncateCase{"UTF-8", "\xe3\x81\x82\xe3\x81\x84", 2, ""},
                      TruncateCase{"UTF-8", "a\xf0\x9f\x98\x80", 4, "a"},
                      TruncateCase{"UTF-8", "a\xf0\x9f\x98\x80", 5, "a\xf0\x9f\x98\x80"},
                      TruncateCase{"UTF-8", "\x80\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"},
                      // "あ" is 82 A0, "表" 95 5C (its second byte is "\"), "ｱ" B1 alone.
                      TruncateCase{"CP932", "a\x82\xa0\x82\xa0", 4, "a\x82\xa0"},
                      TruncateCase{"CP932", "a\x82\xa0\x82\xa0", 3, "a\x82\xa0"},
                      TruncateCase{"CP932", "a\x82\xa0\x82\xa0", 2, "a"},
                      TruncateCase{"CP932", "\x95\x5c\x95\x5c", 3, "\x95\x5c"},
                      TruncateCase{"CP932", "\xb1\xb1\xb1", 2, "\xb1\xb1"},
                      TruncateCase{"CP932", "\xb1\x82\xa0", 2, "\xb1"},
                      // A second byte that is also a lead byte: only a scan from the start sees it.
                      TruncateCase{"CP932", "\x82\x82\x82\x82\x82", 3, "\x82\x82"},
                      TruncateCase{"CP932", "\x81 \x81 ", 3, "\x81 \x81"}));

} // namespace
