/*
 * Checks how the profile store reads and writes INI files, down to the exact bytes left on disk. A
 * test puts chosen bytes into a file in a fresh temporary folder, or names a file that is not
 * there yet, then goes through ReadIni, WriteIni or writeKeys and compares the value read back,
 * the raw bytes, or both. Tests built on IniFile share its folder, codec and store, while those
 * whose code page changes from case to case build their own in the test body. Tables of cases
 * cover lookup, line breaks in values, round trips and the 255-byte limit; the last tests feed in
 * noise, huge lines and undecodable bytes.
 */
#include "platform/TextCodec.h"
#include "profile/ProfileStore.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Opens without the Text flag, so CR LF reaches the comparisons as two bytes on any platform. A
// file that can't be opened gives an empty array, the same result as an empty file.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray fixture(const char *name)
{
    // The two literals are joined at compile time, so TAVRELO_TEST_DATA_DIR must be defined as a
    // quoted string, not as a bare path.
    return readBytes(QStringLiteral(TAVRELO_TEST_DATA_DIR "/profile/") + QLatin1String(name));
}

/// A profile store on a code page, with a fresh folder for its files.
class IniFile : public ::testing::Test {
protected:
    // The default argument lets TEST_F build the fixture without parameters; a derived fixture
    // passes another code page, as Cp932Profile does.
    explicit IniFile(const char *codePage = "UTF-8")
        : codec(TextCodec::forName(QString::fromLatin1(codePage))), store(paths(), *codec)
    {
    }
    static BuildPaths paths()
    {
        // The program folder stays unset because these tests hand the store a full file path on
        // each call.
        BuildPaths p;
        p.programFileName = QStringLiteral("tavrelo");
        return p;
    }
    // The fallback is a text that no case stores as a value, so a missing key reads as "<default>"
    // while a key with an empty value reads as "". The names are taken as UTF-8 whatever the code
    // page of the file.
    QString read(const QString &file, const char *section, const char *key,
                 const QString &fallback = QStringLiteral("<default>")) const
    {
        return store.ReadIni(file, QString::fromUtf8(section), QString::fromUtf8(key), fallback);
    }

    TempFolder folder;
    // Must stay above store: members are built in the order of their declaration, and the store's
    // initializer dereferences this pointer. The folder stands first and so is removed last.
    std::unique_ptr<TextCodec> codec;
    ProfileStore store;
};

struct ReadCase {
    const char *section;
    const char *key;
    const char *expected; // UTF-8
};

// GoogleTest finds this by argument-dependent lookup and names the failing section and key with
// it, instead of dumping the bytes of the struct.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << "[" << c.section << "] " << c.key;
}

// The same file with Windows and with Unix line ends.
class ReadingSample : public IniFile,
                      public ::testing::WithParamInterface<std::tuple<ReadCase, const char *>> {};

TEST_P(ReadingSample, FindsWhatTheProfileFunctionsFind)
{
    QByteArray content = fixture("sample.ini");
    // An unreadable fixture comes back empty. Stopping here shows that as the cause, instead of a
    // row of failed lookups.
    ASSERT_FALSE(content.isEmpty());
    // With "\r\n" as the parameter this changes nothing; with "\n" each line end loses its CR, so
    // both runs look up the same keys in the same text.
    content.replace("\r\n", std::get<1>(GetParam()));
    const QString file = folder.write(QStringLiteral("tavrelo.ini"), content);
    const ReadCase &c = std::get<0>(GetParam());
    EXPECT_EQ(read(file, c.section, c.key), QString::fromUtf8(c.expected));
}

