#include "capture/StillWriter.h"

#include "support/NamingAttempts.h"
#include "support/NoAtomicNaming.h"
#include "support/PlantedEntry.h"
#include "support/ShareMount.h"
#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

using CaptureSteps::StillOutcome;

const QString kClock = QStringLiteral("2024/05/14 10:15:30");

QImage frame(int n)
{
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(QColor::fromHsv((n * 37) % 360, 200, 200));
    return image;
}

/// A station's writer and what it told, in the order it told it.
struct Station {
    QObject context;
    std::unique_ptr<StillWriter> writer = std::make_unique<StillWriter>(&context);
    QList<StillSaved> told;

    void take(const QString &folder, int n, const QString &clock = kClock)
    {
        StillJob job;
        job.folder = folder;
        job.clockText = clock;
        job.quality = 80;
        job.picture.image = frame(n);
        job.report = [this](const StillSaved &saved) { told << saved; };
        writer->queue(std::move(job));
    }
    /// Waits until `count` stills have been told; false when they were not within a minute.
    bool waitForTold(int count)
    {
        return QTest::qWaitFor([&] { return told.size() >= count; }, 60000);
    }
    QStringList paths() const
    {
        QStringList paths;
        for (const StillSaved &saved : told)
            paths << saved.path;
        return paths;
    }
};

QStringList filesIn(const QString &folder, const QStringList &patterns = {"*"})
{
    return QDir(folder).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QString counterName(int counter)
{
    return QStringLiteral("101530_%1.jpg").arg(counter, 2, 10, QChar('0'));
}

} // namespace

struct WriterNamingCase {
    const char *label;
    QList<int> existing; // counters of 10:15:30 in the folder before
    int stills;          // taken one after another
    QList<int> written;  // the counters they get, in the order taken; -1: no free name
};

void PrintTo(const WriterNamingCase &c, std::ostream *os)
{
    *os << c.label;
}

class WriterNaming : public ::testing::TestWithParam<WriterNamingCase> {};

