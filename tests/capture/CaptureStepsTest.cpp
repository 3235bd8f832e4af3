/*
 * Runs CaptureSteps::recordMovie on a temporary folder with a fake capture device, and checks
 * which name the movie gets, which calls reach the device and what is reported back. Each run
 * passes the device through dispatchTo, together with a LocalFileSystem, the folder and a fixed
 * clock text. The device's callLines and savedPaths are then held against the MovieResult. The
 * name search is tested first, then failures and names that are taken while the recording runs.
 */
#include "capture/CaptureSteps.h"

#include "support/DeviceDispatch.h"
#include "support/FakePlatform.h"
#include "support/PlantedEntry.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using CaptureSteps::MovieOutcome;

// Only the time goes into the name: 10:15:30 becomes 101530, so clips of other days in the same
// folder can clash with it.
const QString kClock = QStringLiteral("2024/05/14 10:15:30");

TEST(MovieNames, FirstFreeOfTheSecond)
{
    struct Case {
        QStringList existing;
        QString expected; // empty: none free
    };
    QStringList all{"101530.avi"};
    // Width 2 padded with 0 turns n = 7 into 101530_07.avi; with the plain name this fills all 100
    // names the search may use.
    for (int n = 1; n <= 99; ++n)
        all << QStringLiteral("101530_%1.avi").arg(n, 2, 10, QLatin1Char('0'));
    // The lowest free name wins, gaps included: with the plain name, _01 and _03 there the result
    // is _02, and with _01 alone it is the plain name. A .jpg or a clip of another second takes no
    // name.
    const QList<Case> cases{
        {{}, "101530.avi"},
        {{"101530.avi"}, "101530_01.avi"},
        {{"101530.avi", "101530_01.avi", "101530_03.avi"}, "101530_02.avi"},
        {{"101530_01.avi"}, "101530.avi"},
        {{"101530_00.jpg", "101529.avi"}, "101530.avi"},
        {all, {}},
    };
    for (const Case &c : cases) {
        TempFolder folder(c.existing);
        LocalFileSystem fileSystem;
        FakeClipboard clipboard;
        FakeCaptureDevice device(clipboard);
        const CaptureSteps::MovieResult result =
            CaptureSteps::recordMovie(dispatchTo(device), fileSystem, folder.path(), kClock);
        if (c.expected.isEmpty()) {
            EXPECT_EQ(result.outcome, MovieOutcome::NoFreeName)
                << c.existing.join(',').toStdString();
            EXPECT_TRUE(device.savedPaths().isEmpty());
        } else {
            // The search's name is the first the save is asked for.
            EXPECT_EQ(result.outcome, MovieOutcome::Saved) << c.existing.join(',').toStdString();
            EXPECT_EQ(device.savedPaths(), QStringList{folder.path() + "/" + c.expected})
                << c.existing.join(',').toStdString();
            // filter matches part of a line, so this counts the save calls whatever their
            // arguments; one call means no taken name was tried first.
            EXPECT_EQ(device.callLines().filter("invoke 25(").size(), 1);
        }
    }
}

// A movie's name is free only when nothing at all is there: a link to nowhere at the name the
// clock gives is passed over like a file, and the movie is saved under the next name, the link
// left as it is. So are a link to a file, a folder, a FIFO and a socket.
TEST(MovieNames, AnythingUnderANameTakesIt)
{
    for (const PlantedEntry kind : kEveryPlantedEntry) {
        SCOPED_TRACE(plantedEntryLabel(kind));
        TempFolder folder;
        TempFolder elsewhere;
        // For the dangling link the target is only named, never written; the other kinds get a
        // real file there, which must still exist after the run.
        const QString target = kind == PlantedEntry::LinkToNothing
                                   ? elsewhere.file("missing.avi")
                                   : elsewhere.write("chart.db", "patient records");
        const QString taken = folder.file("101530.avi");
        ASSERT_TRUE(plantEntry(kind, taken, target));
        LocalFileSystem fileSystem;

        FakeClipboard clipboard;
        FakeCaptureDevice device(clipboard);
        const CaptureSteps::MovieResult result =
            CaptureSteps::recordMovie(dispatchTo(device), fileSystem, folder.path(), kClock);
        EXPECT_EQ(result.outcome, MovieOutcome::Saved) << result.reason.toStdString();
        EXPECT_EQ(result.path, folder.file("101530_01.avi"));
        // The name search passed over the entry: the save was asked for the next name alone.
        EXPECT_EQ(device.callLines().filter("invoke 25(").size(), 1);
        // isSymLink looks at the entry itself, so it holds for a dangling link too. A save written
        // through that link would create missing.avi and make the next check fail.
        EXPECT_EQ(QFileInfo(taken).isSymLink(),
                  kind == PlantedEntry::LinkToFile || kind == PlantedEntry::LinkToNothing);
        EXPECT_EQ(QFileInfo::exists(target), kind != PlantedEntry::LinkToNothing);
    }
}