// Combine pairs each of the 20 lookups with both line ends, which makes 40 tests. A new case
// therefore has to hold for both forms of the file.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadingSample,
    ::testing::Combine(
        ::testing::Values(ReadCase{"Tavrelo", "VideoWidth", "800"},
                          ReadCase{"TAVRELO", "videowidth", "800"}, // names ignore case
                          ReadCase{"Tavrelo", "capture_time", ""},  // empty, not missing
                          ReadCase{"Tavrelo", "jpeg_q", "60"},      // blanks around trimmed
                          ReadCase{"Tavrelo", "My_Save_Path_root", "/home/kvn/画像 保存"},
                          ReadCase{"Tavrelo", "quoted", "  inside quotes "},
                          ReadCase{"Tavrelo", "half_quoted", "\"only one"},
                          ReadCase{"Tavrelo", "Left", "12"},              // the first of two wins
                          ReadCase{"Tavrelo", "Frame_Rate", "<default>"}, // missing key
                          ReadCase{"Tavrelo", "novalue", "<default>"},    // no "="
                          ReadCase{"Tavrelo", "; comment", "<default>"},  // no "="
                          ReadCase{"Tavrelo", "Other", "<default>"},      // foreign key
                          ReadCase{"Other", "Other", "x=y"},              // first "=" splits
                          ReadCase{"Other", "VideoWidth", "320"},         // per section
                          ReadCase{"Spaced", "key", "in spaced section"},
                          ReadCase{" Spaced ", " key ", "in spaced section"},
                          ReadCase{"Missing", "VideoWidth", "<default>"},
                          // Keys under a "[" line without its "]" stay in the section above.
                          ReadCase{"Other", "after_broken", "still Other"},
                          ReadCase{"Broken", "after_broken", "<default>"},
                          ReadCase{"", "top", "above every section"}),
        ::testing::Values("\r\n", "\n")));

TEST_F(IniFile, MissingFileGivesTheDefaultWithoutTrailingBlanks)
{
    const QString file = folder.file(QStringLiteral("none.ini"));
    EXPECT_EQ(read(file, "Tavrelo", "VideoWidth", QStringLiteral("640")), QStringLiteral("640"));
    // The default is trimmed at its end alone: " a b  " comes back as " a b", with the leading
    // blank still there.
    EXPECT_EQ(read(file, "Tavrelo", "x", QStringLiteral(" a b  ")), QStringLiteral(" a b"));
    // Qt compares a null string equal to an empty one, so this accepts either as the answer.
    EXPECT_EQ(read(file, "Tavrelo", "x", QString()), QString());
    EXPECT_FALSE(QFile::exists(file)) << "reading never creates the file";
}

TEST_F(IniFile, ByteOrderMarkBeforeTheFirstSectionIsSkippedAndKept)
{
    const QString file =
        folder.write(QStringLiteral("tavrelo.ini"), "\xef\xbb\xbf[Tavrelo]\r\nLeft=3\r\n");
    // Were the mark taken as part of the first line, that line would not begin with "[" and Left
    // would not be found under its section.
    EXPECT_EQ(read(file, "Tavrelo", "Left"), QStringLiteral("3"));
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("Left"),
                               QStringLiteral("4")));
    EXPECT_EQ(readBytes(file), QByteArray("\xef\xbb\xbf[Tavrelo]\r\nLeft=4\r\n"));
}

// Found by fuzzing: a key written above the first line of a file that starts with a
// byte-order mark went in front of the mark, which then stood inside the file as a line of its
// own and changed where the next key went.
TEST_F(IniFile, ByteOrderMarkStaysAtTheHeadWhenAKeyGoesAboveTheFirstLine)
{
    const QString file = folder.write(QStringLiteral("tavrelo.ini"), "\xef\xbb\xbf");
    ASSERT_TRUE(store.WriteIni(file, QString(), QStringLiteral("VideoWidth"), "t"));
    // An empty section name addresses the keys above the first header. What follows the mark
    // counts as one empty line, so the key goes between the two and the empty line stays: mark,
    // "VideoWidth=t", blank line.
    EXPECT_EQ(readBytes(file), QByteArray("\xef\xbb\xbfVideoWidth=t\r\n\r\n"));
    ASSERT_TRUE(store.WriteIni(file, QString(), QStringLiteral("showCmd"), "1"));
    // The second key joins the first above the blank line. With the mark out of place, this is the
    // write that would land elsewhere.
    EXPECT_EQ(readBytes(file), QByteArray("\xef\xbb\xbfVideoWidth=t\r\nshowCmd=1\r\n\r\n"));
    EXPECT_EQ(read(file, "", "VideoWidth"), QStringLiteral("t"));

    // The same two keys in one save give the same file.
    const QString together = folder.write(QStringLiteral("together.ini"), "\xef\xbb\xbf");
    ASSERT_TRUE(store.writeKeys(together, QString(),
                                {{QStringLiteral("VideoWidth"), QStringLiteral("t")},
                                 {QStringLiteral("showCmd"), QStringLiteral("1")}}));
    EXPECT_EQ(readBytes(together), readBytes(file));
}