// The writer names the stills as the key would have: the first free counter of the second, the
// next after its own last one, and never a name something else holds; after 100 there is none.
TEST_P(WriterNaming, TakesTheFreeNamesInTheOrderTaken)
{
    const WriterNamingCase &c = GetParam();
    TempFolder folder;
    for (int counter : c.existing) {
        QFile file(folder.file(counterName(counter)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("other");
    }
    Station station;
    for (int n = 0; n < c.stills; ++n)
        station.take(folder.path(), n);
    ASSERT_TRUE(station.waitForTold(c.stills));
    ASSERT_EQ(station.told.size(), c.written.size());
    for (int i = 0; i < c.written.size(); ++i) {
        SCOPED_TRACE(i);
        // Only a failure of the system has the system's words; a full second has none.
        EXPECT_TRUE(station.told[i].reason.isEmpty()) << station.told[i].reason.toStdString();
        if (c.written[i] < 0) {
            EXPECT_EQ(station.told[i].outcome, StillOutcome::NoFreeName);
            continue;
        }
        EXPECT_EQ(station.told[i].outcome, StillOutcome::Saved);
        EXPECT_EQ(station.told[i].path, folder.file(counterName(c.written[i])));
        QFile file(station.told[i].path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("\xff\xd8"));
    }
    // What was there before is untouched, and nothing is left under a hidden name.
    EXPECT_EQ(filesIn(folder.path()).size(),
              c.existing.size() + c.written.size() - c.written.count(-1));
    for (int counter : c.existing) {
        QFile file(folder.file(counterName(counter)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "other");
    }
}

QList<int> range(int from, int to)
{
    QList<int> counters;
    for (int n = from; n <= to; ++n)
        counters << n;
    return counters;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterNaming,
    ::testing::Values(WriterNamingCase{"empty folder", {}, 6, range(0, 5)},
                      WriterNamingCase{"gaps are filled first", {0, 2}, 3, {1, 3, 4}},
                      WriterNamingCase{"names up to 04 taken", range(0, 4), 2, {5, 6}},
                      WriterNamingCase{"the last name of a second", range(0, 99), 2, {100, -1}},
                      WriterNamingCase{"no name left", range(0, 100), 1, {-1}}));

struct WriterClockCase {
    const char *label;
    QStringList existing;
    QString clock;
    QString folderSuffix; // appended to the folder text as typed
    QString expected;     // the name after the folder text and "/"
};

void PrintTo(const WriterClockCase &c, std::ostream *os)
{
    *os << c.label;
}

class WriterClockNames : public ::testing::TestWithParam<WriterClockCase> {};

// A still is named after the second of the exam clock's text: six digits with their leading
// zeros, the stills of other seconds not counting, a still of an earlier day at the same time of
// day counting; the folder text is used as typed, a separator at its end doubled in the path.
TEST_P(WriterClockNames, NamedAfterTheClocksSecond)
{
    const WriterClockCase &c = GetParam();
    TempFolder folder(c.existing);
    const QString typed = folder.path() + c.folderSuffix;
    Station station;
    station.take(typed, 0, c.clock);
    ASSERT_TRUE(station.waitForTold(1));
    ASSERT_EQ(station.told[0].outcome, StillOutcome::Saved) << station.told[0].reason.toStdString();
    EXPECT_EQ(station.told[0].path, typed + "/" + c.expected);
    EXPECT_EQ(filesIn(folder.path()).size(), c.existing.size() + 1);
    EXPECT_TRUE(QFileInfo(folder.file(c.expected)).isFile());
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterClockNames,
                         ::testing::Values(
                             WriterClockCase{
                                 "empty folder", {}, "2024/05/01 09:05:07", "", "090507_00.jpg"},
                             WriterClockCase{"other seconds do not count",
                                             {"101529_00.jpg", "101529_01.jpg", "101529_02.jpg",
                                              "101529_03.jpg", "101531_00.jpg"},
                                             kClock,
                                             "",
                                             "101530_00.jpg"},
                             WriterClockCase{"earlier day, same time",
                                             {"100000_00.jpg"},
                                             "2024/05/15 10:00:00",
                                             "",
                                             "100000_01.jpg"},
                             WriterClockCase{"folder ending in a separator",
                                             {"235959_00.jpg"},
                                             "2024/12/31 23:59:59",
                                             "/",
                                             "235959_01.jpg"}));

// A name is free only when nothing at all is there: a link (also one to nowhere), a folder, a
// FIFO or a socket under a still's name make the writer move on, as a file does, and stay as
// they were.
TEST(StillWriter, AnythingUnderANameTakesIt)
{
    for (const PlantedEntry kind : kEveryPlantedEntry) {
        SCOPED_TRACE(plantedEntryLabel(kind));
        TempFolder folder;
        TempFolder elsewhere;
        const QString target = kind == PlantedEntry::LinkToNothing
                                   ? elsewhere.file("missing.jpg")
                                   : elsewhere.write("chart.db", "patient records");
        const QString taken = folder.file(counterName(0));
        ASSERT_TRUE(plantEntry(kind, taken, target));
        Station station;
        station.take(folder.path(), 0);
        ASSERT_TRUE(station.waitForTold(1));
        EXPECT_EQ(station.told[0].outcome, StillOutcome::Saved)
            << station.told[0].reason.toStdString();
        EXPECT_EQ(station.told[0].path, folder.file(counterName(1)));
        EXPECT_EQ(QFileInfo(taken).isSymLink(),
                  kind == PlantedEntry::LinkToFile || kind == PlantedEntry::LinkToNothing);
        EXPECT_EQ(QFileInfo(taken).isDir(), kind == PlantedEntry::Folder);
        EXPECT_EQ(QFileInfo::exists(target), kind != PlantedEntry::LinkToNothing);
        if (kind != PlantedEntry::LinkToNothing) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), "patient records");
        }
    }
}

