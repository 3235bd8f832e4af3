#include "platform/RecordingFile.h"
#include "support/FileSizeLimit.h"
#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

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

/// A movie reported saved survives a power cut: its data is on the disk before it gets its name
/// (the capture file itself, or the hidden copy beside the target), and the name after.
TEST_P(GstRecordingMove, SavedMovieIsOnTheDiskWithItsName)
{
    const QString to = targetFolder + QStringLiteral("/101530.avi");
    const QString capturePath = QFileInfo(capture).canonicalFilePath();
    const QString folderPath = QFileInfo(targetFolder).canonicalFilePath();
    const SyncRecorder syncs;
    ASSERT_TRUE(RecordingFile::moveWithoutReplacing(capture, to, &error)) << error.toStdString();
    const QStringList data = syncs.dataSyncs() + syncs.fullSyncs();
    if (GetParam() == Target::SameFileSystem) {
        EXPECT_TRUE(data.contains(capturePath)) << data.join(' ').toStdString();
    } else {
        EXPECT_TRUE(std::any_of(data.begin(), data.end(), [&](const QString &path) {
            return path.startsWith(folderPath + QStringLiteral("/.tavrelo-saving-"));
        })) << data.join(' ').toStdString();
    }
    EXPECT_TRUE(syncs.fullSyncs().contains(folderPath))
        << syncs.fullSyncs().join(' ').toStdString();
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

/// A folder that others may write into, or that is another user's: somebody else could swap the
/// capture file while a patient is recorded. Refused with a reason, and the folder's mode is left
/// as it was.
TEST(GstRecordingFolder, AFolderNotTheUsersAloneIsRefused)
{
    TempFolder base;
    const QString shared = base.file(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0770), 0);
    QString error;
    EXPECT_FALSE(RecordingFile::makeParentFolder(shared + QStringLiteral("/x.avi"), &error));
    EXPECT_TRUE(error.contains(shared)) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0770u);

    if (::geteuid() != 0)
        return; // handing a folder to another user needs root
    const QString foreign = base.file(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkdir(foreign));
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    error.clear();
    EXPECT_FALSE(RecordingFile::makeParentFolder(foreign + QStringLiteral("/x.avi"), &error));
    EXPECT_TRUE(error.contains(foreign)) << error.toStdString();
}

/// What may be planted at the capture file's name before a recording.
enum class Planted { LinkToFile, DanglingLink, Fifo };

class CaptureFilePlanted : public ::testing::TestWithParam<Planted> {};

/// The recording never writes through what was planted: a link's target keeps its bytes (or is
/// not created) and the capture file is a fresh, empty regular file; a FIFO neither blocks nor is
/// removed, and the recording is refused with a reason.
TEST_P(CaptureFilePlanted, IsNotWrittenThrough)
{
    TempFolder base;
    const QString capture = base.file(QStringLiteral("Tavrelo_temp.avi"));
    const QString target = base.file(QStringLiteral("chart.db"));
    const QByteArray capturePath = QFile::encodeName(capture);
    switch (GetParam()) {
    case Planted::LinkToFile:
        base.write(QStringLiteral("chart.db"), "records");
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), capturePath.constData()), 0);
        break;
    case Planted::DanglingLink:
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), capturePath.constData()), 0);
        break;
    case Planted::Fifo:
        ASSERT_EQ(::mkfifo(capturePath.constData(), 0600), 0);
        break;
    }
    QString error;
    const bool prepared = RecordingFile::prepareCaptureFile(capture, &error);
    if (GetParam() == Planted::Fifo) {
        EXPECT_FALSE(prepared);
        EXPECT_TRUE(error.contains(capture)) << error.toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(capturePath.constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        return;
    }
    ASSERT_TRUE(prepared) << error.toStdString();
    EXPECT_TRUE(RecordingFile::isRegularFile(capture));
    EXPECT_EQ(QFileInfo(capture).size(), 0);
    if (GetParam() == Planted::LinkToFile)
        EXPECT_EQ(contents(target), QByteArray("records"));
    else
        EXPECT_FALSE(QFileInfo::exists(target));
}

INSTANTIATE_TEST_SUITE_P(Entries, CaptureFilePlanted,
                         ::testing::Values(Planted::LinkToFile, Planted::DanglingLink,
                                           Planted::Fifo),
                         [](const auto &info) {
                             switch (info.param) {
                             case Planted::LinkToFile:
                                 return "LinkToFile";
                             case Planted::DanglingLink:
                                 return "DanglingLink";
                             case Planted::Fifo:
                                 break;
                             }
                             return "Fifo";
                         });

} // namespace