TEST_F(IniFile, FirstWriteCreatesFileSectionAndKey)
{
    const QString file = folder.file(QStringLiteral("tavrelo.ini"));
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("Left"),
                               QStringLiteral("100")));
    // A new file gets the header as its first line, with no blank line before it and no byte-order
    // mark.
    EXPECT_EQ(readBytes(file), QByteArray("[Tavrelo]\r\nLeft=100\r\n"));
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("Top"),
                               QStringLiteral("-5")));
    EXPECT_EQ(readBytes(file), QByteArray("[Tavrelo]\r\nLeft=100\r\nTop=-5\r\n"));
}

TEST_F(IniFile, WriteReplacesInPlaceAndKeepsEveryOtherLine)
{
    const QByteArray original = fixture("sample.ini");
    const QString file = folder.write(QStringLiteral("tavrelo.ini"), original);

    // Matched without regard to case; the file keeps its own spelling of the name.
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("tavrelo"), QStringLiteral("VIDEOWIDTH"),
                               QStringLiteral("1024")));
    QByteArray expected = original;
    // The line is replaced as a whole, so the blanks around "=" go too: "VideoWidth = 800" becomes
    // "VideoWidth=1024". Had the fixture no such line, expected would stay unchanged and the
    // comparison would fail.
    expected.replace("VideoWidth = 800\r\n", "VideoWidth=1024\r\n");
    EXPECT_EQ(readBytes(file), expected);

    // An empty value is written as such and stays apart from a missing key.
    ASSERT_TRUE(
        store.WriteIni(file, QStringLiteral("Other"), QStringLiteral("VideoWidth"), QString()));
    // Builds on the earlier change, so the comparison also shows that the second write left the
    // first one's line alone.
    expected.replace("VideoWidth=320\r\n", "VideoWidth=\r\n");
    EXPECT_EQ(readBytes(file), expected);
    // The fallback here is "<default>", so an empty result proves that the key is present with an
    // empty value.
    EXPECT_EQ(read(file, "Other", "VideoWidth"), QString());
}

TEST_F(IniFile, NewKeyGoesAtTheEndOfItsSectionAndNewSectionAtTheEndOfTheFile)
{
    const QString file = folder.write(QStringLiteral("tavrelo.ini"),
                                      "; station profile\r\n[Tavrelo]\r\nLeft=1\r\n\r\n"
                                      "[Other]\r\nx=1\r\n");
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("Top"),
                               QStringLiteral("2")));
    ASSERT_TRUE(
        store.WriteIni(file, QStringLiteral("Third"), QStringLiteral("k"), QStringLiteral("v")));
    // Top goes above the blank line that closes its section, not below it. The new [Third] header
    // follows the last line directly, with no blank line put between.
    EXPECT_EQ(readBytes(file), QByteArray("; station profile\r\n[Tavrelo]\r\nLeft=1\r\nTop=2\r\n"
                                          "\r\n[Other]\r\nx=1\r\n[Third]\r\nk=v\r\n"));
}

TEST_F(IniFile, UnixLineEndsBecomeWindowsLineEndsOnWrite)
{
    const QString file =
        folder.write(QStringLiteral("tavrelo.ini"), "# kept\n[Tavrelo]\nLeft=1\n\nlast=2");
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("Left"),
                               QStringLiteral("5")));
    // One changed key rewrites all line ends, comments and blank lines included. The last line had
    // no line end and gains one, so a later append starts on a line of its own.
    EXPECT_EQ(readBytes(file), QByteArray("# kept\r\n[Tavrelo]\r\nLeft=5\r\n\r\nlast=2\r\n"));
}

// The value goes to WriteIni; stored is what must stand after the "=" in the file.
struct LineBreakCase {
    const char *value;
    const char *stored;
};

class LineBreakInValue : public IniFile, public ::testing::WithParamInterface<LineBreakCase> {};

TEST_P(LineBreakInValue, CannotAddLinesOrKeys)
{
    const QString file = folder.file(QStringLiteral("tavrelo.ini"));
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("My_Save_Path_root"),
                               QString::fromUtf8(GetParam().value)));
    // Comparing the whole file catches an extra line wherever it lands. For "/a\nLeft=5" the value
    // ends at the LF, which leaves the header and one key line; for "\nLeft=5" nothing is left
    // after the "=".
    EXPECT_EQ(readBytes(file),
              QByteArray("[Tavrelo]\r\nMy_Save_Path_root=") + GetParam().stored + "\r\n");
    EXPECT_EQ(read(file, "Tavrelo", "Left"), QStringLiteral("<default>"));
}