// A still tries each name of its second once, in the counters' order, up to the first free
// one, also across the step from two digits to three; after 100 it tries none.
TEST(StillWriter, TriesEachNameOnceInOrder)
{
    for (const int takenUpTo : {-1, 98, 99, 100}) { // counters 00 up to this one exist
        SCOPED_TRACE(takenUpTo);
        TempFolder folder;
        for (int n = 0; n <= takenUpTo; ++n)
            QFile(folder.file(counterName(n))).open(QIODevice::WriteOnly);
        Station station;
        NamingAttempts attempts;
        station.take(folder.path(), 0);
        ASSERT_TRUE(station.waitForTold(1));
        QStringList expected;
        for (int n = 0; n <= std::min(takenUpTo + 1, 100); ++n)
            expected << counterName(n);
        EXPECT_EQ(attempts.names(), expected);
        if (takenUpTo < 100) {
            EXPECT_EQ(station.told[0].outcome, StillOutcome::Saved);
            EXPECT_EQ(station.told[0].path, folder.file(counterName(takenUpTo + 1)));
        } else {
            EXPECT_EQ(station.told[0].outcome, StillOutcome::NoFreeName);
        }
    }
}

// A burst's stills of one second, each told before the next: each tries only the name after the
// station's own last one, not again every name the station wrote a moment ago.
TEST(WriterSeries, EachStillTriesOnlyTheNameAfterItsOwnLast)
{
    TempFolder folder;
    Station station;
    NamingAttempts attempts;
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        attempts.clear();
        station.take(folder.path(), n);
        ASSERT_TRUE(station.waitForTold(n + 1));
        ASSERT_EQ(station.told[n].outcome, StillOutcome::Saved);
        EXPECT_EQ(station.told[n].path, folder.file(counterName(n)));
        EXPECT_EQ(attempts.names(), QStringList{counterName(n)});
    }
}

struct AfterSeriesCase {
    const char *label;
    QString clock;      // of the next still
    bool otherFolder;   // the next still goes into a second folder
    QStringList appear; // made in the next still's folder before it, by another station
    QStringList vanish; // removed from the series' folder before it
    QString written;    // the next still's name
    int tried;          // the names it tries
};

void PrintTo(const AfterSeriesCase &c, std::ostream *os)
{
    *os << c.label;
}

class AfterSeries : public ::testing::TestWithParam<AfterSeriesCase> {};

// What the memory of the station's own stills holds to: names of another second, another day
// or another folder are tried from the first, and what another station wrote since is still
// met and skipped.
TEST_P(AfterSeries, NextStillTakesAFreeName)
{
    const AfterSeriesCase &c = GetParam();
    TempFolder root;
    const QString first = root.file(QStringLiteral("a"));
    const QString second = root.file(QStringLiteral("b"));
    QDir().mkpath(first);
    QDir().mkpath(second);
    // The second folder holds the stills of another day at the same time of day.
    for (int n = 0; n < 4; ++n)
        QFile(second + "/" + counterName(n)).open(QIODevice::WriteOnly);
    Station station;
    for (int n = 0; n < 4; ++n) {
        station.take(first, n);
        ASSERT_TRUE(station.waitForTold(n + 1));
        ASSERT_EQ(station.told[n].outcome, StillOutcome::Saved);
    }

    const QString folder = c.otherFolder ? second : first;
    for (const QString &name : c.appear)
        QFile(folder + "/" + name).open(QIODevice::WriteOnly);
    for (const QString &name : c.vanish)
        QFile::remove(first + "/" + name);
    NamingAttempts attempts;
    station.take(folder, 4, c.clock);
    ASSERT_TRUE(station.waitForTold(5));

    ASSERT_EQ(station.told[4].outcome, StillOutcome::Saved) << station.told[4].reason.toStdString();
    EXPECT_EQ(station.told[4].path, folder + "/" + c.written);
    EXPECT_EQ(attempts.names().size(), c.tried) << attempts.names().join(',').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AfterSeries,
    ::testing::Values(
        AfterSeriesCase{"same second", kClock, false, {}, {}, "101530_04.jpg", 1},
        AfterSeriesCase{"another station took the next name since",
                        kClock,
                        false,
                        {"101530_04.jpg", "101530_05.jpg"},
                        {},
                        "101530_06.jpg",
                        3},
        AfterSeriesCase{"next second", "2024/05/14 10:15:31", false, {}, {}, "101531_00.jpg", 1},
        AfterSeriesCase{"another folder", kClock, true, {}, {}, "101530_04.jpg", 5},
        AfterSeriesCase{
            "same time of another day", "2024/05/15 10:15:30", false, {}, {}, "101530_04.jpg", 5},
        // Taken a moment ago by the station itself, the name is not tried again: a still
        // removed within the same second leaves its name unused.
        AfterSeriesCase{"own still removed in the same second",
                        kClock,
                        false,
                        {},
                        {"101530_01.jpg"},
                        "101530_04.jpg",
                        1}));

