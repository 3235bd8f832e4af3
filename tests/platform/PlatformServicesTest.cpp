#include "platform/BuildPaths.h"
#include "platform/FileSystem.h"
#include "platform/InstanceGuard.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// The child process that holds the guard is this test binary again, running only the
// disabled helper test below: a fresh process, as a second start of the program would be.
constexpr const char *kGuardNameVariable = "TAVRELO_TEST_GUARD_NAME";

QString uniqueGuardName()
{
    return QStringLiteral("tavrelo-test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::global()->generate());
}

std::unique_ptr<QProcess> startGuardHolder(const QString &guardName)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kGuardNameVariable), guardName);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_also_run_disabled_tests"),
                    QStringLiteral("--gtest_filter=InstanceGuardHelper.DISABLED_HoldsTheGuard")});
    return process;
}

// Reads the child's report line: "GUARD:held" once it owns the guard.
QByteArray readReport(QProcess &process)
{
    QByteArray output;
    while (!output.contains("GUARD:") && process.state() == QProcess::Running &&
           process.waitForReadyRead(30000))
        output += process.readAllStandardOutput();
    return output;
}

TEST(InstanceGuardHelper, DISABLED_HoldsTheGuard)
{
    const QString name = qEnvironmentVariable(kGuardNameVariable);
    ASSERT_FALSE(name.isEmpty());
    LockFileInstanceGuard guard(name);
    std::printf("%s\n", guard.anotherInstanceRunning() ? "GUARD:other" : "GUARD:held");
    std::fflush(stdout);
    // Stay alive until the test kills this process; give up after a minute in any case.
    for (int i = 0; i < 600; ++i)
        QThread::msleep(100);
}

TEST(LockFileInstanceGuard, SecondInstanceSeesTheFirstAndTakesOverAfterAKill)
{
    const QString name = uniqueGuardName();
    auto holder = startGuardHolder(name);
    ASSERT_TRUE(holder->waitForStarted());
    ASSERT_TRUE(readReport(*holder).contains("GUARD:held"));

    {
        LockFileInstanceGuard second(name);
        EXPECT_TRUE(second.anotherInstanceRunning());
        EXPECT_TRUE(second.anotherInstanceRunning()) << "the answer stays the same";
    }

    // A station that crashed or was switched off leaves its lock behind.
    holder->kill(); // SIGKILL: no clean-up runs in the child
    ASSERT_TRUE(holder->waitForFinished());

    LockFileInstanceGuard third(name);
    EXPECT_FALSE(third.anotherInstanceRunning());

    // The process that took the lock over now holds it against the next one.
    LockFileInstanceGuard fourth(name);
    EXPECT_TRUE(fourth.anotherInstanceRunning());
}

TEST(LockFileInstanceGuard, ReleaseFreesOnlyALockThisProcessHolds)
{
    const QString name = uniqueGuardName();
    const QString lockFile =
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + '/' + name + ".lock";
    LockFileInstanceGuard first(name);
    ASSERT_FALSE(first.anotherInstanceRunning());

    // A refused second start ends through the same exit: the first instance keeps its lock.
    {
        LockFileInstanceGuard second(name);
        ASSERT_TRUE(second.anotherInstanceRunning());
        second.release();
    }
    EXPECT_TRUE(QFileInfo::exists(lockFile));
    EXPECT_TRUE(LockFileInstanceGuard(name).anotherInstanceRunning());

    // The first instance ending leaves nothing behind for the next start to take over.
    first.release();
    EXPECT_FALSE(QFileInfo::exists(lockFile));
    LockFileInstanceGuard next(name);
    EXPECT_FALSE(next.anotherInstanceRunning());
}

TEST(LockFileInstanceGuard, FirstInstanceRunsAlone)
{
    LockFileInstanceGuard guard(uniqueGuardName());
    EXPECT_FALSE(guard.anotherInstanceRunning());
}

class LocalFileSystemTest : public ::testing::Test {
protected:
    TempFolder folder{{QStringLiteral("file.txt")}};
    LocalFileSystem fs;
};

TEST_F(LocalFileSystemTest, TellsFoldersFromFiles)
{
    EXPECT_TRUE(fs.folderExists(folder.path()));
    EXPECT_FALSE(fs.folderExists(folder.file(QStringLiteral("file.txt"))));
    EXPECT_FALSE(fs.folderExists(folder.file(QStringLiteral("missing"))));
    EXPECT_FALSE(fs.folderExists(QString()));
    // A link counts as what it points to.
    ASSERT_TRUE(QFile::link(folder.path(), folder.file(QStringLiteral("to-folder"))));
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("file.txt")),
                            folder.file(QStringLiteral("to-file"))));
    EXPECT_TRUE(fs.folderExists(folder.file(QStringLiteral("to-folder"))));
    EXPECT_FALSE(fs.folderExists(folder.file(QStringLiteral("to-file"))));

    EXPECT_TRUE(fs.fileExists(folder.file(QStringLiteral("file.txt"))));
    EXPECT_FALSE(fs.fileExists(folder.path()));
    EXPECT_FALSE(fs.fileExists(folder.file(QStringLiteral("missing"))));
    EXPECT_FALSE(fs.fileExists(QString()));
}

