#include "platform/RecordingFile.h"
#include "support/FileSizeLimit.h"
#include "support/KillWhenCreated.h"
#include "support/NoAtomicNaming.h"
#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

/// The steps as the cases ask them: whether they did it, the reason in `error`, and for a move
/// whether the name was taken.
bool moveSaying(const QString &from, const QString &to, QString *error, bool *nameTaken = nullptr)
{
    const Result<void, RecordingFile::MoveFailure> moved =
        RecordingFile::moveWithoutReplacing(from, to);
    if (nameTaken)
        *nameTaken = !moved && moved.failure().kind == RecordingFile::MoveFailure::NameTaken;
    if (!moved)
        *error = moved.failure().reason;
    return moved.ok();
}

bool makeFolderSaying(const QString &filePath, QString *error)
{
    const Result<> made = RecordingFile::makeParentFolder(filePath);
    if (!made)
        *error = made.failure().reason;
    return made.ok();
}

bool openSaying(const QString &path, QString *error)
{
    const Result<RecordingFile::OpenFile> opened = RecordingFile::openCaptureFile(path);
    if (!opened)
        *error = opened.failure().reason;
    return opened.ok() && opened->isOpen();
}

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

/// What others see of a file: its mode, its group and its access list.
struct Look {
    mode_t mode = 0;
    gid_t group = 0;
    QByteArray accessList;
    bool operator==(const Look &) const = default;
};

void PrintTo(const Look &look, std::ostream *os)
{
    *os << std::oct << look.mode << std::dec << " group " << look.group << " list "
        << look.accessList.toHex().toStdString();
}

Look lookOf(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return {};
    Look look{st.st_mode & 07777, st.st_gid, {}};
    char list[512];
    const ssize_t size =
        ::lgetxattr(name.constData(), "system.posix_acl_access", list, sizeof list);
    if (size > 0)
        look.accessList = QByteArray(list, size);
    return look;
}

/// The look of a file created in `folder` right now, as a still is created.
Look lookOfNewFile(const QString &folder)
{
    const QString path = folder + QStringLiteral("/reference");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0)
        return {};
    ::close(fd);
    const Look look = lookOf(path);
    QFile::remove(path);
    return look;
}

