#include "main_window/HandoffFile.h"
#include "platform/TextCodec.h"
#include "support/TempFolder.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <optional>

namespace {

QString handoffFixture(const char *name)
{
    return QStringLiteral(TAVRELO_TEST_DATA_DIR "/handoff/") + QLatin1String(name);
}

struct FixtureCase {
    const char *file;
    const char *codePage;
    std::optional<const char *> id; // nullopt: reading fails
    const char *name = "";
};

void PrintTo(const FixtureCase &c, std::ostream *os)
{
    *os << c.file;
}

class HandoffFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(HandoffFixture, GivesIdAndNameOrFails)
{
    const FixtureCase &c = GetParam();
    const auto codec = TextCodec::forName(QString::fromLatin1(c.codePage));
    QString error;
    const auto record = readHandoffFile(handoffFixture(c.file), *codec, &error);
    if (!c.id) {
        EXPECT_FALSE(record);
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    ASSERT_TRUE(record) << error.toStdString();
    EXPECT_EQ(record->patientId, QString::fromUtf8(*c.id));
    EXPECT_EQ(record->patientName, QString::fromUtf8(c.name));
}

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
    return decoder.decode(QByteArray(utf8));
}

struct FieldCase {
    const char *what;
    QByteArray bytes;
    std::optional<const char *> id; // nullopt: reading fails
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
    QString error;
    const auto record = parseHandoff(c.bytes, *codec, &error);
    if (!c.id) {
        EXPECT_FALSE(record);
        EXPECT_FALSE(error.isEmpty());
        return;
    }
    ASSERT_TRUE(record) << error.toStdString();
    EXPECT_EQ(record->patientId, fieldText(*c.id));
    EXPECT_EQ(record->second, fieldText(c.second));
    EXPECT_EQ(record->patientName, fieldText(c.name));
}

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

TEST(HandoffFile, WrongCodePageGarblesTheNameButDoesNotFail)
{
    const auto utf8 = TextCodec::forName(QStringLiteral("UTF-8"));
    const auto record = readHandoffFile(handoffFixture("cp932_three_fields.csv"), *utf8);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->patientId, QStringLiteral("P001"));
    EXPECT_TRUE(record->patientName.contains(QChar(0xfffd)));
}

TEST(HandoffFile, ByteOrderMarkIsSkippedWhateverTheCodePage)
{
    const auto cp932 = TextCodec::forName(QStringLiteral("CP932"));
    const auto record = readHandoffFile(handoffFixture("utf8_bom.csv"), *cp932);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->patientId, QStringLiteral("P001"));
}

TEST(HandoffFile, MissingFileFailsWithAReason)
{
    TempFolder folder;
    const auto codec = TextCodec::forName(QStringLiteral("UTF-8"));
    const QString path = folder.file(QStringLiteral("output.csv"));
    QString error;
    EXPECT_FALSE(readHandoffFile(path, *codec, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_FALSE(readHandoffFile(path, *codec)) << "the reason is optional";

    EXPECT_FALSE(readHandoffFile(folder.path(), *codec, &error)) << "a folder is no file";
}

TEST(HandoffFile, ShortFileFailsWithAReason)
{
    TempFolder folder;
    const auto codec = TextCodec::forName(QStringLiteral("CP932"));
    const QString path = folder.write(QStringLiteral("output.csv"), "P1,x\r\n");
    QString error;
    EXPECT_FALSE(readHandoffFile(path, *codec, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("field 3"))) << error.toStdString();
}

} // namespace