INSTANTIATE_TEST_SUITE_P(Values, LineBreakInValue,
                         ::testing::Values(LineBreakCase{"/a\r\nLeft=5", "/a"},
                                           LineBreakCase{"/a\nLeft=5", "/a"},
                                           LineBreakCase{"/a\r[Evil]\r\nLeft=5", "/a"},
                                           LineBreakCase{"/a\rLeft=5", "/a"},
                                           LineBreakCase{"/a\0\r\nLeft=5", "/a"},
                                           LineBreakCase{"\nLeft=5", ""}));

struct RoundTripCase {
    const char *codePage;
    const char *value; // UTF-8
};

// Not built on IniFile, because the code page comes with each case and the codec has to be made
// from the parameter.
class WrittenValue : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(WrittenValue, ReadsBackIdentically)
{
    TempFolder folder;
    const auto codec = TextCodec::forName(QString::fromLatin1(GetParam().codePage));
    const ProfileStore store(BuildPaths{}, *codec);
    const QString file = folder.file(QStringLiteral("tavrelo.ini"));
    const QString value = QString::fromUtf8(GetParam().value);
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("v"), value));
    // The second write makes the store parse and rewrite a file that already holds the value, so a
    // value misread as a header or a line end would show up here.
    ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("w"),
                               QStringLiteral("after")));
    EXPECT_EQ(store.ReadIni(file, QStringLiteral("Tavrelo"), QStringLiteral("v"),
                            QStringLiteral("<default>")),
              value);
    EXPECT_EQ(store.ReadIni(file, QStringLiteral("Tavrelo"), QStringLiteral("w"), QString()),
              QStringLiteral("after"));
    // Reading back could hide an error made the same way in both directions; the bytes show that
    // the value is stored in the code page itself, without quotes or escapes.
    EXPECT_EQ(readBytes(file),
              QByteArray("[Tavrelo]\r\nv=") + codec->encode(value) + "\r\nw=after\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Values, WrittenValue,
    ::testing::Values(RoundTripCase{"UTF-8", "640"}, RoundTripCase{"UTF-8", ""},
                      RoundTripCase{"UTF-8", "-2147483648"},
                      RoundTripCase{"UTF-8", "/home/kvn/画像 保存"},
                      RoundTripCase{"UTF-8", "a=b;c[d]"},
                      RoundTripCase{"CP932", "/home/kvn/画像 保存"},
                      // Second bytes that are "\", "[" or "]" in CP932: 表 95 5C, ‐ 81 5D.
                      RoundTripCase{"CP932", "C:\\表示\\‐]"}, RoundTripCase{"CP932", "ｶﾙﾃ ～①"}));

// asciiBefore sets where the limit falls within the tail: each "x" takes one byte in both code
// pages, so it is also the byte offset at which the tail starts.
struct CutCase {
    const char *codePage;
    int asciiBefore;
    const char *tail;  // UTF-8, after the ASCII run
    int expectedBytes; // of the value read back, in the code page
};

class LongValue : public ::testing::TestWithParam<CutCase> {};

TEST_P(LongValue, ComesBackAsItsFirst255BytesWithoutHalfACharacter)
{
    TempFolder folder;
    const auto codec = TextCodec::forName(QString::fromLatin1(GetParam().codePage));
    const ProfileStore store(BuildPaths{}, *codec);
    const QString value =
        QString(GetParam().asciiBefore, QLatin1Char('x')) + QString::fromUtf8(GetParam().tail);
    const QByteArray stored = codec->encode(value);
    // The long line is written directly to the file, so this tests the cut made on reading and not
    // anything WriteIni might do.
    const QString file =
        folder.write(QStringLiteral("tavrelo.ini"), "[Tavrelo]\r\nv=" + stored + "\r\nnext=1\r\n");
    const QString read =
        store.ReadIni(file, QStringLiteral("Tavrelo"), QStringLiteral("v"), QString());
    const QByteArray readBytes = codec->encode(read);
    EXPECT_EQ(readBytes.size(), GetParam().expectedBytes);
    // The result must be an exact prefix of the stored bytes. The size alone would also accept 255
    // bytes taken from the wrong place.
    EXPECT_EQ(readBytes, stored.left(GetParam().expectedBytes));
    // A character cut in half would decode to U+FFFD.
    EXPECT_FALSE(read.contains(QChar(0xfffd)));
    EXPECT_EQ(store.ReadIni(file, QStringLiteral("Tavrelo"), QStringLiteral("next"), QString()),
              QStringLiteral("1"));
    // A long default is held to the same limit.
    EXPECT_EQ(codec->encode(
                  store.ReadIni(file, QStringLiteral("Tavrelo"), QStringLiteral("missing"), value)),
              readBytes);
}

