/*
 * Checks how a record of three comma- or line-separated fields is read, in three layers: fixture
 * files in two code pages, raw bytes given to the parser, and scripted readings of a file that
 * changes under the reader. The first two suites compare a table of inputs with the expected ID
 * and name, or expect a failure that carries a reason. The last suite replaces both the file and
 * the waiting with callbacks, so it counts readings and adds up pauses without real time passing.
 * The single tests at the end of each part use real files in a temporary folder.
 */
#include "main_window/HandoffFile.h"
#include "platform/TextCodec.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

/// What the reader said of a failed reading; empty for a record.
QString reasonOf(const Result<HandoffRecord> &record)
{
    // A record gives an empty string, so a later check that the reason contains some text also
    // fails when the reading unexpectedly succeeded.
    return record ? QString() : record.failure().reason;
}

QString handoffFixture(const char *name)
{
    // The data folder is a macro that must expand to a string literal, because it is joined to the
    // text beside it at compile time.
    return QStringLiteral(TAVRELO_TEST_DATA_DIR "/handoff/") + QLatin1String(name);
}

struct FixtureCase {
    const char *file;
    const char *codePage;
    // An empty string here is not the same as nullopt: a file whose first field is empty still
    // gives a record, with an empty ID.
    std::optional<const char *> id; // nullopt: reading fails
    const char *name = "";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. The suite has no name generator and its tests are numbered by position; the file name
// printed here tells which case failed.
void PrintTo(const FixtureCase &c, std::ostream *os)
{
    *os << c.file;
}

class HandoffFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(HandoffFixture, GivesIdAndNameOrFails)
{
    const FixtureCase &c = GetParam();
    const auto codec = TextCodec::forName(QString::fromLatin1(c.codePage));
    const auto record = readHandoffFile(handoffFixture(c.file), *codec);
    // The failing cases return here, because the checks below reach into a record that does not
    // exist for them.
    if (!c.id) {
        EXPECT_FALSE(record);
        EXPECT_FALSE(reasonOf(record).isEmpty());
        return;
    }
    ASSERT_TRUE(record) << reasonOf(record).toStdString();
    // The expected text is UTF-8 for both code pages: a CP932 fixture must decode to the same
    // characters as its UTF-8 twin.
    EXPECT_EQ(record->patientId, QString::fromUtf8(*c.id));
    EXPECT_EQ(record->patientName, QString::fromUtf8(c.name));
}

// Both code pages run through the same shapes of file: fields on one line or on three, a quoted
// comma, a missing third field, an empty first one, LF line ends and no line end at all. The last
// case needs Windows' own code page 932: 髙 and ① are not in JIS X 0208, so a decoder for plain
// Shift_JIS would not give them.
INSTANTIATE_TEST_SUITE_P(
    Files, HandoffFixture,
    ::testing::Values(FixtureCase{"utf8_three_fields.csv", "UTF-8", "P001", "山田 花子"},
                      FixtureCase{"utf8_three_lines.csv", "UTF-8", "P001", "山田 花子"},
                      FixtureCase{"utf8_quoted_comma.csv", "UTF-8", "P001", "山田, 花子"},
                      FixtureCase{"utf8_two_fields.csv", "UTF-8", std::nullopt},
                      FixtureCase{"utf8_empty_first.csv", "UTF-8", "", "山田 花子"},
                      FixtureCase{"utf8_lf.csv", "UTF-8", "P001", "山田 花子"},
                      FixtureCase{"utf8_no_line_end.csv", "UTF-8", "P001", "山田 花子"},
                      FixtureCase{"utf8_bom.csv", "UTF-8", "P001", "山田 花子"},
                      FixtureCase{"cp932_three_fields.csv", "CP932", "P001", "山田 花子"},
                      FixtureCase{"cp932_three_lines.csv", "CP932", "P001", "山田 花子"},
                      FixtureCase{"cp932_quoted_comma.csv", "CP932", "P001", "山田, 花子"},
                      FixtureCase{"cp932_two_fields.csv", "CP932", std::nullopt},
                      FixtureCase{"cp932_empty_first.csv", "CP932", "", "山田 花子"},
                      FixtureCase{"cp932_lf.csv", "CP932", "P001", "山田 花子"},
                      FixtureCase{"cp932_no_line_end.csv", "CP932", "P001", "山田 花子"},
                      FixtureCase{"cp932_windows_chars.csv", "CP932", "K-0042", "髙橋 ～ ①"}));

// The expected text of a field: a byte-order mark in it is a character, as the reader keeps it
// (QString::fromUtf8 would drop one at the start).
QString fieldText(const char *utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    // The bytes EF BB BF 78 become two characters here, U+FEFF and x, which is what the case with
    // the mark in the second field expects.
    return decoder.decode(QByteArray(utf8));
}

struct FieldCase {
    const char *what;
    QByteArray bytes;
    std::optional<const char *> id; // nullopt: reading fails
    // The middle field is compared only in this suite; the fixture suite above looks at the ID and
    // the name alone.
    const char *second = "";
    const char *name = "";
};

void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << c.what;
}

class HandoffFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HandoffFields, ReadAsInputReadsThem)
{
    const FieldCase &c = GetParam();
    const auto codec = TextCodec::forName(QStringLiteral("UTF-8"));
    // The bytes go straight to the parser, so these cases test the splitting alone, without
    // opening a file or waiting for it to settle.
    const auto record = parseHandoff(c.bytes, *codec);
    if (!c.id) {
        EXPECT_FALSE(record);
        EXPECT_FALSE(reasonOf(record).isEmpty());
        return;
    }
    ASSERT_TRUE(record) << reasonOf(record).toStdString();
    EXPECT_EQ(record->patientId, fieldText(*c.id));
    EXPECT_EQ(record->second, fieldText(c.second));
    EXPECT_EQ(record->patientName, fieldText(c.name));
}

// A field must be ended or at least begun to count: "P1,x,\r\n" gives an empty name because the
// line end closes the third field, while "P1,x," stops before one and fails. CR LF is one line
// end: in "P1,\r\nName" the comma ends P1, the CR LF ends an empty second field, and Name is the
// third; counted as two ends, the name would come out empty. An unclosed quote takes everything up
// to the end, which leaves a usable name in the third field but no further fields when it opens
// the first.
INSTANTIATE_TEST_SUITE_P(
    FinePoints, HandoffFields,
    ::testing::Values(
        FieldCase{"blanks before a field skipped", "  P1,\t x,   Name\r\n", "P1", "x", "Name"},
        FieldCase{"blanks after an unquoted field dropped", "P1  ,x\t,Name  \r\n", "P1", "x",
                  "Name"},
        FieldCase{"blanks inside kept", "P 1,x,Yamada  Hanako", "P 1", "x", "Yamada  Hanako"},
        FieldCase{"blanks inside quotes kept", "\" P1 \",x,\"  Name \"", " P1 ", "x", "  Name "},
        FieldCase{"text after a closing quote skipped", "\"P1\"tail,\"x\" y,\"Name\"rest,more",
                  "P1", "x", "Name"},
        FieldCase{"two commas give an empty field", "P1,,Name", "P1", "", "Name"},
        FieldCase{"empty quoted field", "\"\",\"\",\"\"", "", "", ""},
        FieldCase{"a line end after a comma ends an empty field", "P1,\r\nName\r\n", "P1", "",
                  "Name"},
        FieldCase{"a blank line is an empty field", "P1\r\n\r\nName\r\n", "P1", "", "Name"},
        FieldCase{"lone CR ends a line", "P1\rx\rName\r", "P1", "x", "Name"},
        FieldCase{"quoted field runs over a line end", "\"P1\",\"a\r\nb\",Name", "P1", "a\r\nb",
                  "Name"},
        FieldCase{"anything after the third field is not read", "P1,x,Name,extra\r\nmore\r\n", "P1",
                  "x", "Name"},
        FieldCase{"quotes inside an unquoted field kept", "P\"1,x,Na\"me", "P\"1", "x", "Na\"me"},
        FieldCase{"unclosed quote in the third field runs to the end", "P1,x,\"Name, Jr", "P1", "x",
                  "Name, Jr"},
        FieldCase{"empty third field before a line end", "P1,x,\r\n", "P1", "x", ""},
        FieldCase{"BOM skipped", "\xef\xbb\xbf\"P1\",x,Name", "P1", "x", "Name"},
        FieldCase{"BOM only at the start", "P1,\xef\xbb\xbfx,Name", "P1", "\xef\xbb\xbfx", "Name"},
        FieldCase{"empty file", "", std::nullopt},
        FieldCase{"only a BOM", "\xef\xbb\xbf", std::nullopt},
        FieldCase{"one field", "P1\r\n", std::nullopt},
        FieldCase{"two fields ending at the end", "P1,x", std::nullopt},
        FieldCase{"the file ends right after the second comma", "P1,x,", std::nullopt},
        FieldCase{"only blanks where the third field should be", "P1,x,   ", std::nullopt},
        FieldCase{"unclosed quote in the first field", "\"P1,x,Name\r\n", std::nullopt}));