// A still that cannot be encoded is told as not saved, with the encoder's words, leaves no file
// and costs no name: the next still takes the name it would have had.
TEST(StillWriter, AStillThatCannotBeEncodedIsToldNotSaved)
{
    struct Case {
        const char *label;
        quint8 quality;
        bool picture;
    };
    for (const Case &c : {Case{"quality 0", 0, true}, Case{"quality 101", 101, true},
                          Case{"no picture", 80, false}}) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        Station station;
        StillJob job;
        job.folder = folder.path();
        job.clockText = kClock;
        job.quality = c.quality;
        if (c.picture)
            job.picture.image = frame(0);
        job.report = [&](const StillSaved &saved) { station.told << saved; };
        station.writer->queue(std::move(job));
        station.take(folder.path(), 1);
        ASSERT_TRUE(station.waitForTold(2));

        EXPECT_EQ(station.told[0].outcome, StillOutcome::WriteFailed);
        EXPECT_FALSE(station.told[0].reason.isEmpty());
        EXPECT_EQ(station.told[0].path, folder.file(counterName(0)));
        EXPECT_EQ(station.told[1].outcome, StillOutcome::Saved);
        EXPECT_EQ(filesIn(folder.path()), QStringList{counterName(0)});
    }
}

struct WriterFaultCase {
    const char *label;
    bool folderSync; // the folder's sync fails, else the file's
    int error;
    int naming; // 0 as the file system offers, 1 no no-replace rename, 2 neither nor hard links
};

void PrintTo(const WriterFaultCase &c, std::ostream *os)
{
    *os << c.label;
}

class WriterFaults : public ::testing::TestWithParam<WriterFaultCase> {};