struct MovieCase {
    const char *label;
    QStringList existing;
    bool recordOk;
    bool saveOk;
    QString appearsWhileRecording; // a file made by someone else during the recording
    MovieOutcome outcome;
    QString path;                        // reported
    bool recorded;                       // the record call was made
    bool appearsAsLinkToNothing = false; // what appears while recording is a dangling link
};

// GoogleTest finds this overload by argument lookup, so it must stay in the namespace of
// MovieCase; without it a failing case is printed as raw bytes.
void PrintTo(const MovieCase &c, std::ostream *os)
{
    *os << c.label;
}

class MovieSteps : public ::testing::TestWithParam<MovieCase> {};

TEST_P(MovieSteps, NeverReplaceAFileNorCallAFailureSaved)
{
    const MovieCase &c = GetParam();
    FakeClipboard clipboard;
    FakeCaptureDevice device(clipboard);
    device.setRecordSucceeds(c.recordOk);
    device.setSaveSucceeds(c.saveOk);
    TempFolder folder(c.existing);
    // Known contents let the loop after the run tell an untouched file from one replaced under the
    // same name.
    for (const QString &name : c.existing)
        folder.write(name, "old");
    if (!c.appearsWhileRecording.isEmpty())
        device.setDuringRecord([&] {
            // ASSERT_TRUE returns from the lambda only: a link that cannot be made fails the test,
            // but recordMovie still carries on.
            if (c.appearsAsLinkToNothing)
                ASSERT_TRUE(QFile::link(folder.file("gone"), folder.file(c.appearsWhileRecording)));
            else
                folder.write(c.appearsWhileRecording, "other");
        });
    LocalFileSystem fileSystem;

    const CaptureSteps::MovieResult result =
        CaptureSteps::recordMovie(dispatchTo(device), fileSystem, folder.path(), kClock);

    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.path, c.path.isEmpty() ? QString() : folder.path() + "/" + c.path);
    // contains wants a whole line equal to this, unlike filter. A failed recording still counts
    // here, since the call was made.
    EXPECT_EQ(device.callLines().contains("invoke 26"), c.recorded);
    // Whatever was there before is untouched.
    for (const QString &name : c.existing) {
        QFile file(folder.file(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "old") << name.toStdString();
    }
    if (c.outcome == MovieOutcome::Saved) {
        EXPECT_EQ(device.savedPaths(), QStringList{result.path});
    } else {
        EXPECT_TRUE(device.savedPaths().isEmpty());
    }
    // RecordFailed and SaveFailed must come with a reason; for Saved and NoFreeName it must be
    // empty.
    EXPECT_EQ(result.reason.isEmpty(),
              c.outcome == MovieOutcome::Saved || c.outcome == MovieOutcome::NoFreeName);
}

// A name found before recording may be gone afterwards: 101530.avi is free at the start, appears
// meanwhile, and the movie must land in 101530_01.avi. Both failure rows still report the intended
// path, 101530.avi, though nothing is saved there.
INSTANTIATE_TEST_SUITE_P(
    Movies, MovieSteps,
    ::testing::Values(
        MovieCase{
            "named after the clock", {}, true, true, {}, MovieOutcome::Saved, "101530.avi", true},
        MovieCase{"a clip of another day at the same time is kept",
                  {"101530.avi"},
                  true,
                  true,
                  {},
                  MovieOutcome::Saved,
                  "101530_01.avi",
                  true},
        MovieCase{"a name taken while recording is skipped",
                  {},
                  true,
                  true,
                  "101530.avi",
                  MovieOutcome::Saved,
                  "101530_01.avi",
                  true},
        MovieCase{"a link to nothing put at the name while recording is skipped",
                  {},
                  true,
                  true,
                  "101530.avi",
                  MovieOutcome::Saved,
                  "101530_01.avi",
                  true,
                  true},
        MovieCase{"a failed recording is not saved",
                  {},
                  false,
                  true,
                  {},
                  MovieOutcome::RecordFailed,
                  "101530.avi",
                  true},
        MovieCase{"a failed save is not reported saved",
                  {},
                  true,
                  false,
                  {},
                  MovieOutcome::SaveFailed,
                  "101530.avi",
                  true}));

// With all 100 names taken the search must give up before the record call, or a movie would be
// recorded that has no name to be saved under.
TEST(MovieSteps, AllNamesTakenRecordsNothing)
{
    FakeClipboard clipboard;
    FakeCaptureDevice device(clipboard);
    QStringList all{"101530.avi"};
    for (int n = 1; n <= 99; ++n)
        all << QStringLiteral("101530_%1.avi").arg(n, 2, 10, QLatin1Char('0'));
    TempFolder folder(all);
    LocalFileSystem fileSystem;

    const CaptureSteps::MovieResult result =
        CaptureSteps::recordMovie(dispatchTo(device), fileSystem, folder.path(), kClock);

    EXPECT_EQ(result.outcome, MovieOutcome::NoFreeName);
    EXPECT_FALSE(device.callLines().contains("invoke 26"));
}

} // namespace