// A file in another code page than the build's gives a name of broken characters: shown, it
// would pass for the patient's name. The start-up takes it as a file it cannot read.
TEST(HandoffFile, WrongCodePageFailsRatherThanGiveAGarbledName)
{
    const auto utf8 = TextCodec::forName(QStringLiteral("UTF-8"));
    const auto record = readHandoffFile(handoffFixture("cp932_three_fields.csv"), *utf8);
    EXPECT_FALSE(record);
    // The ID is plain ASCII, the same bytes in both code pages, so it decodes; the name is where
    // the CP932 bytes stop being UTF-8.
    EXPECT_TRUE(reasonOf(record).contains(QStringLiteral("field 3")))
        << reasonOf(record).toStdString();
}

TEST(HandoffFile, ByteOrderMarkIsSkippedWhateverTheCodePage)
{
    TempFolder folder;
    const auto cp932 = TextCodec::forName(QStringLiteral("CP932"));
    const QString path =
        folder.write(QStringLiteral("output.csv"), "\xef\xbb\xbfP001,0,\x8e\x52\x93\x63\r\n");
    const auto record = readHandoffFile(path, *cp932);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->patientId, QStringLiteral("P001"));
    EXPECT_EQ(record->patientName, QStringLiteral("山田"));
}

TEST(HandoffFile, MissingFileFailsWithAReason)
{
    TempFolder folder;
    const auto codec = TextCodec::forName(QStringLiteral("UTF-8"));
    const QString path = folder.file(QStringLiteral("output.csv"));
    const auto record = readHandoffFile(path, *codec);
    EXPECT_FALSE(record);
    // The reason has to name the path, so that whoever sees it knows which file was looked for.
    EXPECT_TRUE(reasonOf(record).contains(path)) << reasonOf(record).toStdString();
    EXPECT_FALSE(readHandoffFile(path, *codec)) << "a second reading fails the same";

    EXPECT_FALSE(readHandoffFile(folder.path(), *codec)) << "a folder is no file";
}

TEST(HandoffFile, ShortFileFailsWithAReason)
{
    TempFolder folder;
    const auto codec = TextCodec::forName(QStringLiteral("CP932"));
    // The line end closes the second field and nothing follows it, so the third is the one
    // reported.
    const QString path = folder.write(QStringLiteral("output.csv"), "P1,x\r\n");
    const auto record = readHandoffFile(path, *codec);
    EXPECT_FALSE(record);
    EXPECT_TRUE(reasonOf(record).contains(QStringLiteral("field 3")))
        << reasonOf(record).toStdString();
}