// A still whose bytes or name could not be put on the disk is told as not saved, with the
// system's words, and leaves nothing behind in the folder, however the file system names files.
// The same writer saves the next still once the disk works again.
TEST_P(WriterFaults, ASyncThatFailsIsNeverToldSaved)
{
    const WriterFaultCase &c = GetParam();
    TempFolder folder;
    Station station;
    {
        std::unique_ptr<NoAtomicNaming> share;
        if (c.naming > 0)
            share = std::make_unique<NoAtomicNaming>(c.naming == 1);
        SyncRecorder syncs;
        if (c.folderSync)
            syncs.failFolderSyncs(c.error);
        else
            syncs.failFileSyncs(c.error);
        for (int n = 0; n < 3; ++n)
            station.take(folder.path(), n);
        ASSERT_TRUE(station.waitForTold(3));
        station.writer->waitUntilWritten(std::chrono::seconds(60));
    }
    for (const StillSaved &saved : station.told) {
        EXPECT_EQ(saved.outcome, StillOutcome::WriteFailed);
        EXPECT_TRUE(saved.reason.contains(QString::fromLocal8Bit(std::strerror(c.error))))
            << saved.reason.toStdString();
        EXPECT_TRUE(saved.path.startsWith(folder.path() + "/101530_")) << saved.path.toStdString();
    }
    EXPECT_EQ(filesIn(folder.path()), QStringList());

    station.take(folder.path(), 3);
    ASSERT_TRUE(station.waitForTold(4));
    EXPECT_EQ(station.told.last().outcome, StillOutcome::Saved);
    EXPECT_EQ(filesIn(folder.path()), QStringList{counterName(0)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterFaults,
    ::testing::Values(WriterFaultCase{"file sync EIO", false, EIO, 0},
                      WriterFaultCase{"file sync EINVAL", false, EINVAL, 0},
                      WriterFaultCase{"folder sync EIO", true, EIO, 0},
                      WriterFaultCase{"folder sync ENOTSUP", true, ENOTSUP, 0},
                      WriterFaultCase{"file sync EIO, renamed over a claim", false, EIO, 2},
                      WriterFaultCase{"folder sync EIO, linked", true, EIO, 1},
                      WriterFaultCase{"folder sync EIO, renamed over a claim", true, EIO, 2}));

// Where the file system offers neither a no-replace rename nor hard links, the stills are
// still named without replacing anything.
TEST(StillWriter, NamesWithoutAtomicNamingReplaceNothing)
{
    for (const bool hardLinks : {true, false}) {
        SCOPED_TRACE(hardLinks ? "hard links" : "claims");
        TempFolder folder;
        QFile other(folder.file(counterName(1)));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("other");
        other.close();
        const NoAtomicNaming share(hardLinks);
        Station station;
        for (int n = 0; n < 3; ++n)
            station.take(folder.path(), n);
        ASSERT_TRUE(station.waitForTold(3));
        EXPECT_EQ(station.paths(),
                  (QStringList{folder.file(counterName(0)), folder.file(counterName(2)),
                               folder.file(counterName(3))}));
        EXPECT_EQ(filesIn(folder.path()).size(), 4);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), "other");
    }
}

