#include "platform/NewFile.h"
#include "support/FileSizeLimit.h"
#include "support/PlantedEntry.h"
#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <latch>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

/// A write's outcome as the cases name it; the failure's reason goes to `reason` when given.
enum class NewFileResult { Written, Exists, Failed };

NewFileResult writeOutcome(const QString &path, const void *data, std::size_t size,
                           QString *reason = nullptr, NewFileNaming naming = NewFileNaming::Unnamed)
{
    const Result<void, NewFileFailure> written = writeNewFile(path, data, size, naming);
    if (written)
        return NewFileResult::Written;
    if (reason)
        *reason = written.failure().reason;
    return written.failure().kind == NewFileFailure::Exists ? NewFileResult::Exists
                                                            : NewFileResult::Failed;
}

// An unreadable file gives the same empty array as an empty one, so callers compare with non-empty
// contents.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Whether anything at all stands under `path`, a link to nothing too.
bool anythingAt(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

/// Every entry of the folder, hidden ones too.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

constexpr std::array kEveryNaming = {NewFileNaming::Unnamed, NewFileNaming::NoReplaceRename,
                                     NewFileNaming::HardLink, NewFileNaming::Reservation};

std::string namingLabel(NewFileNaming naming)
{
    switch (naming) {
    case NewFileNaming::Unnamed:
        return "Unnamed";
    case NewFileNaming::NoReplaceRename:
        return "NoReplaceRename";
    case NewFileNaming::HardLink:
        return "HardLink";
    case NewFileNaming::Reservation:
        return "Reservation";
    }
    return "?";
}

TEST(NewFile, WritesTheBytesThenSyncsTheFileAndItsFolder)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("101530_00.jpg"));
    const QByteArray bytes(70000, '\x5a');
    const SyncRecorder syncs;
    QString reason = QStringLiteral("unchanged");
    EXPECT_EQ(writeOutcome(path, bytes.constData(), size_t(bytes.size()), &reason),
              NewFileResult::Written);
    EXPECT_EQ(contents(path), bytes);
    EXPECT_EQ(reason, "unchanged");
    const QString canonicalFolder = QDir(folder.path()).canonicalPath();
    EXPECT_EQ(syncs.dataSyncs(), QStringList{QFileInfo(path).canonicalFilePath()});
    EXPECT_EQ(syncs.fullSyncs(), QStringList{canonicalFolder});
}

/// Each way of naming a new file, on this machine's file system, which has them all.
class NewFileWay : public ::testing::TestWithParam<NewFileNaming> {};

// The name is not there while the bytes are being written and synced; afterwards it holds
// them all, and nothing else is left in the folder.
TEST_P(NewFileWay, NameAppearsOnlyOnceTheBytesAreOnTheDisk)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("101530_00.jpg"));
    const QByteArray bytes(70000, '\x5a');
    SyncRecorder syncs;
    int dataSyncs = 0;
    bool nameThereAtSync = false;
    syncs.afterDataSync([&] {
        ++dataSyncs;
        nameThereAtSync = nameThereAtSync || anythingAt(path);
    });
    QString reason;
    EXPECT_EQ(writeOutcome(path, bytes.constData(), size_t(bytes.size()), &reason, GetParam()),
              NewFileResult::Written)
        << reason.toStdString();
    EXPECT_GE(dataSyncs, 1);
    EXPECT_FALSE(nameThereAtSync);
    EXPECT_EQ(contents(path), bytes);
    EXPECT_EQ(entriesOf(folder.path()), QStringList{"101530_00.jpg"});
    EXPECT_TRUE(syncs.fullSyncs().contains(QDir(folder.path()).canonicalPath()));
}

// A kill while the bytes go out (the file-size limit's signal, which ends the process in the
// middle of a write) or just after they reached the disk leaves nothing under the name. Only a
// way that writes under a hidden name leaves that hidden file behind.
TEST_P(NewFileWay, AKillLeavesNothingUnderTheName)
{
    const struct {
        const char *name;
        bool midWrite;
    } cases[] = {{"killed in the middle of the write", true},
                 {"killed once the bytes were synced", false}};
    const QByteArray bytes(64 * 1024, '\x33');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const QString path = folder.file(QStringLiteral("101530_00.jpg"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            SyncRecorder syncs;
            if (c.midWrite) {
                rlimit small{};
                ::getrlimit(RLIMIT_FSIZE, &small);
                small.rlim_cur = 4096;
                ::setrlimit(RLIMIT_FSIZE, &small);
                ::signal(SIGXFSZ, SIG_DFL);
            } else {
                syncs.afterDataSync([] { ::raise(SIGKILL); });
            }
            writeOutcome(path, bytes.constData(), size_t(bytes.size()), nullptr, GetParam());
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed: " << status;
        EXPECT_EQ(WTERMSIG(status), c.midWrite ? SIGXFSZ : SIGKILL);
        EXPECT_FALSE(anythingAt(path)) << contents(path).size() << " bytes under the name";
        const QStringList left = entriesOf(folder.path());
        if (GetParam() == NewFileNaming::Unnamed) {
            EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        } else {
            for (const QString &name : left)
                EXPECT_TRUE(name.startsWith('.')) << name.toStdString();
        }
    }
}

// Another station takes the name while the bytes are being written: its file stays as it is,
// the writer says the name is taken and leaves nothing of its own behind.
TEST_P(NewFileWay, ANameTakenDuringTheWriteIsLeftToItsOwner)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("101530_00.jpg"));
    const QByteArray bytes(70000, '\x5a');
    SyncRecorder syncs;
    syncs.afterDataSync([&] {
        if (!anythingAt(path))
            folder.write(QStringLiteral("101530_00.jpg"), "the other station's still");
    });
    QString reason;
    EXPECT_EQ(writeOutcome(path, bytes.constData(), size_t(bytes.size()), &reason, GetParam()),
              NewFileResult::Exists);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(contents(path), "the other station's still");
    EXPECT_EQ(entriesOf(folder.path()), QStringList{"101530_00.jpg"});
}

