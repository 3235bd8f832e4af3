/*
 * Puts something awkward at the path of a temporary folder, reads it through the same call as a
 * real file, and expects either a record or a failure whose reason names both the path and the
 * cause. Each case brings a function that creates the file, pipe, folder or link, so a single test
 * body serves them all. The table also fixes the limits on long input: an ID is taken whole or
 * refused, while a name is cut.
 */
#include "main_window/HandoffFile.h"
#include "platform/TextCodec.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

/// What the reader said of a failed reading; empty for a record.
QString reasonOf(const Result<HandoffRecord> &record)
{
    return record ? QString() : record.failure().reason;
}

// The assertions need a function that returns void, and a failed one leaves only this function:
// the test that called it goes on. The file is closed, and with that flushed, when it goes out of
// scope, so the reader finds all the bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// What may lie at the hand-off file's path when the chart system, a user or a broken disk got
// there first: a record, or a failure with its reason (the start-up's missing-file path), never
// a crash, a hang or a read of the whole of something endless.
struct HostileCase {
    const char *name;
    const char *codePage;
    // Called once with a path where nothing exists yet; whatever it creates there must lie in the
    // temporary folder or be a link from it.
    std::function<void(const QString &path)> plant;
    std::optional<QString> id; // nullopt: reading fails
    QString patientName = {};
    const char *reason = ""; // a part of the failure's reason
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostileHandoff : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileHandoff, GivesTheRecordOrFailsWithAReason)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("output.csv"));
    // This must come before the reading: until then the path is only a name.
    GetParam().plant(path);
    const auto codec = TextCodec::forName(QString::fromLatin1(GetParam().codePage));
    const Result<HandoffRecord> record = readHandoffFile(path, *codec);
    if (!GetParam().id) {
        // The ID is cut to 40 characters for the message because some cases hold IDs of hundreds
        // of thousands of bytes.
        EXPECT_FALSE(record) << record->patientId.left(40).toStdString();
        EXPECT_TRUE(reasonOf(record).contains(path)) << reasonOf(record).toStdString();
        EXPECT_TRUE(reasonOf(record).contains(QString::fromUtf8(GetParam().reason)))
            << reasonOf(record).toStdString();
        return;
    }
    ASSERT_TRUE(record) << reasonOf(record).toStdString();
    EXPECT_EQ(record->patientId, *GetParam().id);
    // The sizes are compared on their own so that a name cut at the wrong place shows as two
    // numbers, not only as two texts of thousands of characters.
    EXPECT_EQ(record->patientName.size(), GetParam().patientName.size());
    EXPECT_EQ(record->patientName, GetParam().patientName);
}

const QByteArray kTenMegabytes(10 * 1000 * 1000, 'x');