// A folder that went (or became a file) since the key is the folder's own failure, told for
// each still that was on its way into it.
TEST(StillWriter, AFolderGoneSinceTheKeyIsToldAsMissing)
{
    TempFolder root;
    const QString gone = root.file(QStringLiteral("gone"));
    const QString file = root.file(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    Station station;
    station.take(gone, 0);
    station.take(file, 1);
    ASSERT_TRUE(station.waitForTold(2));
    EXPECT_EQ(station.told[0].outcome, StillOutcome::NoFolder);
    EXPECT_EQ(station.told[1].outcome, StillOutcome::NoFolder);
    EXPECT_FALSE(station.writer->folderJustWritten(gone));
}

// What runs after the sync (the PACS's copy) gets the very bytes of the file, at a moment when
// the file is there under its name, and what it says comes with the still's report.
TEST(StillWriter, AfterTheSyncTheBytesWrittenAreHandedOn)
{
    TempFolder folder;
    Station station;
    QByteArray handed;
    bool thereAtTheTime = false;
    StillJob job;
    job.folder = folder.path();
    job.clockText = kClock;
    job.quality = 80;
    job.picture.image = frame(0);
    job.afterSync = [&](const QByteArray &jpeg, const QString &path) -> Result<void> {
        handed = jpeg;
        thereAtTheTime = QFile::exists(path);
        return Failure<>{FailureKind::Failed, 0, QStringLiteral("spool full")};
    };
    job.report = [&](const StillSaved &saved) { station.told << saved; };
    station.writer->queue(std::move(job));
    ASSERT_TRUE(station.waitForTold(1));
    ASSERT_EQ(station.told[0].outcome, StillOutcome::Saved);
    EXPECT_TRUE(thereAtTheTime);
    QFile file(station.told[0].path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(handed, file.readAll());
    ASSERT_FALSE(station.told[0].filed);
    EXPECT_EQ(station.told[0].filed.failure().reason, QStringLiteral("spool full"));
}

// While the share holds its syncs, nothing is told and no still shows under its name; once the
// share lets them go, every still is told, in the order taken.
TEST(StillWriterOnShare, NothingIsToldBeforeItsSync)
{
    ShareMount share;
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    share.stall("fsync", 60000);
    Station station;
    for (int n = 0; n < 5; ++n)
        station.take(share.path(), n);
    ASSERT_TRUE(QTest::qWaitFor([&] { return share.counts().value("fsync") >= 1; }, 30000));
    QTest::qWait(200); // events run meanwhile: a report posted would arrive
    EXPECT_TRUE(station.told.isEmpty());
    EXPECT_EQ(filesIn(share.backing(), {"*.jpg"}), QStringList());
    EXPECT_EQ(station.writer->waiting(), 5);

    share.stall("fsync", 0);
    ASSERT_TRUE(station.waitForTold(5));
    QStringList expected;
    for (int n = 0; n < 5; ++n)
        expected << share.path() + "/" + counterName(n);
    EXPECT_EQ(station.paths(), expected);
    EXPECT_EQ(filesIn(share.backing(), {"*.jpg"}).size(), 5);
}

// Stills that wait together cost the share fewer operations each than a still alone: one
// folder sync covers them all.
TEST(StillWriterOnShare, StillsWaitingTogetherShareTheFolderSync)
{
    ShareMount share;
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    Station station;
    station.take(share.path(), 0);
    ASSERT_TRUE(station.waitForTold(1));
    share.reset();
    station.take(share.path(), 1);
    ASSERT_TRUE(station.waitForTold(2));
    const long alone = share.total();

    constexpr int kTogether = 20;
    share.stall("fsyncdir", 60000);
    station.take(share.path(), 2); // holds the writer in its folder sync
    ASSERT_TRUE(QTest::qWaitFor([&] { return share.counts().value("fsyncdir") >= 1; }, 30000));
    for (int n = 0; n < kTogether; ++n)
        station.take(share.path(), 3 + n);
    share.reset();
    share.stall("fsyncdir", 0);
    ASSERT_TRUE(station.waitForTold(3 + kTogether));
    const QMap<QString, long> counts = share.counts();
    const double together = double(share.total()) / kTogether;
    ::testing::Test::RecordProperty("operations_alone", int(alone));
    ::testing::Test::RecordProperty("operations_together_per_still",
                                    QString::number(together).toStdString());
    EXPECT_LT(together, double(alone));
    EXPECT_LE(counts.value("fsyncdir"), 2) << "one folder sync for the stills waiting together";
    for (const StillSaved &saved : station.told)
        EXPECT_EQ(saved.outcome, StillOutcome::Saved);
    EXPECT_EQ(filesIn(share.backing(), {"*.jpg"}).size(), 3 + kTogether);
}

// Two stations bursting into one save folder on a share in the same second, each through its
// own writer: each still of each is saved under a name of its own, and none replaces one of the
// other's.
TEST(StillWriterOnShare, TwoStationsBurstingKeepEveryStill)
{
    ShareMount share(500);
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    constexpr int kStillsEach = 40;
    std::array<Station, 2> stations;
    for (int n = 0; n < kStillsEach; ++n) {
        for (Station &station : stations)
            station.take(share.path(), n);
        QTest::qWait(5); // the stills of a burst come one after another
    }
    QStringList all;
    for (Station &station : stations) {
        ASSERT_TRUE(station.waitForTold(kStillsEach));
        for (const StillSaved &saved : station.told) {
            EXPECT_EQ(saved.outcome, StillOutcome::Saved) << saved.reason.toStdString();
            all << saved.path;
        }
    }
    all.sort();
    EXPECT_EQ(all.size(), 2 * kStillsEach);
    EXPECT_EQ(all.removeDuplicates(), 0) << "a name was told saved twice";
    // What the stations told is what the folder holds: nothing was replaced.
    EXPECT_EQ(filesIn(share.backing()).size(), 2 * kStillsEach);
}
