#include "support/Controls.h"
#include "support/MainWindowAccess.h"
#include "support/MainWindowFixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include <functional>
#include <sys/stat.h>

namespace {

// Whatever stands at the hand-off file's path that is no regular file takes the path of a
// missing one: the start-up neither blocks in it nor reads it, says so and ends.
struct NotAFileCase {
    const char *name;
    // The ASSERT macros used in these callbacks need a void return type, and a failing one leaves
    // only the callback, so the test body still goes on to start().
    std::function<void(const QString &path)> plant;
};

void PrintTo(const NotAFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class StartupWithHandoff : public MainWindowFixture,
                           public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(StartupWithHandoff, ThatIsNoRegularFileEndsAsWithoutOne)
{
    // mkfifo, mkdir and link all fail on a path that exists, so the regular file has to go first.
    removeHandoff();
    GetParam().plant(paths.handoffFile);

    start();

    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(fake.messages.shown()[0].text, "電子カルテとの連繋に必要な\r\n" + paths.handoffFile +
                                                 "がみつかりません。\r\n終了します。");
    EXPECT_EQ(process.exits, 1);
    // The profile is still written on the way out, here with the default quality.
    EXPECT_EQ(readProfile().value("jpeg_q"), "80");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StartupWithHandoff,
    ::testing::Values(NotAFileCase{"fifo",
                                   [](const QString &p) {
                                       ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600),
                                                 0);
                                   }},
                      NotAFileCase{"directory",
                                   [](const QString &p) { ASSERT_TRUE(QDir().mkdir(p)); }},
                      NotAFileCase{"link_to_dev_zero", [](const QString &p) {
                                       ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), p));
                                   }}));

class StartupWithProfile : public MainWindowFixture {};

TEST_F(StartupWithProfile, OverSixteenMebibytesIsNamedRunsOnTheDefaultsAndIsKept)
{
    QByteArray huge = "[Tavrelo]\r\njpeg_q=40\r\n" + QByteArray(16 * 1024 * 1024, ';');
    {
        QFile file(profilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(huge), huge.size());
    }

    Tavrelo_main &w = start();

    ASSERT_GE(fake.messages.shown().size(), 1);
    const QString text = fake.messages.shown()[0].text;
    EXPECT_TRUE(text.startsWith("設定ファイルを読めませんでした。\r\n" + profilePath() + "\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("16 MiB")) << text.toStdString();
    EXPECT_EQ(fake.messages.shown().size(), 1) << "the start-up went on normally";
    EXPECT_EQ(settingsOf(w).jpeg_q, "80");
    EXPECT_EQ(named<QLineEdit>(w, "Text3")->text(), "P000123");

    w.close();
    EXPECT_EQ(process.exits, 1);
    QFile file(profilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), huge.size());
    EXPECT_EQ(file.read(64), huge.left(64));
}

} // namespace