/// Gives `folder` a default access list that lets the group nogroup read and write, as an
/// administrator would share a save folder; false where the file system keeps no lists.
bool giveDefaultList(const QString &folder)
{
    struct Entry {
        quint16 tag;
        quint16 perm;
        quint32 id;
    };
    const quint32 none = 0xffffffffu;
    // user::rw- group::r-- group:nogroup:rw- mask::rw- other::---
    const Entry entries[] = {
        {0x01, 6, none}, {0x04, 4, none}, {0x08, 6, 65534}, {0x10, 6, none}, {0x20, 0, none}};
    QByteArray list;
    const quint32 version = 2;
    list.append(reinterpret_cast<const char *>(&version), sizeof version);
    for (const Entry &e : entries) {
        list.append(reinterpret_cast<const char *>(&e.tag), 2);
        list.append(reinterpret_cast<const char *>(&e.perm), 2);
        list.append(reinterpret_cast<const char *>(&e.id), 4);
    }
    return ::setxattr(QFile::encodeName(folder).constData(), "system.posix_acl_default",
                      list.constData(), size_t(list.size()), 0) == 0;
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
    ASSERT_TRUE(moveSaying(capture, to, &error)) << error.toStdString();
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
    ASSERT_TRUE(moveSaying(capture, to, &error)) << error.toStdString();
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
        moved = moveSaying(capture, to, &error);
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

    EXPECT_FALSE(moveSaying(capture, to, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contents(to), "an earlier clip");
    EXPECT_EQ(contents(capture), recording); // kept for another try
    EXPECT_EQ(filesIn(targetFolder), QStringList{"101530.avi"});
}

TEST_P(GstRecordingMove, MissingTargetFolderFailsAndKeepsTheRecording)
{
    const QString to = targetFolder + QStringLiteral("/gone/101530.avi");
    EXPECT_FALSE(moveSaying(capture, to, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(contents(capture), recording);
}

/// A saved movie looks like any file newly made in the save folder, as a still does: other staff
/// and the chart system may read it as the folder's rules say, not as the private capture file.
TEST_P(GstRecordingMove, MovieLooksLikeAnyNewFileInTheFolder)
{
    struct Case {
        const char *label;
        mode_t umask;
        bool setgidOfAnotherGroup;
        bool defaultList;
        mode_t plainMode; // what a new file's mode must be; 0: not checked
    };
    const Case cases[] = {
        {"umask 022", 022, false, false, 0644},
        {"umask 002", 002, false, false, 0664},
        {"umask 077", 077, false, false, 0600},
        {"setgid folder of another group", 022, true, false, 0644},
        {"default access list", 077, false, true, 0},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = targetFolder + QStringLiteral("/%1").arg(++number);
        ASSERT_TRUE(QDir().mkdir(folder));
        const QByteArray folderName = QFile::encodeName(folder);
        if (c.setgidOfAnotherGroup && (::chown(folderName.constData(), uid_t(-1), 65534) != 0 ||
                                       ::chmod(folderName.constData(), 02775) != 0))
            continue; // handing a folder to another group needs root
        if (c.defaultList && !giveDefaultList(folder))
            continue;
        // The capture file is private, as the recording makes it.
        const QString file = source.write(QStringLiteral("Tavrelo_temp.avi"), recording);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        const QString to = folder + QStringLiteral("/101530.avi");

        const mode_t before = ::umask(c.umask);
        const Look expected = lookOfNewFile(folder);
        const bool moved = moveSaying(file, to, &error);
        ::umask(before);

        ASSERT_TRUE(moved) << error.toStdString();
        if (c.plainMode) {
            EXPECT_EQ(expected.mode, c.plainMode);
        }
        EXPECT_EQ(lookOf(to), expected);
        EXPECT_EQ(contents(to), recording);
        EXPECT_EQ(filesIn(folder), QStringList{"101530.avi"});
    }
}

/// Whatever has the name already, a link to nothing too, is never replaced nor followed: the
/// save says the name is taken, so that the caller moves on to the next name, and the recording
/// stays in the capture file.
TEST_P(GstRecordingMove, AnythingAtTheNameTakesIt)
{
    TempFolder elsewhere;
    const QString chart = elsewhere.write(QStringLiteral("chart.db"), "records");
    struct Case {
        const char *label;
        std::function<bool(const QString &to)> plant;
        bool taken;
    };
    const Case cases[] = {
        {"an earlier clip",
         [](const QString &to) {
             QFile file(to);
             return file.open(QIODevice::WriteOnly) && file.write("an earlier clip") > 0;
         },
         true},
        {"a link to nothing",
         [&](const QString &to) { return QFile::link(elsewhere.file("gone"), to); }, true},
        {"a link to a file", [&](const QString &to) { return QFile::link(chart, to); }, true},
        {"a folder", [](const QString &to) { return QDir().mkdir(to); }, true},
        {"nothing, but no folder either",
         [](const QString &to) { return QDir(QFileInfo(to).path()).removeRecursively(); }, false},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = targetFolder + QStringLiteral("/%1").arg(++number);
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString to = folder + QStringLiteral("/101530.avi");
        ASSERT_TRUE(c.plant(to));
        const QFileInfo planted(to);
        const bool wasLink = planted.isSymLink();

        bool nameTaken = !c.taken;
        EXPECT_FALSE(moveSaying(capture, to, &error, &nameTaken));
        EXPECT_EQ(nameTaken, c.taken);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(contents(capture), recording);
        EXPECT_EQ(QFileInfo(to).isSymLink(), wasLink);
        EXPECT_FALSE(QFileInfo::exists(elsewhere.file("gone")));
        EXPECT_EQ(contents(chart), "records");
        if (c.taken) {
            const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                            QDir::System | QDir::NoDotAndDotDot);
            EXPECT_EQ(left, QStringList{"101530.avi"});
        }
    }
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
    ASSERT_TRUE(makeFolderSaying(file, &error)) << error.toStdString();
    for (const QString &folder : {base.file("a"), base.file("a/b")}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
    }
    EXPECT_TRUE(makeFolderSaying(file, &error)); // already there
}

TEST(GstRecordingFolder, AFileInThePathFailsWithAReason)
{
    TempFolder base;
    const QString blocker = base.write(QStringLiteral("blocker"), "x");
    QString error;
    EXPECT_FALSE(makeFolderSaying(blocker + QStringLiteral("/a/x.avi"), &error));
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
    EXPECT_FALSE(makeFolderSaying(shared + QStringLiteral("/x.avi"), &error));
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
    EXPECT_FALSE(makeFolderSaying(foreign + QStringLiteral("/x.avi"), &error));
    EXPECT_TRUE(error.contains(foreign)) << error.toStdString();
}

/// What may be planted at the capture file's name before a recording.
enum class Planted { LinkToFile, DanglingLink, Fifo, SecondName };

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
    case Planted::SecondName:
        base.write(QStringLiteral("chart.db"), "records");
        ASSERT_EQ(::link(QFile::encodeName(target).constData(), capturePath.constData()), 0);
        break;
    }
    QString error;
    const bool prepared = openSaying(capture, &error);
    if (GetParam() == Planted::Fifo) {
        EXPECT_FALSE(prepared);
        EXPECT_TRUE(error.contains(capture)) << error.toStdString();
        struct stat st {};
        ASSERT_EQ(::lstat(capturePath.constData(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        return;
    }
    if (GetParam() == Planted::SecondName) {
        // A recording would empty and fill the file of the other name.
        EXPECT_FALSE(prepared);
        EXPECT_TRUE(error.contains(capture)) << error.toStdString();
        EXPECT_EQ(contents(target), QByteArray("records"));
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
                                           Planted::Fifo, Planted::SecondName),
                         [](const auto &info) {
                             switch (info.param) {
                             case Planted::LinkToFile:
                                 return "LinkToFile";
                             case Planted::DanglingLink:
                                 return "DanglingLink";
                             case Planted::SecondName:
                                 return "SecondName";
                             case Planted::Fifo:
                                 break;
                             }
                             return "Fifo";
                         });

/// Finds the folders of the parent test in the child process, which runs the test body again.
QStringList sharedFolders(const char *variable, int count)
{
    const QByteArray inherited = qgetenv(variable);
    if (!inherited.isEmpty())
        return QString::fromLocal8Bit(inherited).split(QLatin1Char('|'));
    return QStringList(count, QString());
}

/// The name the next start gives a whole copy meant for `meantFor`: that name, then _01, _02.
std::optional<QString> nextName(const QString &folder, const QString &meantFor,
                                const QString &taken)
{
    const QString base = meantFor.left(6);
    int counter = 0;
    if (!taken.isEmpty()) {
        const QString name = QFileInfo(taken).completeBaseName();
        counter = name.size() > 7 ? name.mid(7).toInt() + 1 : 1;
    }
    if (counter > 99)
        return std::nullopt;
    return folder + QLatin1Char('/') + base +
           (counter ? QStringLiteral("_%1").arg(counter, 2, 10, QLatin1Char('0')) : QString()) +
           QStringLiteral(".avi");
}

/// A save across file systems cut short, as a kill or a power cut would: on a share that offers
/// no atomic naming too. The movie's name never appears before its bytes are whole; what is
/// left is hidden, and the next start clears it away (the recording is still in the capture
/// file).
class InterruptedCopy : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(InterruptedCopy, LeavesNoNameAndTheNextStartClearsUp)
{
    const bool atomicNaming = GetParam();
    QTemporaryDir ownSource;
    QTemporaryDir ownTarget(QStringLiteral("/dev/shm/tavrelo-test-XXXXXX"));
    QStringList folders = sharedFolders("TAVRELO_TEST_COPY_DIRS", 2);
    if (folders.first().isEmpty())
        folders = {ownSource.path(), ownTarget.path()};
    if (!ownTarget.isValid() || sameFileSystem(folders[0], folders[1]))
        GTEST_SKIP() << "no tmpfs at /dev/shm beside the test folder";
    qputenv("TAVRELO_TEST_COPY_DIRS", QFile::encodeName(folders.join(QLatin1Char('|'))));
    const QString capture = folders[0] + QStringLiteral("/Tavrelo_temp.avi");
    const QString to = folders[1] + QStringLiteral("/101530.avi");
    const QByteArray recording(2 * 1024 * 1024 + 5, 'r');
    {
        QFile file(capture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(recording);
    }

    EXPECT_EXIT(
        {
            std::unique_ptr<NoAtomicNaming> share;
            if (!atomicNaming)
                share = std::make_unique<NoAtomicNaming>();
            // Killed when the movie's name is made before its bytes, or once the copy's bytes
            // are written and not yet on the disk.
            const KillWhenCreated killAtTheName("/101530.avi");
            SyncRecorder syncs;
            syncs.killAtFileSync(QStringLiteral("/.tavrelo-saving-101530.avi"));
            QString error;
            moveSaying(capture, to, &error);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    qunsetenv("TAVRELO_TEST_COPY_DIRS");

    EXPECT_FALSE(QFileInfo::exists(to));
    EXPECT_EQ(contents(capture), recording);
    const QStringList left = filesIn(folders[1]);
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_TRUE(RecordingFile::isSaveLeftover(left.first())) << left.first().toStdString();

    const QStringList named = RecordingFile::finishInterruptedSaves(
        folders[1], [&](const QString &meantFor, const QString &taken) {
            return nextName(folders[1], meantFor, taken);
        });
    EXPECT_TRUE(named.isEmpty());
    EXPECT_TRUE(filesIn(folders[1]).isEmpty()) << filesIn(folders[1]).join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Namings, InterruptedCopy, ::testing::Bool(), [](const auto &info) {
    return info.param ? "AtomicNaming" : "ShareWithoutAtomicNaming";
});

/// On a share without a no-replace rename (with hard links, or without them too) a save still
/// never replaces a file, and the movie's name appears with the whole movie.
class ShareWithoutAtomicNaming : public ::testing::TestWithParam<bool> {};

TEST_P(ShareWithoutAtomicNaming, SavesWholeUnderAFreeNameOnly)
{
    TempFolder source;
    TempFolder target;
    const QByteArray recording(1024 * 1024 + 3, 'v');
    const QString capture = source.write(QStringLiteral("Tavrelo_temp.avi"), recording);
    const QString taken = target.write(QStringLiteral("101530.avi"), "an earlier clip");
    const QString free = target.file(QStringLiteral("101530_01.avi"));
    const NoAtomicNaming share(GetParam());
    QString error;
    bool nameTaken = false;
    EXPECT_FALSE(moveSaying(capture, taken, &error, &nameTaken));
    EXPECT_TRUE(nameTaken);
    EXPECT_EQ(contents(taken), "an earlier clip");
    ASSERT_TRUE(moveSaying(capture, free, &error)) << error.toStdString();
    EXPECT_EQ(contents(free), recording);
    EXPECT_FALSE(QFileInfo::exists(capture));
    EXPECT_EQ(filesIn(target.path()), (QStringList{"101530.avi", "101530_01.avi"}));
}

INSTANTIATE_TEST_SUITE_P(Shares, ShareWithoutAtomicNaming, ::testing::Bool(), [](const auto &info) {
    return info.param ? "WithHardLinks" : "WithoutHardLinks";
});

/// What saves cut short left in a save folder: the next start names a copy that was whole
/// (under the next free name when its own is taken), removes a partial one, and leaves alone
/// what a save running now (of another station on the same folder) is still doing.
TEST(InterruptedSaves, WholeCopiesGetAFreeNameAndPartialOnesGo)
{
    TempFolder folder;
    folder.write(QStringLiteral("101530.avi"), "an earlier clip");
    const QByteArray movie(5000, 'm');
    folder.write(QStringLiteral(".tavrelo-saved-101530.avi-abcdefgh"), movie);
    folder.write(QStringLiteral(".tavrelo-saved-101531.avi-ijklmnop"), "second movie");
    folder.write(QStringLiteral(".tavrelo-saving-101532.avi-qrstuvwx"), "part of a movie");
    folder.write(QStringLiteral(".tavrelo-mode-yzABCDEF"), "");
    // An older station's copy tells neither its name nor whether it is whole: it stays.
    const QString older = QStringLiteral(".tavrelo-saving-a1B2c3");
    folder.write(older, "a movie, whole or not");
    const QStringList running{QStringLiteral(".tavrelo-saving-101533.avi-GHIJKLMN"),
                              QStringLiteral(".tavrelo-saved-101534.avi-OPQRSTUV")};
    std::vector<int> locks;
    for (const QString &name : running) {
        folder.write(name, "being saved");
        locks.push_back(::open(QFile::encodeName(folder.file(name)).constData(), O_RDONLY));
        ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
    }

    const QStringList named = RecordingFile::finishInterruptedSaves(
        folder.path(), [&](const QString &meantFor, const QString &taken) {
            return nextName(folder.path(), meantFor, taken);
        });
    for (int fd : locks)
        ::close(fd);

    EXPECT_EQ(named, (QStringList{folder.file("101530_01.avi"), folder.file("101531.avi")}));
    EXPECT_EQ(contents(folder.file("101530.avi")), "an earlier clip");
    EXPECT_EQ(contents(folder.file("101530_01.avi")), movie);
    EXPECT_EQ(contents(folder.file("101531.avi")), "second movie");
    QStringList expected{running[0],   running[1],      older,
                         "101530.avi", "101530_01.avi", "101531.avi"};
    QStringList left = filesIn(folder.path());
    expected.sort();
    left.sort();
    EXPECT_EQ(left, expected);
}

/// A copy is told as named only once its name is on the disk: when the folder's sync fails,
/// it stays a leftover under its hidden name, and a later start names it.
TEST(InterruptedSaves, CopyWhoseNameCannotBeSyncedStaysALeftover)
{
    TempFolder folder;
    const QString leftover = QStringLiteral(".tavrelo-saved-101530.avi-abcdefgh");
    folder.write(leftover, "a whole movie");
    const auto finish = [&] {
        return RecordingFile::finishInterruptedSaves(
            folder.path(), [&](const QString &meantFor, const QString &taken) {
                return nextName(folder.path(), meantFor, taken);
            });
    };
    {
        SyncRecorder syncs;
        syncs.failFolderSyncs(EIO);
        EXPECT_TRUE(finish().isEmpty());
    }
    EXPECT_EQ(filesIn(folder.path()), QStringList{leftover});

    EXPECT_EQ(finish(), QStringList{folder.file("101530.avi")});
    EXPECT_EQ(contents(folder.file("101530.avi")), "a whole movie");
    EXPECT_EQ(filesIn(folder.path()), QStringList{"101530.avi"});
}

} // namespace