// The chart system rewrites the file while a start may be reading it. The readings below stand
// for the file as it was found one after the other: its bytes and its stamp when opened and
// once read (a version number for its time stamp).
HandoffReading fileReading(const QByteArray &bytes, qint64 version,
                           bool writtenDuringTheRead = false)
{
    HandoffReading reading;
    reading.state = HandoffReading::State::Read;
    reading.bytes = bytes;
    // The size follows the bytes, so a cut reading differs from the whole one in its stamp as well
    // as in its content.
    reading.opened.size = bytes.size();
    reading.opened.modifiedSeconds = version;
    // Equal stamps before and after mean that nothing wrote to the file during the read; the flag
    // below breaks exactly this equality.
    reading.after = reading.opened;
    if (writtenDuringTheRead)
        reading.after->modifiedSeconds = version + 1;
    return reading;
}

HandoffReading missingFile()
{
    HandoffReading reading;
    // Bytes and stamps keep their defaults, so two missing readings are equal and count as
    // agreeing.
    reading.state = HandoffReading::State::Missing;
    reading.error = QStringLiteral("No such file or directory");
    return reading;
}

const QByteArray kWhole("P000123,20240514,\xe5\xb1\xb1\xe7\x94\xb0 \xe8\x8a\xb1\xe5\xad\x90\r\n");
// The same record as far as the chart had written it: inside the last character, and at the
// end of the next to last.
const QByteArray
    kCutInsideACharacter("P000123,20240514,\xe5\xb1\xb1\xe7\x94\xb0 \xe8\x8a\xb1\xe5\xad");
// This ends after 山田 and is valid UTF-8, so it parses as a record with a shorter name. Decoding
// cannot reveal the cut; only a comparison with another reading can.
const QByteArray kCutAtACharacter("P000123,20240514,\xe5\xb1\xb1\xe7\x94\xb0");

struct SettleCase {
    const char *what;
    // The index starts at 0 and lets a case play out the file's changes in order, for instance cut
    // at 0 and whole from 1 on.
    std::function<HandoffReading(int index)> reading; // the file at the index-th reading
    std::optional<QString> name;                      // nullopt: reading fails
    // The count is exact, not a bound: it pins down when the reader stops, so a change to its
    // retry rule shows here even if the record stays right.
    int readings;                                     // how many were taken
    const char *reason = "";
};

void PrintTo(const SettleCase &c, std::ostream *os)
{
    *os << c.what;
}

class HandoffBeingWritten : public ::testing::TestWithParam<SettleCase> {};

TEST_P(HandoffBeingWritten, IsTakenFromTwoReadingsThatAgree)
{
    const SettleCase &c = GetParam();
    int readings = 0;
    int paused = 0;
    // The first callback hands out the next scripted reading and counts it; the second only adds
    // up the milliseconds asked for, so even the case that never settles runs at once.
    const HandoffSource source{[&] { return c.reading(readings++); },
                               [&](int msecs) { paused += msecs; }};
    const auto codec = TextCodec::forName(QStringLiteral("UTF-8"));
    const Result<HandoffRecord> record = readHandoffFile(source, *codec);

    EXPECT_EQ(readings, c.readings);
    // A file that never settles costs the start about a second, not more.
    EXPECT_LE(paused, 1000);
    if (!c.name) {
        // The streamed part is evaluated only when the expectation fails, that is when there is a
        // record to take the name from.
        EXPECT_FALSE(record) << record->patientName.toStdString();
        EXPECT_TRUE(reasonOf(record).contains(QString::fromUtf8(c.reason)))
            << reasonOf(record).toStdString();
        return;
    }
    ASSERT_TRUE(record) << reasonOf(record).toStdString();
    EXPECT_EQ(record->patientId, QStringLiteral("P000123"));
    EXPECT_EQ(record->patientName, *c.name);
}