// A file exists when anything but a folder stands under its name; a link counts as what it
// points to. A capture's name is taken by anything at all under it: a folder, which an exclusive
// create fails on as it fails on a file, and a link to nothing, which a save that never replaces
// could only fail on.
TEST_F(LocalFileSystemTest, FileExistsFollowsLinksAndTakesJapaneseNames)
{
    const QString still = folder.file(QStringLiteral("静止画_00.jpg"));
    ASSERT_TRUE(QFile(folder.file(QStringLiteral("file.txt"))).copy(still));
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("file.txt")),
                            folder.file(QStringLiteral("to-file"))));
    ASSERT_TRUE(QFile::link(folder.path(), folder.file(QStringLiteral("to-folder"))));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("静止画_02.jpg")));
    ASSERT_TRUE(QFile::link(folder.file(QStringLiteral("missing")),
                            folder.file(QStringLiteral("to-nothing"))));
    // Names short and long, around the length a still's name is spelt in without the heap.
    const QString longName = QString(63, QLatin1Char('a'));
    const QString longerName = QString(64, QLatin1Char('b')) + QStringLiteral(".jpg");
    for (const QString &name : {longName, longerName})
        ASSERT_TRUE(QFile(folder.file(QStringLiteral("file.txt"))).copy(folder.file(name)));
    const QByteArray longBytes = longName.toUtf8();
    const QByteArray longerBytes = longerName.toUtf8();
    const QByteArray shortOfLong = QString(62, QLatin1Char('a')).toUtf8();
    const struct {
        const char *name;
        bool exists;
        bool taken;
    } cases[] = {{"静止画_00.jpg", true, true},
                 {"to-file", true, true},
                 {"to-folder", false, true},
                 {"静止画_02.jpg", false, true},
                 {"to-nothing", false, true},
                 {"静止画_01.jpg", false, false},
                 {longBytes.constData(), true, true},
                 {longerBytes.constData(), true, true},
                 {shortOfLong.constData(), false, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(fs.fileExists(folder.file(QString::fromUtf8(c.name))), c.exists) << c.name;
        EXPECT_EQ(fs.nameTaken(folder.file(QString::fromUtf8(c.name))), c.taken) << c.name;
    }
    EXPECT_FALSE(fs.nameTaken(QString()));
}

// One object answers a name search in one folder, then in another, and back: each name is
// looked up in its own folder, also with the folder typed with a separator at its end.
TEST_F(LocalFileSystemTest, AnswersForEachFolderInTurn)
{
    TempFolder other{{QStringLiteral("only-here.jpg")}};
    const struct {
        QString path;
        bool exists;
        bool taken;
    } cases[] = {
        {folder.file(QStringLiteral("file.txt")), true, true},
        {folder.file(QStringLiteral("only-here.jpg")), false, false},
        {other.file(QStringLiteral("only-here.jpg")), true, true},
        {other.file(QStringLiteral("file.txt")), false, false},
        {folder.path() + QStringLiteral("//file.txt"), true, true},
        {folder.file(QStringLiteral("file.txt")), true, true},
        {other.path() + QStringLiteral("/missing/only-here.jpg"), false, false},
        {other.path() + QStringLiteral("/"), false, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fs.fileExists(c.path), c.exists) << qPrintable(c.path);
    // The same questions again, asked as a still's name search asks them.
    LocalFileSystem search;
    for (const auto &c : cases)
        EXPECT_EQ(search.nameTaken(c.path), c.taken) << qPrintable(c.path);
}

TEST_F(LocalFileSystemTest, CreatesAFolderWhoseParentExists)
{
    const QString path = folder.file(QStringLiteral("画像"));
    const Result<> created = fs.CreateFolder(path);
    EXPECT_TRUE(created.ok()) << (created ? QString() : created.failure().reason).toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(fs.folderExists(path));
}

TEST_F(LocalFileSystemTest, CreateFolderFailsWithAReason)
{
    const Result<> noParent = fs.CreateFolder(folder.file(QStringLiteral("missing/child")));
    ASSERT_FALSE(noParent.ok());
    EXPECT_FALSE(noParent.failure().reason.isEmpty());
    EXPECT_EQ(noParent.failure().error, ENOENT);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("missing"))));

    const Result<> noName = fs.CreateFolder(QString());
    ASSERT_FALSE(noName.ok());
    EXPECT_EQ(noName.failure().reason, QStringLiteral("フォルダー名がありません。"));

    const Result<> there = fs.CreateFolder(folder.path());
    ASSERT_FALSE(there.ok()) << "the folder is there already";
    EXPECT_FALSE(there.failure().reason.isEmpty());
}

struct HomeCase {
    const char *path;
    const char *expected; // "HOME" stands for the home folder
};

class ExpandHome : public ::testing::TestWithParam<HomeCase> {};

TEST_P(ExpandHome, ReplacesOnlyALeadingTilde)
{
    QString expected = QString::fromUtf8(GetParam().expected);
    expected.replace(QLatin1String("HOME"), QDir::homePath());
    EXPECT_EQ(BuildPaths::expandHome(QString::fromUtf8(GetParam().path)), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExpandHome,
    ::testing::Values(HomeCase{"~", "HOME"}, HomeCase{"~/output.csv", "HOME/output.csv"},
                      HomeCase{"~/.cache/tavrelo/a.avi", "HOME/.cache/tavrelo/a.avi"},
                      HomeCase{"~other/x", "~other/x"}, HomeCase{"/srv/~/x", "/srv/~/x"},
                      HomeCase{"gazou~", "gazou~"}, HomeCase{"", ""},
                      HomeCase{"/usr/bin/xdg-open", "/usr/bin/xdg-open"}));

} // namespace
