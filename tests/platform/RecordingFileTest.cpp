#include "platform/RecordingFile.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool sameFileSystem(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

/// Every file in the folder, hidden ones too.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

/// Where the recording goes: beside the capture file, or on another file system (a tmpfs).
enum class Target { SameFileSystem, OtherFileSystem };

class GstRecordingMove : public ::testing::TestWithParam<Target> {
protected:
    void SetUp() override
    {
        if (GetParam() == Target::OtherFileSystem) {
            other = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tavrelo-test-XXXXXX"));
            if (!other->isValid() || sameFileSystem(other->path(), source.path()))
                GTEST_SKIP() << "no tmpfs at /dev/shm beside the test folder";
            targetFolder = other->path();
        } else {
            targetFolder = target.path();
        }
        // A recording large enough to need more than one copy block.
        recording = QByteArray(3 * 1024 * 1024 + 17, 'v');
        capture = source.write(QStringLiteral("Tavrelo_temp.avi"), recording);
    }

    TempFolder source;
    TempFolder target;
    std::unique_ptr<QTemporaryDir> other;
    QString targetFolder;
    QByteArray recording;
    QString capture;
    QString error;
};

TEST_P(GstRecordingMove, MovesTheWholeFileAndRemovesTheCaptureFile)
{
    const QString to = targetFolder + QStringLiteral("/101530.avi");
    ASSERT_TRUE(RecordingFile::moveWithoutReplacing(capture, to, &error)) << error.toStdString();
    EXPECT_EQ(contents(to), recording);
    EXPECT_FALSE(QFile::exists(capture));
    EXPECT_EQ(filesIn(targetFolder), QStringList{"101530.avi"}); // no copy left under another name
}

TEST_P(GstRecordingMove, DiskFullDuringTheCopyLeavesNothingUnderAnyName)
{
    const QString to = targetFolder + QStringLiteral("/101530.avi");
    bool moved = true;
    {
        const FileSizeLimit diskFull(1024 * 1024);
        moved = RecordingFile::moveWithoutReplacing(capture, to, &error);
    }
    if (GetParam() == Target::SameFileSystem) {
        EXPECT_TRUE(moved) << "a rename writes no data"; // nothing to copy
        return;
    }
    EXPECT_FALSE(moved);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(filesIn(targetFolder).isEmpty()) << filesIn(targetFolder).join(' ').toStdString();
    EXPECT_EQ(contents(capture), recording);
}

TEST_P(GstRecordingMove, NeverReplacesAnExistingFile)
{
    const QString to = targetFolder + QStringLiteral("/101530.avi");
    QFile existing(to);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an earlier clip");
    existing.close();

    EXPECT_FALSE(RecordingFile::moveWithoutReplacing(capture, to, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contents(to), "an earlier clip");
    EXPECT_EQ(contents(capture), recording); // kept for another try
    EXPECT_EQ(filesIn(targetFolder), QStringList{"101530.avi"});
}

TEST_P(GstRecordingMove, MissingTargetFolderFailsAndKeepsTheRecording)
{
    const QString to = targetFolder + QStringLiteral("/gone/101530.avi");
    EXPECT_FALSE(RecordingFile::moveWithoutReplacing(capture, to, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contents(capture), recording);
}

INSTANTIATE_TEST_SUITE_P(Targets, GstRecordingMove,
                         ::testing::Values(Target::SameFileSystem, Target::OtherFileSystem),
                         [](const auto &info) {
                             return info.param == Target::SameFileSystem ? "SameFileSystem"
                                                                         : "OtherFileSystem";
                         });

TEST(GstRecordingFolder, MakesEveryMissingFolderPrivate)
{
    TempFolder base;
    QString error;
    const QString file = base.file(QStringLiteral("a/b/Tavrelo_temp.avi"));
    ASSERT_TRUE(RecordingFile::makeParentFolder(file, &error)) << error.toStdString();
    for (const QString &folder : {base.file("a"), base.file("a/b")}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
    }
    EXPECT_TRUE(RecordingFile::makeParentFolder(file, &error)); // already there
}

TEST(GstRecordingFolder, AFileInThePathFailsWithAReason)
{
    TempFolder base;
    const QString blocker = base.write(QStringLiteral("blocker"), "x");
    QString error;
    EXPECT_FALSE(RecordingFile::makeParentFolder(blocker + QStringLiteral("/a/x.avi"), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
