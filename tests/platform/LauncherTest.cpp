#include "platform/Launcher.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

namespace {

/// A stand-in browser: writes its arguments, one per line, NUL-separated, to `out`.
QString recordingProgram(const TempFolder &folder, const QString &out)
{
    const QString path = folder.write(
        "browser", QStringLiteral("#!/bin/sh\nprintf '%s\\0' \"$#\" \"$@\" > '%1.tmp'\n"
                                  "mv '%1.tmp' '%1'\n")
                       .arg(out)
                       .toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QByteArray waitForFile(const QString &path)
{
    // The browser is not waited for by the launcher; the test waits for what it wrote.
    for (int i = 0; i < 1000 && !QFileInfo::exists(path); ++i)
        QThread::msleep(10);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whatever the ID holds, the browser gets it as its one argument: no shell sees it.
class LaunchedArgument : public ::testing::TestWithParam<const char *> {};

TEST_P(LaunchedArgument, ReachesTheProgramAsOneArgumentWithoutAShell)
{
    TempFolder folder;
    const QString out = folder.file("args");
    const QString marker = folder.file("shell-ran");
    QString argument = QString::fromUtf8(GetParam());
    argument.replace(QStringLiteral("MARKER"), marker);
    ProcessLauncher launcher;
    const Result<> started = launcher.start(recordingProgram(folder, out), argument);
    ASSERT_TRUE(started.ok()) << started.failure().reason.toStdString();
    const QByteArray args = waitForFile(out);
    EXPECT_EQ(args, QByteArray("1\0", 2) + argument.toUtf8() + QByteArray("\0", 1));
    EXPECT_FALSE(QFileInfo::exists(marker));
}

INSTANTIATE_TEST_SUITE_P(Arguments, LaunchedArgument,
                         ::testing::Values("http://localhost/~kvn/2000.cgi?show=P1",
                                           "http://x/?show=1; touch MARKER",
                                           "http://x/?show=$(touch MARKER)",
                                           "http://x/?show=`touch MARKER`", "a b\tc",
                                           "' \" \\ | & > MARKER", ""));

TEST(Launcher, ProgramThatCannotStartSaysWhy)
{
    ProcessLauncher launcher;
    const Result<> started =
        launcher.start(QStringLiteral("/nonexistent/browser"), QStringLiteral("x"));
    ASSERT_FALSE(started.ok());
    EXPECT_FALSE(started.failure().reason.isEmpty());
}

// The longest argument the system takes is the one the exit checks the chart address against.
TEST(Launcher, ArgumentLimitIsTheSystems)
{
    TempFolder folder;
    const QString out = folder.file("args");
    const QString program = recordingProgram(folder, out);
    ProcessLauncher launcher;
    const QString fits(Launcher::kMaxArgumentBytes - 1, QLatin1Char('7'));
    const Result<> started = launcher.start(program, fits);
    ASSERT_TRUE(started.ok()) << started.failure().reason.toStdString();
    EXPECT_EQ(waitForFile(out).size(), 2 + fits.size() + 1);
    EXPECT_FALSE(launcher.start(program, fits + QLatin1Char('7')).ok());
}

} // namespace