// An ID of 200,000 bytes is handed over whole and one of ten million fails, so the bound lies
// between them. A name is kept to its first 4,096 bytes and still gives a record. In CP932 the
// second byte of a character is 0x40 or higher, so a comma, quote or line end is never half of
// one: in "P\x81," the comma still ends the field, and the lone 0x81 is what fails. Bad bytes in
// the second field do not matter, as it is not decoded for these checks.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileHandoff,
    ::testing::Values(
        HostileCase{"empty",
                    "UTF-8",
                    [](const QString &p) { writeFile(p, ""); },
                    std::nullopt,
                    {},
                    "field 1"},
        // Control bytes, the old end-of-file mark and bytes no code page maps.
        HostileCase{"binary",
                    "CP932",
                    [](const QString &p) {
                        // The length is passed because the first byte is zero: built from the
                        // pointer alone, the array would be empty. The 120,000 bytes hold no
                        // comma, quote or line end and so form one field, and the reason expected
                        // is the missing second field, not the unmapped bytes of the first.
                        writeFile(p, QByteArray("\0\x01\xff\x80\x81\x1a", 6).repeated(20000));
                    },
                    std::nullopt,
                    {},
                    "field 2"},
        HostileCase{"huge_without_delimiters",
                    "UTF-8",
                    [](const QString &p) { writeFile(p, QByteArray(20 * 1000 * 1000, 'x')); },
                    std::nullopt,
                    {},
                    "run past"},
        HostileCase{"fifo",
                    "UTF-8",
                    [](const QString &p) {
                        // Opening a pipe for reading normally blocks until a writer comes, and
                        // none ever does here, so a reader that opened it like a file would hang
                        // the test.
                        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
                    },
                    std::nullopt,
                    {},
                    "not a regular file"},
        HostileCase{"directory",
                    "UTF-8",
                    [](const QString &p) { ASSERT_TRUE(QDir().mkdir(p)); },
                    std::nullopt,
                    {},
                    "not a regular file"},
        HostileCase{
            "link_to_dev_zero",
            "UTF-8",
            [](const QString &p) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p)); },
            std::nullopt,
            {},
            "not a regular file"},
        HostileCase{"link_to_a_record", "UTF-8",
                    [](const QString &p) {
                        writeFile(p + ".real", "P7,x,Name\r\n");
                        // The first argument is the target, the second the link. A link is not
                        // refused as such: this one leads to a regular file and is read, the one
                        // to a device is not.
                        ASSERT_TRUE(QFile::link(p + ".real", p));
                    },
                    QStringLiteral("P7"), QStringLiteral("Name")},
        // Bytes that are no character of the code page are never shown as an ID or a name.
        HostileCase{"invalid_code_page_bytes",
                    "CP932",
                    [](const QString &p) { writeFile(p, "P\x81,x,\xa0\xfd\xfe\xff\r\n"); },
                    std::nullopt,
                    {},
                    "field 1 holds bytes that are no CP932 text"},
        HostileCase{"name_cut_inside_a_character_cp932",
                    "CP932",
                    [](const QString &p) { writeFile(p, "P1,x,\x8e\x52\x93"); },
                    std::nullopt,
                    {},
                    "field 3 holds bytes that are no CP932 text"},
        HostileCase{"name_cut_inside_a_character_utf8",
                    "UTF-8",
                    [](const QString &p) { writeFile(p, "P1,x,\xe5\xb1\xb1\xe7\x94"); },
                    std::nullopt,
                    {},
                    "field 3 holds bytes that are no UTF-8 text"},
        HostileCase{"field_two_is_not_looked_at", "CP932",
                    [](const QString &p) { writeFile(p, "P1,\xa0\xfd,\x8e\x52\r\n"); },
                    QStringLiteral("P1"), QStringLiteral("山")},
        HostileCase{"unclosed_quote_in_the_name", "UTF-8",
                    [](const QString &p) { writeFile(p, "P1,x,\"Yamada, Hanako\r\n"); },
                    QStringLiteral("P1"), QStringLiteral("Yamada, Hanako\r\n")},
        HostileCase{"unclosed_quote_in_the_id",
                    "UTF-8",
                    [](const QString &p) { writeFile(p, "\"P1,x,Yamada\r\n"); },
                    std::nullopt,
                    {},
                    "field 1"},
        HostileCase{"ten_megabyte_name", "UTF-8",
                    [](const QString &p) { writeFile(p, "P1,x," + kTenMegabytes + "\r\n"); },
                    QStringLiteral("P1"), QString(4096, QLatin1Char('x'))},
        HostileCase{"ten_megabyte_name_cut_inside_a_character", "UTF-8",
                    [](const QString &p) {
                        // 4,096 bytes take 1,365 characters of three bytes and one byte more.
                        QByteArray name;
                        // This makes 3,000,000 bytes, far over the limit. The limit falls one byte
                        // into character 1,366, as 1,365 times 3 is 4,095; that byte is dropped
                        // without a failure, unlike a file that itself ends inside a character.
                        for (int i = 0; i < 1000 * 1000; ++i)
                            name += "\xe5\xb1\xb1";
                        writeFile(p, "P1,x," + name);
                    },
                    QStringLiteral("P1"), QString(1365, QChar(0x5c71))},
        HostileCase{
            "ten_megabyte_line_after_the_record", "UTF-8",
            [](const QString &p) { writeFile(p, "P1,x,Yamada\r\n" + kTenMegabytes + "\r\n"); },
            QStringLiteral("P1"), QStringLiteral("Yamada")},
        HostileCase{"ten_megabyte_id",
                    "UTF-8",
                    [](const QString &p) { writeFile(p, kTenMegabytes + ",x,Yamada\r\n"); },
                    std::nullopt,
                    {},
                    "run past"},
        // A long ID is handed over whole; the exit says when the chart page cannot take it.
        HostileCase{
            "long_id", "UTF-8",
            [](const QString &p) { writeFile(p, QByteArray(200 * 1000, '7') + ",x,Yamada\r\n"); },
            QString(200 * 1000, QLatin1Char('7')), QStringLiteral("Yamada")}));

} // namespace