// The limit counts bytes, and a character that does not fit is dropped whole. In UTF-8, 253 + 3 =
// 256 is over 255, so 253 bytes remain; in CP932 the same text is 253 + 2 = 255 and fits. Kana
// alone give 85 * 3 = 255, while two-byte characters alone stop at 127 * 2 = 254.
INSTANTIATE_TEST_SUITE_P(
    Values, LongValue,
    ::testing::Values(CutCase{"UTF-8", 255, "", 255}, CutCase{"UTF-8", 300, "", 255},
                      CutCase{"UTF-8", 252, "あ", 255}, // exactly full
                      CutCase{"UTF-8", 253, "あ", 253}, // 3 bytes do not fit in 2
                      CutCase{"UTF-8", 254, "あ", 254},
                      CutCase{"UTF-8", 0,
                              "あいうえおかきくけこさしすせそたちつてとなにぬねの"
                              "はひふへほまみむめもやゆよらりるれろわをんアイウエオ"
                              "カキクケコサシスセソタチツテトナニヌネノハヒフヘホ"
                              "マミムメモヤユヨラリルレロワヲン", // 92 characters of 3 bytes
                              255},
                      CutCase{"UTF-8", 253, "😀", 253}, CutCase{"CP932", 253, "あ", 255},
                      CutCase{"CP932", 254, "あ", 254},
                      CutCase{"CP932", 254, "ｱ", 255}, // half-width kana is one byte
                      CutCase{"CP932", 0,
                              "表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表"
                              "表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表"
                              "表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表"
                              "表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表",
                              254}));

TEST_F(IniFile, FailedWriteReturnsFalseAndLeavesNothing)
{
    // WriteIni does not create the folder that is missing from the path; it reports failure.
    const QString inMissingFolder = folder.file(QStringLiteral("missing/tavrelo.ini"));
    EXPECT_FALSE(
        store.WriteIni(inMissingFolder, QStringLiteral("Tavrelo"), QStringLiteral("k"), "v"));
    EXPECT_FALSE(QFile::exists(inMissingFolder));

    // A folder where the profile should be: it can be neither read nor replaced.
    const QString folderAsFile = folder.path();
    EXPECT_FALSE(store.WriteIni(folderAsFile, QStringLiteral("Tavrelo"), QStringLiteral("k"), "v"));
}

// Bad input: the reader must survive it and still give what the format gives.
class BadProfile : public IniFile {};

TEST_F(BadProfile, RandomBytesNeitherCrashNorHideAWrittenKey)
{
    // The fixed seed gives the same noise on each run, so a failing round can be repeated.
    QRandomGenerator random(20240514);
    for (int round = 0; round < 20; ++round) {
        QByteArray noise(4096 + int(random.bounded(4096)), Qt::Uninitialized);
        for (char &byte : noise)
            byte = char(random.bounded(256));
        const QString file = folder.write(QStringLiteral("noise.ini"), noise);
        (void)read(file, "Tavrelo", "VideoWidth");
        ASSERT_TRUE(store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("VideoWidth"),
                                   QStringLiteral("1280")));
        EXPECT_EQ(read(file, "Tavrelo", "VideoWidth"), QStringLiteral("1280"));
        // Every line of the noise is kept, each now ending in CR LF, and the new section
        // follows it. CR LF, LF and a lone CR each end a line.
        QByteArray unified = noise;
        // CR LF has to be folded first. The other way round its CR would turn into a second LF,
        // and one line end would count as two.
        unified.replace("\r\n", "\n").replace('\r', '\n');
        QList<QByteArray> lines = unified.split('\n');
        // Noise that ends in a line end leaves an empty piece after the split: "a\n" gives "a" and
        // "". That piece is not a line. Just one is removed, so real blank lines at the end still
        // count.
        if (lines.back().isEmpty())
            lines.removeLast();
        QByteArray expected;
        for (QByteArray &line : lines)
            expected += line + "\r\n";
        EXPECT_EQ(readBytes(file), expected + "[Tavrelo]\r\nVideoWidth=1280\r\n");
    }
}