// Reading ends once two readings in a row agree in bytes and stamps and give a record; otherwise
// it goes on up to the eighth. An idle file thus takes two. The same bytes with a new stamp do not
// agree: versions 1, 2, 2 take three. A file that stays missing is given up after two, but one
// that stays cut short uses all eight.
INSTANTIATE_TEST_SUITE_P(
    Readings, HandoffBeingWritten,
    ::testing::Values(
        SettleCase{"an idle file", [](int) { return fileReading(kWhole, 1); },
                   QStringLiteral("山田 花子"), 2},
        SettleCase{"caught with the name cut inside a character",
                   [](int i) {
                       return i == 0 ? fileReading(kCutInsideACharacter, 1)
                                     : fileReading(kWhole, 2);
                   },
                   QStringLiteral("山田 花子"), 3},
        // Whole characters, but not the whole name: only the next reading tells.
        SettleCase{"caught with the name cut at a character",
                   [](int i) {
                       return i == 0 ? fileReading(kCutAtACharacter, 1) : fileReading(kWhole, 2);
                   },
                   QStringLiteral("山田 花子"), 3},
        SettleCase{"caught before the name was written",
                   [](int i) {
                       // Readings 0 and 1 agree but hold no third field, so agreement alone does
                       // not end the loop; readings 2 and 3 agree and are whole, which makes four.
                       return i < 2 ? fileReading("P000123,20240514,", 1) : fileReading(kWhole, 2);
                   },
                   QStringLiteral("山田 花子"), 4},
        SettleCase{"written to while it was read",
                   [](int i) { return fileReading(kWhole, 1, i == 0); },
                   QStringLiteral("山田 花子"), 3},
        SettleCase{"rewritten with the same bytes between two readings",
                   [](int i) { return fileReading(kWhole, i == 0 ? 1 : 2); },
                   QStringLiteral("山田 花子"), 3},
        SettleCase{"made again after it was removed",
                   [](int i) { return i == 0 ? missingFile() : fileReading(kWhole, 2); },
                   QStringLiteral("山田 花子"), 3},
        SettleCase{"never settles",
                   [](int i) { return fileReading(i % 2 ? kCutAtACharacter : kWhole, i); },
                   std::nullopt, 8, "kept changing"},
        SettleCase{"missing", [](int) { return missingFile(); }, std::nullopt, 2, "No such file"},
        // A file cut short stays so while the bound lasts: the writer did not only pause.
        SettleCase{"a name cut inside a character that stays so",
                   [](int) { return fileReading(kCutInsideACharacter, 1); }, std::nullopt, 8,
                   "field 3"},
        SettleCase{"a file that ends before the name and stays so",
                   [](int) { return fileReading("P000123,20240514", 1); }, std::nullopt, 8,
                   "field 3"},
        SettleCase{"cut short for a while, then written whole",
                   [](int i) {
                       // Readings 0 to 4 are cut, 5 and 6 are whole and agree: seven in all, one
                       // below the bound.
                       return i < 5 ? fileReading(kCutInsideACharacter, 1) : fileReading(kWhole, 2);
                   },
                   QStringLiteral("山田 花子"), 7},
        SettleCase{"no regular file",
                   [](int) {
                       HandoffReading reading;
                       // Something that is no regular file is refused at the first reading,
                       // without a second one to confirm it.
                       reading.state = HandoffReading::State::NotRegular;
                       reading.error = QStringLiteral("not a regular file");
                       return reading;
                   },
                   std::nullopt, 1, "not a regular file"}));

// A real file that stays as it is: read twice, a short pause apart, and taken.
TEST(HandoffFile, AnIdleFileIsReadTwice)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("output.csv"), kWhole);
    HandoffReading first = readHandoffOnce(path);
    ASSERT_EQ(first.state, HandoffReading::State::Read);
    EXPECT_EQ(first.after, first.opened);
    // Equality covers the stamps as well as the bytes, so reading must not itself change anything
    // that is compared.
    EXPECT_EQ(readHandoffOnce(path), first);

    // Replaced by another file of the same bytes: another inode, so another reading.
    const QString next = folder.write(QStringLiteral("next.csv"), kWhole);
    // The system call replaces an existing file in one step, which QFile::rename refuses to do.
    // Both paths lie in the same folder, as a rename cannot cross file systems.
    ASSERT_EQ(::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()),
              0);
    // Bytes and size are the same as before, so the difference can only come from the rest of the
    // stamp.
    EXPECT_NE(readHandoffOnce(path), first);
}

} // namespace
