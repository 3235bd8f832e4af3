#include "platform/TextCodec.h"
#include "profile/ProfileStore.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The writer is this test binary again, running only the disabled helper test: a separate
// process that can be killed with SIGKILL in the middle of a write.
constexpr const char *kFileVariable = "TAVRELO_TEST_PROFILE";
constexpr const char *kStartVariable = "TAVRELO_TEST_COUNTER_START";

// A profile large enough that a write takes a while: a foreign section of many keys, then
// the counter the writer keeps changing, then a comment.
QByteArray profileWithCounter(qint64 counter)
{
    QByteArray bytes = "; written by the chart system's installer\r\n[Other]\r\n";
    for (int i = 0; i < 4000; ++i)
        bytes += "key" + QByteArray::number(i) + "=a value that takes up some room " +
                 QByteArray::number(i * 7919) + "\r\n";
    bytes += "\r\n[Tavrelo]\r\ncounter=" + QByteArray::number(counter) + "\r\n; end\r\n";
    return bytes;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// The number after `key` in `bytes`, when `bytes` is exactly `expected` of that number; -1 for
/// anything else, a mix of two writes included.
qint64 wholeCounterIn(const QByteArray &bytes, const QByteArray &key,
                      QByteArray (*expected)(qint64))
{
    const qsizetype at = bytes.lastIndexOf(key);
    if (at < 0)
        return -1;
    const qsizetype from = at + key.size();
    const qsizetype end = bytes.indexOf('\r', at);
    bool ok = false;
    const qint64 counter = bytes.mid(from, end - from).toLongLong(&ok);
    return ok && bytes == expected(counter) ? counter : -1;
}

/// The counter the file holds, or -1 when the file is not exactly a profile with one.
qint64 counterIn(const QByteArray &bytes)
{
    return wholeCounterIn(bytes, "counter=", profileWithCounter);
}

/// Starts the helper test `helper` writing `file` in a loop from `last + 1` on, kills it at a
/// random moment once it has written, and checks each time that the file holds one whole write
/// (`counterOf` reads it). `last` ends as the counter the file holds.
void killWriterAtRandomMoments(const QString &file, const char *helper, int rounds,
                               qint64 (*counterOf)(const QByteArray &), qint64 &last)
{
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int round = 0; round < rounds; ++round) {
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kFileVariable), file);
        environment.insert(QString::fromLatin1(kStartVariable), QString::number(last + 1));
        writer.setProcessEnvironment(environment);
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.setStandardOutputFile(QProcess::nullDevice());
        writer.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"),
             QStringLiteral("--gtest_filter=ProfileWriteHelper.") + QString::fromLatin1(helper)});
        ASSERT_TRUE(writer.waitForStarted());

        // Wait until the writer is in its loop, then kill it at a random moment.
        for (int poll = 0; poll < 20000 && counterOf(readBytes(file)) <= last; ++poll)
            QThread::usleep(500);
        QThread::usleep(random.bounded(20000));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished());

        const QByteArray bytes = readBytes(file);
        const qint64 counter = counterOf(bytes);
        ASSERT_GT(counter, last) << "round " << round << ": the file holds\n"
                                 << bytes.right(400).toStdString();
        last = counter;
    }
}

TEST(ProfileWriteHelper, DISABLED_WritesInALoop)
{
    const QString file = qEnvironmentVariable(kFileVariable);
    ASSERT_FALSE(file.isEmpty());
    const auto codec = TextCodec::forName(QStringLiteral("UTF-8"));
    const ProfileStore store(BuildPaths{}, *codec);
    qint64 counter = qEnvironmentVariable(kStartVariable).toLongLong();
    // Runs until killed; the bound only keeps a forgotten child from running for ever. What the
    // writes came to is what the parent reads from the file after the kill.
    for (int i = 0; i < 200000; ++i)
        (void)store.WriteIni(file, QStringLiteral("Tavrelo"), QStringLiteral("counter"),
                             QString::number(counter++));
}

TEST(ProfileWrite, KilledWriterLeavesTheOldOrTheNewContent)
{
    TempFolder folder;
    const QString file = folder.write(QStringLiteral("tavrelo.ini"), profileWithCounter(0));
    qint64 last = 0;
    ASSERT_NO_FATAL_FAILURE(
        killWriterAtRandomMoments(file, "DISABLED_WritesInALoop", 12, counterIn, last));

    // Whatever a killed write may leave behind, the profile itself stays readable.
    const auto codec = TextCodec::forName(QStringLiteral("UTF-8"));
    const ProfileStore store(BuildPaths{}, *codec);
    EXPECT_EQ(store.ReadIni(file, QStringLiteral("Tavrelo"), QStringLiteral("counter"), QString()),
              QString::number(last));
    EXPECT_EQ(store.ReadIni(file, QStringLiteral("Other"), QStringLiteral("key3999"), QString()),
              QStringLiteral("a value that takes up some room ") + QString::number(3999 * 7919));
}

// The exit's save: fifteen keys in one commit. Each save gives all of them the same counter,
// so a file that holds two counters is a mix of two saves.
const char *const kExitKeys[] = {"My_Save_Path_root",
                                 "VideoWidth",
                                 "VideoHeight",
                                 "capture_time",
                                 "jpeg_q",
                                 "sound_off",
                                 "clip_open_on_off",
                                 "rensya",
                                 "KVT_open_on_off",
                                 "Frame_Rate",
                                 "Left",
                                 "Right",
                                 "Top",
                                 "Bottom",
                                 "showCmd"};

QByteArray exitSave(qint64 counter)
{
    QByteArray bytes = profileWithCounter(0);
    bytes.replace("counter=0\r\n", "");
    bytes.replace(
        "\r\n[Tavrelo]\r\n", "\r\n[Tavrelo]\r\n" + [counter] {
            QByteArray keys;
            for (const char *key : kExitKeys)
                keys += QByteArray(key) + '=' + QByteArray::number(counter) + "\r\n";
            return keys;
        }());
    return bytes;
}

/// The counter of the save the file holds whole, -1 for anything else (a mix included).
qint64 savedCounterIn(const QByteArray &bytes)
{
    return wholeCounterIn(bytes, "My_Save_Path_root=", exitSave);
}

TEST(ProfileWriteHelper, DISABLED_SavesAllKeysInALoop)
{
    const QString file = qEnvironmentVariable(kFileVariable);
    ASSERT_FALSE(file.isEmpty());
    const auto codec = TextCodec::forName(QStringLiteral("UTF-8"));
    const ProfileStore store(BuildPaths{}, *codec);
    qint64 counter = qEnvironmentVariable(kStartVariable).toLongLong();
    for (int i = 0; i < 200000; ++i, ++counter) {
        QList<std::pair<QString, QString>> keys;
        for (const char *key : kExitKeys)
            keys.append({QString::fromLatin1(key), QString::number(counter)});
        (void)store.writeKeys(file, QStringLiteral("Tavrelo"), keys); // read back after the kill
    }
}

TEST(ProfileWrite, KilledSaveLeavesEveryKeyOldOrEveryKeyNew)
{
    TempFolder folder;
    const QString file = folder.write(QStringLiteral("tavrelo.ini"), exitSave(0));
    ASSERT_EQ(savedCounterIn(exitSave(0)), 0);
    qint64 last = 0;
    ASSERT_NO_FATAL_FAILURE(
        killWriterAtRandomMoments(file, "DISABLED_SavesAllKeysInALoop", 18, savedCounterIn, last));
}

} // namespace
