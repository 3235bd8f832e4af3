/*
 * Checks how CaptureConfig reads and writes capture.ini in a folder that other users may share.
 * Each test puts something at that path in a temporary folder, then uses the getters and setters
 * and looks at what is left on disk. Covered are things that are not regular files, older file
 * contents, the mode of a newly written file and a link owned by another user.
 */
#include "engine/CaptureConfig.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so comparing the result with non-empty content
    // also fails when the file is gone.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What stands at capture.ini is read only when it is a regular file, without ever blocking,
// and never replaced when it is something else.
struct NotAFileCase {
    const char *name;
    std::function<void(const QString &)> make;
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const NotAFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class CaptureConfigAtOther : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(CaptureConfigAtOther, ReadsAsMissingAtOnceAndIsLeftAlone)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("capture.ini"));
    GetParam().make(path);
    const QFileInfo before(path);
    CaptureConfig config(folder.path());
    EXPECT_EQ(config.source(), QString());
    EXPECT_EQ(config.quality(), CaptureConfig::kDefaultQuality);
    EXPECT_TRUE(config.passThrough());
    EXPECT_FALSE(config.setSource(QStringLiteral("test")));
    const QFileInfo after(path);
    EXPECT_EQ(after.isSymLink(), before.isSymLink());
    EXPECT_EQ(after.isDir(), before.isDir());
    // The check that catches a fifo replaced by a plain file: the two comparisons above would see
    // false both before and after.
    EXPECT_FALSE(after.isFile() && !after.isSymLink());
}

// Each kind is a trap of its own for a plain read: opening a fifo waits for a writer, and
// /dev/zero never comes to an end.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CaptureConfigAtOther,
    ::testing::Values(
        NotAFileCase{"Fifo",
                     [](const QString &p) {
                         ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
                     }},
        NotAFileCase{"LinkToADevice",
                     [](const QString &p) {
                         ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(p).constData()), 0);
                     }},
        NotAFileCase{"Folder",
                     [](const QString &p) {
                         ASSERT_EQ(::mkdir(QFile::encodeName(p).constData(), 0700), 0);
                     }}),
    [](const auto &info) { return std::string(info.param.name); });

// Files written by earlier versions of the station, and by hand, read as they always did.
TEST(CaptureConfig, ReadsTheFilesOfEarlierStations)
{
    TempFolder folder;
    folder.write(QStringLiteral("capture.ini"),
                 "[capture]\nsource=\"v4l2:/dev/video2\"\nquality=42\ncompression=jpeg\n");
    CaptureConfig config(folder.path());
    EXPECT_EQ(config.source(), QStringLiteral("v4l2:/dev/video2"));
    EXPECT_EQ(config.quality(), 42);
    EXPECT_FALSE(config.passThrough());

    // The same object must see the new file. Quality is absent now, so it goes back to the default
    // and does not stay at 42.
    folder.write(QStringLiteral("capture.ini"), "[capture]\r\nsource=test\r\n");
    EXPECT_EQ(config.source(), QStringLiteral("test"));
    EXPECT_EQ(config.quality(), CaptureConfig::kDefaultQuality);
}

TEST(CaptureConfig, KeepsTheOtherChoicesAndTheGroupsModeInASharedFolder)
{
    TempFolder folder;
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 02775), 0);
    // This mask strips the group's bits from new files, so 0660 can only come from a mode set
    // explicitly. The mask belongs to the whole process, which is why it is put back before any
    // ASSERT could leave the test.
    const mode_t oldMask = ::umask(077);
    CaptureConfig config(folder.path());
    const bool written = config.setSource(QStringLiteral("test-camera")) && config.setQuality(55) &&
                         config.setPassThrough(false);
    ::umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(config.source(), QStringLiteral("test-camera"));
    EXPECT_EQ(config.quality(), 55);
    EXPECT_FALSE(config.passThrough());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(config.path()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, mode_t(0660));
}

TEST(CaptureConfig, NeverWritesThroughAnotherUsersLink)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a link another owner needs root";
    TempFolder folder;
    TempFolder elsewhere;
    // The target holds a valid setting, so following the link would show up as source "x".
    const QString target = elsewhere.write(QStringLiteral("private.txt"), "[capture]\nsource=x\n");
    const QString path = folder.file(QStringLiteral("capture.ini"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
              0);
    // lchown changes the link itself and not its target; the -1 leaves the group as it is.
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, -1), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 02775), 0);
    CaptureConfig config(folder.path());
    EXPECT_EQ(config.source(), QString());
    EXPECT_FALSE(config.setSource(QStringLiteral("test")));
    EXPECT_EQ(readBytes(target), "[capture]\nsource=x\n");
    EXPECT_TRUE(QFileInfo(path).isSymLink());
}

} // namespace
