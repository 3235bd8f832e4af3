#include "capture/CaptureSteps.h"

#include "jpeg/JpegWriter.h"
#include "platform/FileSystem.h"
#include "support/DeviceDispatch.h"
#include "support/FakePlatform.h"
#include "support/ShareMount.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {

using CaptureSteps::StillOutcome;

const QString kClock = QStringLiteral("2024/05/14 10:15:30");

/// Stills taken one after another as the station takes them: one encoder and one memory of its
/// own stills kept from each to the next.
struct StillSeries {
    FakeClipboard clipboard;
    FakeCaptureDevice device{clipboard};
    JpegEncoder encoder;
    CaptureSteps::OwnStills own;

    CaptureSteps::StillResult take(FileSystemFactory &factory, const QString &folder,
                                   const QString &clock = kClock)
    {
        std::unique_ptr<FileSystem> slot;
        CaptureSteps::StillRequest request{folder, clock, 80, {}, &encoder};
        request.ownStills = &own;
        return CaptureSteps::takeStill(dispatchTo(device), clipboard, factory, slot, request);
    }
};

int namesAsked(const QStringList &calls)
{
    return int(calls.filter(QStringLiteral("nameTaken ")).size());
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

// A burst's stills of one second: each asks only about the name after the station's own last
// one, not again about every name the station wrote a moment ago.
TEST(StillSeries, AsksOnlyAboutTheNameAfterItsOwnLast)
{
    TempFolder folder;
    FakeFileSystemFactory factory;
    StillSeries series;
    for (int n = 0; n < 6; ++n) {
        factory.calls.clear();
        const CaptureSteps::StillResult still = series.take(factory, folder.path());
        ASSERT_EQ(still.outcome, StillOutcome::Saved);
        EXPECT_EQ(still.path,
                  folder.file(QStringLiteral("101530_%1.jpg").arg(n, 2, 10, QChar('0'))));
        EXPECT_EQ(namesAsked(factory.calls), 1) << "still " << n;
    }
}

struct AfterSeriesCase {
    const char *label;
    QString clock;      // of the next still
    bool otherFolder;   // the next still goes into a second folder
    QStringList appear; // created in the next still's folder before it, by another station
    QStringList vanish; // removed from the series' folder before it
    QString written;    // the next still's name
    int asked;          // the names it asks about
};

void PrintTo(const AfterSeriesCase &c, std::ostream *os)
{
    *os << c.label;
}

class AfterSeries : public ::testing::TestWithParam<AfterSeriesCase> {};

// What the memory of the station's own stills holds to: names of another second, another day
// or another folder are searched from the first, and what another station wrote since is still
// found and skipped.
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
        QFile(second + QStringLiteral("/101530_%1.jpg").arg(n, 2, 10, QChar('0')))
            .open(QIODevice::WriteOnly);
    FakeFileSystemFactory factory;
    StillSeries series;
    for (int n = 0; n < 4; ++n)
        ASSERT_EQ(series.take(factory, first).outcome, StillOutcome::Saved);

    const QString folder = c.otherFolder ? second : first;
    for (const QString &name : c.appear)
        QFile(folder + "/" + name).open(QIODevice::WriteOnly);
    for (const QString &name : c.vanish)
        QFile::remove(first + "/" + name);
    factory.calls.clear();
    const CaptureSteps::StillResult still = series.take(factory, folder, c.clock);

    ASSERT_EQ(still.outcome, StillOutcome::Saved);
    EXPECT_EQ(still.path, folder + "/" + c.written);
    EXPECT_EQ(namesAsked(factory.calls), c.asked);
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
        // Taken a moment ago by the station itself, the name is not asked about again: a
        // still removed within the same second leaves its name unused.
        AfterSeriesCase{"own still removed in the same second",
                        kClock,
                        false,
                        {},
                        {"101530_01.jpg"},
                        "101530_04.jpg",
                        1}));

// On a save folder behind a share every file-system call is a round trip: the stills of one
// second cost the same each, however many came before them in that second.
TEST(StillSeriesOnShare, EachStillOfASecondCostsTheSame)
{
    ShareMount share;
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    LocalFileSystemFactory factory;
    StillSeries series;
    QList<long> perStill;
    for (int n = 0; n < 10; ++n) {
        share.reset();
        ASSERT_EQ(series.take(factory, share.path()).outcome, StillOutcome::Saved);
        perStill << share.total();
    }
    ::testing::Test::RecordProperty("operations_per_still", int(perStill.last()));
    EXPECT_EQ(perStill.last(), perStill[1]) << "first " << perStill.first() << ", second "
                                            << perStill[1] << ", tenth " << perStill.last();
    EXPECT_EQ(filesIn(share.backing()).size(), 10);
}

// Two stations bursting into one save folder on a share in the same second: each still of each
// is saved under a name of its own, and none replaces one of the other's, also while each names
// its stills after its own last one.
TEST(StillSeriesOnShare, TwoStationsBurstingKeepEveryStill)
{
    ShareMount share(500);
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    constexpr int kStillsEach = 40;
    std::array<QStringList, 2> saved;
    std::array<int, 2> failures{};
    {
        std::array<std::thread, 2> stations;
        for (std::size_t s = 0; s < stations.size(); ++s) {
            stations[s] = std::thread([&, s] {
                LocalFileSystemFactory factory;
                StillSeries series;
                for (int n = 0; n < kStillsEach; ++n) {
                    const CaptureSteps::StillResult still = series.take(factory, share.path());
                    if (still.outcome == StillOutcome::Saved)
                        saved[s] << still.path;
                    else
                        ++failures[s];
                }
            });
        }
        for (std::thread &station : stations)
            station.join();
    }
    EXPECT_EQ(failures, (std::array<int, 2>{}));
    QStringList all = saved[0] + saved[1];
    all.sort();
    EXPECT_EQ(all.size(), 2 * kStillsEach);
    EXPECT_EQ(all.removeDuplicates(), 0) << "a name was reported saved twice";
    // What the stations reported is what the folder holds: nothing was replaced.
    EXPECT_EQ(filesIn(share.backing()).size(), 2 * kStillsEach);
}