TEST_F(BadProfile, MegabyteLineIsCutAndTheNextLineStillRead)
{
    const QByteArray huge(1 << 20, 'x');
    // The second huge line has no "=" and the last line has no line end, so finding "after" shows
    // that neither one upsets the reader.
    const QString file = folder.write(QStringLiteral("big.ini"),
                                      "[Tavrelo]\r\nbig=" + huge + "\r\n" + huge + "\r\nafter=1");
    EXPECT_EQ(read(file, "Tavrelo", "big"), QString(255, QLatin1Char('x')));
    EXPECT_EQ(read(file, "Tavrelo", "after"), QStringLiteral("1"));

    // A "[" without "]" is no header, however long the line. The write then has to end this line
    // before adding its own section, or the new header would be lost in it.
    const QString noLineEnd = folder.write(QStringLiteral("one.ini"), "[" + huge);
    EXPECT_EQ(read(noLineEnd, "Tavrelo", "big"), QStringLiteral("<default>"));
    ASSERT_TRUE(store.WriteIni(noLineEnd, QStringLiteral("Tavrelo"), QStringLiteral("k"), "v"));
    EXPECT_EQ(read(noLineEnd, "Tavrelo", "k"), QStringLiteral("v"));
}

TEST_F(BadProfile, InvalidUtf8BytesDecodeToReplacementCharacters)
{
    const QString file =
        folder.write(QStringLiteral("bad.ini"), "[Tavrelo]\r\nv=\xff\xfe ok\xe3\x81\r\n");
    // Each undecodable byte gives its own U+FFFD: FF and FE one each, and the cut-off sequence E3
    // 81 two, not one for the pair.
    EXPECT_EQ(read(file, "Tavrelo", "v"), QStringLiteral("\ufffd\ufffd ok\ufffd\ufffd"));
}

class Cp932Profile : public IniFile {
protected:
    Cp932Profile() : IniFile("CP932") {}
};

TEST_F(Cp932Profile, InvalidBytesDecodeToReplacementCharacters)
{
    const QString file = folder.write(QStringLiteral("bad.ini"),
                                      "[Tavrelo]\r\nv=\x82\xa0\xff\x81\r\nw=\x85\x40!\r\n");
    // 82 A0 is a whole character. FF gives one replacement, and so does 81, a lead byte that the
    // line end leaves without its second byte.
    EXPECT_EQ(read(file, "Tavrelo", "v"), QStringLiteral("あ\ufffd\ufffd"));
    // Here the pair 85 40 gives a single replacement, unlike the cut-off UTF-8 sequence, and the
    // "!" after it survives.
    EXPECT_EQ(read(file, "Tavrelo", "w"), QStringLiteral("\ufffd!"));
}

TEST_F(Cp932Profile, BracketAsSecondByteDoesNotCloseASectionName)
{
    // "[‐" is 5B 81 5D: the "]" byte is half of "‐", so the line is no section header and
    // the key below it still belongs to [Tavrelo].
    const QString file =
        folder.write(QStringLiteral("tavrelo.ini"),
                     "[Tavrelo]\r\nA=1\r\n[\x81\x5d\r\nB=2\r\n[\x81\x5d]\r\nC=3\r\n");
    EXPECT_EQ(read(file, "Tavrelo", "B"), QStringLiteral("2"));
    // In the later line "[‐]" a real "]" follows the two-byte character, so this one is a header
    // and C belongs to it.
    EXPECT_EQ(read(file, "‐", "C"), QStringLiteral("3"));
    EXPECT_EQ(read(file, "‐", "B"), QStringLiteral("<default>"));
}

TEST_F(Cp932Profile, JapaneseNamesMatch)
{
    const QString file = folder.write(QStringLiteral("tavrelo.ini"),
                                      "[\x95\x5c\x8e\xa6]\r\n\x89\xe6\x91\x9c=\x8e\x52\r\n");
    // The file holds CP932 bytes while the names asked for come from UTF-8 literals, so they match
    // only if both sides are brought to one form. The second byte of 表 is 5C, the code of a
    // backslash, and must stay part of the character.
    EXPECT_EQ(read(file, "表示", "画像"), QStringLiteral("山"));
}

} // namespace