// Whatever stands under the name, also a link to nowhere, a folder, a FIFO or a socket, is left
// as it is, and no file of the writer's is left beside it.
TEST_P(NewFileWay, NeverReplacesAnythingOfThatName)
{
    for (const PlantedEntry kind : kEveryPlantedEntry) {
        SCOPED_TRACE(plantedEntryLabel(kind));
        TempFolder folder;
        TempFolder elsewhere;
        const QString target = kind == PlantedEntry::LinkToNothing
                                   ? elsewhere.file(QStringLiteral("missing"))
                                   : elsewhere.write(QStringLiteral("chart.db"), "patient records");
        const QString path = folder.file(QStringLiteral("101530_00.jpg"));
        ASSERT_TRUE(plantEntry(kind, path, target, "the earlier still"));
        const QByteArray native = QFile::encodeName(path);
        struct stat before {};
        ASSERT_EQ(::lstat(native.constData(), &before), 0);

        QString reason;
        EXPECT_EQ(writeOutcome(path, "new", 3, &reason, GetParam()), NewFileResult::Exists);
        EXPECT_FALSE(reason.isEmpty());
        struct stat after {};
        ASSERT_EQ(::lstat(native.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        if (kind == PlantedEntry::File) {
            EXPECT_EQ(contents(path), "the earlier still");
        }
        EXPECT_EQ(anythingAt(target), kind != PlantedEntry::LinkToNothing);
        if (kind != PlantedEntry::LinkToNothing) {
            EXPECT_EQ(contents(target), "patient records");
        }
        EXPECT_EQ(entriesOf(folder.path()), QStringList{"101530_00.jpg"});
    }
}

TEST_P(NewFileWay, AFailureLeavesNoFileAndSaysWhy)
{
    TempFolder folder;
    folder.write(QStringLiteral("a-file"), "x");
    const QByteArray bytes(64 * 1024, '\x11');
    struct Case {
        const char *name;
        QString path;
        rlim_t sizeLimit; // 0: none
    };
    const Case cases[] = {
        {"folder gone", folder.file(QStringLiteral("gone/101530_00.jpg")), 0},
        {"folder is a file", folder.file(QStringLiteral("a-file/101530_00.jpg")), 0},
        // The disk fills up halfway: part of the file is on disk when write() fails.
        {"disk full halfway", folder.file(QStringLiteral("101530_01.jpg")), 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        NewFileResult result;
        if (c.sizeLimit) {
            const FileSizeLimit diskFull(c.sizeLimit);
            result =
                writeOutcome(c.path, bytes.constData(), size_t(bytes.size()), &reason, GetParam());
        } else {
            result =
                writeOutcome(c.path, bytes.constData(), size_t(bytes.size()), &reason, GetParam());
        }
        EXPECT_EQ(result, NewFileResult::Failed);
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(c.path));
    }
    EXPECT_EQ(entriesOf(folder.path()), QStringList{"a-file"});
}

// The still gets the mode any new file of the folder gets: read and write for all, less what
// the user's umask takes away.
TEST_P(NewFileWay, GetsTheModeOfANewFileUnderTheUmask)
{
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(0)}) {
        SCOPED_TRACE(mask);
        TempFolder folder;
        const QString path = folder.file(QStringLiteral("101530_00.jpg"));
        const mode_t previous = ::umask(mask);
        const NewFileResult result = writeOutcome(path, "x", 1, nullptr, GetParam());
        ::umask(previous);
        ASSERT_EQ(result, NewFileResult::Written);
        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
    }
}

INSTANTIATE_TEST_SUITE_P(Namings, NewFileWay, ::testing::ValuesIn(kEveryNaming),
                         [](const ::testing::TestParamInfo<NewFileNaming> &info) {
                             return namingLabel(info.param);
                         });

// Writers racing for one name, each in its own way, as stations writing into one folder do:
// exactly one gets it, and the file holds that one's bytes whole.
TEST(NewFile, OfWritersRacingForOneNameExactlyOneWins)
{
    constexpr int kRounds = 20;
    constexpr size_t kWriters = kEveryNaming.size();
    std::array<QByteArray, kWriters> bytes;
    for (size_t i = 0; i < kWriters; ++i)
        bytes[i] = QByteArray(48 * 1024 + int(i), char('a' + i));
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        TempFolder folder;
        const QString path = folder.file(QStringLiteral("101530_00.jpg"));
        std::array<NewFileResult, kWriters> results{};
        std::latch start(kWriters);
        std::vector<std::thread> writers;
        for (size_t i = 0; i < kWriters; ++i) {
            writers.emplace_back([&, i] {
                start.arrive_and_wait();
                results[i] = writeOutcome(path, bytes[i].constData(), size_t(bytes[i].size()),
                                          nullptr, kEveryNaming[i]);
            });
        }
        for (std::thread &writer : writers)
            writer.join();
        int winners = 0;
        for (size_t i = 0; i < kWriters; ++i) {
            if (results[i] == NewFileResult::Written) {
                ++winners;
                EXPECT_EQ(contents(path), bytes[i]) << namingLabel(kEveryNaming[i]);
            } else {
                EXPECT_EQ(results[i], NewFileResult::Exists) << namingLabel(kEveryNaming[i]);
            }
        }
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(entriesOf(folder.path()), QStringList{"101530_00.jpg"});
    }
}

} // namespace
