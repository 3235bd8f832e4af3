// The movie/burst button, the capture shortcuts of both windows and the capture-mode states, on
// the real main window with the recording device fake. The clock moves 10 ms with every pass of
// the event pump, and scripted events arrive inside the burst's and the waits' passes and inside
// the record call, as window events would.

#include "support/MainWindowFixture.h"

#include "side_windows/ClipForm.h"
#include "support/Controls.h"
#include "support/MainWindowAccess.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kMovieCaption = QStringLiteral("動画取込");
const QString kBurstCaption = QStringLiteral("連写取込");
const QString kStopCaption = QStringLiteral("（停止）");
const QString kNoDevice = QStringLiteral("ビデオ取込装置の接続を確認下さい");

// Drives the window in simulated time. A click on the capture button returns once the whole burst
// or movie is over, so a test acts in the middle of one through script, which the event pump calls
// from inside that click. The members are public because the case tables reach them from plain
// lambdas.
class CaptureCommands : public MainWindowFixture {
public:
    using MainWindowFixture::fake;
    using MainWindowFixture::removeSaveFolder;
    using MainWindowFixture::window;

    /// Starts the window with the saved mode, a capture time of 1 s and the clock running.
    void startWith(const QString &savedMode)
    {
        // The profile has to be written before start(), which is where the window picks up its
        // saved mode.
        writeProfile({{"rensya", savedMode}});
        start();
        named<QLineEdit>(window(), "Text11")->setText(QStringLiteral("1"));
        // Drops whatever the start itself reported or called, so that a test's expectations cover
        // its own actions alone.
        fake.messages.clear();
        fake.sound.log.clear();
        fake.device.clearCalls();
        // Installed after the start, so the passes of the start are not counted. The clock moves
        // first and the number goes up next, so the first script call sees pass 1 with 10 ms gone.
        fake.events.onPass = [this] {
            fake.clock.advance(10);
            ++m_pass;
            if (script)
                script(m_pass);
        };
    }

    /// What the folder holds once every still taken so far has been reported.
    QStringList files(const char *pattern)
    {
        // Stills are saved in the background. Without this wait a count taken right after a
        // capture could miss the last file, also when a script asks in the middle of a burst.
        window().waitForSaves();
        return QDir(saveFolder())
            .entryList({QString::fromLatin1(pattern)}, QDir::Files, QDir::Name);
    }
    int stills() { return static_cast<int>(files("*.jpg").size()); }
    QStringList movies() { return files("*.avi"); }
    QString caption() { return named<QPushButton>(window(), "Command1")->text(); }
    QString mode() { return settingsOf(window()).rensya; }
    // Counts from the moment startWith cleared the device's call log.
    int records() const { return static_cast<int>(fake.device.callLines().count("invoke 26")); }

    void press(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QTest::keyClick(target, key, modifiers);
    }
    /// Opens the clip window with one still, then forgets that still.
    ClipForm *openClipWindow()
    {
        // Taking a still is what brings up the clip window. The check is an EXPECT because the
        // fatal ASSERT macros cannot be used in a function that returns a value.
        window().picture_take();
        EXPECT_NE(clipFormOf(window()), nullptr);
        // files() waits for pending saves first, so the still is on disk when it is removed and
        // cannot turn up later in a test's count.
        for (const QString &name : files("*.jpg"))
            QFile::remove(saveFolder() + "/" + name);
        return clipFormOf(window());
    }

    /// The close request that a window manager sends for a window: its Alt+F4, its close box.
    static void requestClose(QWidget *target)
    {
        // Sent to the native window handle and not to the widget, so the request takes the way a
        // window manager's takes and no key press comes before it. The target must have been
        // shown, or it has no handle.
        QCloseEvent close;
        QCoreApplication::sendEvent(target->windowHandle(), &close);
    }

    /// Runs inside every pass of the event pump, with the pass's number.
    std::function<void(int pass)> script;
    int pass() const { return m_pass; }

private:
    // Runs on through the whole test and is not reset between bursts. Tests with several bursts
    // therefore work with differences or with pass() plus an offset.
    int m_pass = 0;
};

// ---- States and transitions -------------------------------------------------------------

struct TransitionCase {
    // One row: the mode saved in the profile, an optional step before the press, and what has to
    // hold once the press has returned. Stills are given as a range because a timed burst may fit
    // one more or one less.
    const char *label;
    QString savedMode;
    std::function<void(CaptureCommands &)> arrange; // before the command
    QString caption;                                // after the command
    QString mode;
    qint16 stop;
    int minStills;
    int maxStills;
    QStringList movies;
    QStringList messages; // "%1" is the save folder
};

// Found by googletest through the type's namespace, so a failing case is shown by its label and
// not as raw bytes.
void PrintTo(const TransitionCase &c, std::ostream *os)
{
    *os << c.label;
}

class TransitionTest : public CaptureCommands,
                       public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(TransitionTest, TheMovieBurstButtonDoesWhatTheStateSays)
{
    const TransitionCase &c = GetParam();
    startWith(c.savedMode);
    if (c.arrange)
        c.arrange(*this);
    // The arranging step may have raised messages of its own; the comparison below is for those of
    // the button.
    fake.messages.clear();

    named<QPushButton>(window(), "Command1")->click();

    EXPECT_EQ(caption(), c.caption);
    EXPECT_EQ(mode(), c.mode);
    EXPECT_EQ(window().rensya_stop, c.stop);
    EXPECT_EQ(window().douga, 0);
    EXPECT_GE(stills(), c.minStills);
    EXPECT_LE(stills(), c.maxStills);
    EXPECT_EQ(movies(), c.movies);
    QStringList messages;
    // The table is built before a save folder exists, so its path can be filled in only here.
    for (const QString &m : c.messages)
        messages << m.arg(saveFolder());
    EXPECT_EQ(fake.messages.texts(), messages);
}

// Mode "0" records a movie and mode "1" takes a burst. Mode "2" stands for a burst that is
// running, so a press there is taken as a stop: the request goes to 1 and nothing is captured,
// even though no burst exists after a start. With a stop already pending, a burst takes one still
// and resets the request to 0. One second at 80 ms a still is 12.5, hence 12 to 13.
INSTANTIATE_TEST_SUITE_P(
    States, TransitionTest,
    ::testing::Values(
        TransitionCase{"movie mode records one clip",
                       "0",
                       nullptr,
                       kMovieCaption,
                       "0",
                       0,
                       0,
                       0,
                       {"101530.avi"},
                       {}},
        TransitionCase{"movie mode without a device",
                       "0",
                       [](CaptureCommands &t) { t.fake.device.setPresent(false); },
                       kMovieCaption,
                       "0",
                       0,
                       0,
                       0,
                       {},
                       {kNoDevice}},
        TransitionCase{"movie mode with the folder missing",
                       "0",
                       [](CaptureCommands &t) { t.removeSaveFolder(); },
                       kMovieCaption,
                       "0",
                       0,
                       0,
                       0,
                       {},
                       {"%1がありません。確認お願いします。"}},
        // 1 s of 80 ms passes.
        TransitionCase{
            "burst mode takes a burst", "1", nullptr, kBurstCaption, "1", 0, 12, 13, {}, {}},
        TransitionCase{"burst mode without a device",
                       "1",
                       [](CaptureCommands &t) { t.fake.device.setPresent(false); },
                       kBurstCaption,
                       "1",
                       0,
                       0,
                       0,
                       {},
                       {kNoDevice}},
        TransitionCase{"a stop pending from idle gives exactly one still",
                       "1",
                       [](CaptureCommands &t) { t.press(&t.window(), Qt::Key_S, Qt::AltModifier); },
                       kBurstCaption,
                       "1",
                       0,
                       1,
                       1,
                       {},
                       {}},
        TransitionCase{"a stored burst only raises the stop request",
                       "2",
                       nullptr,
                       kMovieCaption,
                       "2",
                       1,
                       0,
                       0,
                       {},
                       {}},
        TransitionCase{"a greyed box clicked gives burst mode",
                       "2",
                       [](CaptureCommands &t) { named<QCheckBox>(t.window(), "Check1")->click(); },
                       kBurstCaption,
                       "1",
                       0,
                       12,
                       13,
                       {},
                       {}}));

TEST_F(CaptureCommands, StoredBurstAfterAStartWithMode2)
{
    startWith("2");
    EXPECT_EQ(named<QCheckBox>(window(), "Check1")->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(caption(), kMovieCaption);
    // Stills work as ever; the button only raises a stop request, which the first burst after a
    // click on the box still finds.
    named<QPushButton>(window(), "Command7")->click();
    // In mode 2 this press captures nothing and sets the stop request to 1. Ticking the box
    // afterwards changes the mode but leaves the request standing.
    named<QPushButton>(window(), "Command1")->click();
    named<QCheckBox>(window(), "Check1")->click();
    ASSERT_EQ(named<QCheckBox>(window(), "Check1")->checkState(), Qt::Checked);
    press(&window(), Qt::Key_R, Qt::AltModifier);
    // One still from Command7 and one from the burst, which met the pending request after its
    // first still and cleared it. A full burst would have brought a dozen more.
    EXPECT_EQ(stills(), 2);
    EXPECT_EQ(window().rensya_stop, 0);
    EXPECT_EQ(mode(), "1");
}

TEST_F(CaptureCommands, BurstShowsStopUntilItsClosingPauseIsOver)
{
    startWith("1");
    QStringList seen; // caption and mode once per pass
    script = [&](int) { seen << caption() + mode(); };
    named<QPushButton>(window(), "Command1")->click();
    // Stills for 1 s, then 1 s of closing pause: all the while "（停止）" and mode 2.
    EXPECT_GE(seen.size(), 190);
    // Comparing the count with the size makes a single pass with another caption or mode fail. The
    // bound above keeps an empty list from passing; 2 s at 10 ms a pass would give 200 entries.
    EXPECT_EQ(seen.count(kStopCaption + "2"), seen.size());
    EXPECT_EQ(caption(), kBurstCaption);
    EXPECT_EQ(mode(), "1");
    // Every still of the burst says so on the status line: the mode 2 and no stop request.
    window().waitForSaves();
    EXPECT_TRUE(named<QLineEdit>(window(), "Text4")->text().endsWith("を保存しました。20"));
}

// A burst that the exam clock alone would never end: through midnight, and across the system's
// time set back an hour. Each ends when its seconds have passed, with its closing steps.
TEST_F(CaptureCommands, BurstEndsWhenItsSecondsHavePassedWhateverTheClockDoes)
{
    // Both cases run one after the other on the same window. The first crosses midnight, where the
    // time of day falls back to zero; the second steps the clock back by an hour, 3,600,000 ms.
    const struct {
        const char *label;
        QTime start;
        qint64 stepAtPass; // msecs the clock is set by at pass 100; 0: none
    } cases[] = {
        {"started at 23:59:55 for 5 s", QTime(23, 59, 55), 0},
        {"set back an hour during the burst", QTime(10, 15, 30), -3600 * 1000},
    };
    startWith("1");
    named<QLineEdit>(window(), "Text11")->setText("5");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        fake.clock.set(QDateTime(QDate(2024, 5, 14), c.start));
        // Pass numbers carry over from the previous case, so the script below measures from here.
        // Its pass 100 is 1 s into the burst.
        const int first = pass();
        bool stopNeeded = false;
        script = [&](int p) {
            if (p - first == 100 && c.stepAtPass != 0)
                fake.clock.step(c.stepAtPass);
            // About 60 s into a 5 s burst: only so that one that never ends fails here.
            if (p - first == 6000) {
                // The flag is what fails the test; the stop request lets the click return, since a
                // burst that did not end would keep the test inside it for good.
                stopNeeded = true;
                window().rensya_stop = 1;
            }
        };
        named<QPushButton>(window(), "Command1")->click();
        // The script holds references to variables of this loop round, so it must be gone before
        // they are. Later waits may run passes too.
        script = nullptr;
        EXPECT_FALSE(stopNeeded);
        // 5 s of stills, then the 1 s closing pause (shorter at midnight) at 10 ms a pass.
        EXPECT_LE(pass() - first, 620);
        // 5 s at 80 ms a still is 62.5. The range leaves room below for the midnight case and one
        // still or so above.
        EXPECT_GE(stills(), 55);
        EXPECT_LE(stills(), 64);
        EXPECT_EQ(caption(), kBurstCaption);
        EXPECT_EQ(mode(), "1");
        // Empties the folder so that the next case counts from zero.
        for (const QString &name : files("*.jpg"))
            QFile::remove(saveFolder() + "/" + name);
    }
}

TEST_F(CaptureCommands, MovieSavesUnderTheClockAndPlaysTheSound)
{
    startWith("0");
    named<QLineEdit>(window(), "Text2")->setText("15");
    QStringList seen;
    // Runs inside the record call, the one moment at which the recording state can be seen from
    // outside: stop caption and douga 1.
    fake.device.setDuringRecord([&] { seen << caption() + QString::number(window().douga); });

    named<QPushButton>(window(), "Command1")->click();

    // Comparing the whole list also proves that the press recorded once.
    EXPECT_EQ(seen, QStringList{kStopCaption + "1"});
    EXPECT_EQ(named<QLineEdit>(window(), "Text4")->text(),
              saveFolder() + "/101530.avi" + "を保存しました。");
    // The rate typed into Text2 has to reach the device, not just stay in the box.
    EXPECT_EQ(fake.device.stored(DispatchId::FrameRate).toString(), "15");
    EXPECT_TRUE(fake.sound.log.contains("Command=Play"));
    // The closing pause: a second of processed events after the save.
    EXPECT_GE(pass(), 100);
}

// Recording and saving fail separately, as each has its own message. When recording fails, the
// save setting plays no part.
struct MovieFailureCase {
    const char *label;
    bool recordOk;
    bool saveOk;
    QString message; // %1 the save folder, %2 the engine's reason
};

class MovieFailures : public CaptureCommands,
                      public ::testing::WithParamInterface<MovieFailureCase> {};

TEST_P(MovieFailures, NameThePathAndSayNothingWasSaved)
{
    const MovieFailureCase &c = GetParam();
    startWith("0");
    // A marker text: if it is still there afterwards, the failed movie wrote nothing to the status
    // line.
    named<QLineEdit>(window(), "Text4")->setText("before");
    fake.device.setRecordSucceeds(c.recordOk);
    fake.device.setSaveSucceeds(c.saveOk);

    named<QPushButton>(window(), "Command1")->click();

    // Fatal, because first() below must not be called on an empty list.
    ASSERT_EQ(fake.messages.texts().size(), 1);
    const QString reason = fake.device.lastError();
    EXPECT_FALSE(reason.isEmpty());
    // Both values go into one arg call, which replaces %1 and %2 together. With two chained calls,
    // a percent sign with a digit in the path could be taken for a placeholder.
    EXPECT_EQ(fake.messages.texts().first(), c.message.arg(saveFolder(), reason));
    EXPECT_EQ(named<QLineEdit>(window(), "Text4")->text(), "before");
    EXPECT_FALSE(fake.sound.log.contains("Command=Play"));
    EXPECT_EQ(caption(), kMovieCaption);
    EXPECT_EQ(window().douga, 0);
    EXPECT_TRUE(movies().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MovieFailures,
    ::testing::Values(
        MovieFailureCase{"record", false, true,
                         "動画を録画できませんでした。%1/101530.aviは保存していません。\n（%2）"},
        MovieFailureCase{
            "save", true, false,
            "%1/101530.aviに動画を保存できませんでした。動画は保存していません。\n（%2）"}));

TEST_F(CaptureCommands, MovieKeepsAClipOfAnotherDayAtTheSameTime)
{
    startWith("0");
    // Takes the name that a movie started at 10:15:30 would get, so the new one has to move on to
    // 101530_01.avi.
    folder.write("gazou/101530.avi", "yesterday");
    named<QPushButton>(window(), "Command1")->click();
    EXPECT_EQ(movies(), (QStringList{"101530.avi", "101530_01.avi"}));
    EXPECT_EQ(named<QLineEdit>(window(), "Text4")->text(),
              saveFolder() + "/101530_01.aviを保存しました。");
    // The name alone would not show an overwrite, so the old content is read back as well.
    QFile old(saveFolder() + "/101530.avi");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "yesterday");
}

// ---- Nested cases -----------------------------------------------------------------------

TEST_F(CaptureCommands, StillInsideABurstIsOneMore)
{
    startWith("1");
    // If pass 30 were not reached, both would stay -1 and the comparison of after with before + 1
    // would fail, being -1 against 0.
    int before = -1;
    int after = -1;
    QString status;
    script = [&](int p) {
        if (p == 30) {
            // Each count waits for pending saves, so the difference between the two is the still
            // from Command7 and not a late one of the burst.
            before = stills();
            named<QPushButton>(window(), "Command7")->click();
            after = stills();
            status = named<QLineEdit>(window(), "Text4")->text();
        }
    };
    named<QPushButton>(window(), "Command1")->click();
    EXPECT_EQ(after, before + 1);
    // Taken inside the running burst: mode 2, no stop request; the burst went on after it.
    EXPECT_TRUE(status.endsWith("を保存しました。20"));
    EXPECT_GT(stills(), after);
    EXPECT_EQ(caption(), kBurstCaption);
}

// Tries each way to stop a burst in turn on one window. Those that go through the clip window must
// stop the burst without ending the program.
TEST_F(CaptureCommands, StopDuringABurstGivesAtMostOneMoreStill)
{
    struct Stopper {
        const char *label;
        std::function<void(CaptureCommands &)> stop;
    };
    const QList<Stopper> stoppers{
        {"button", [](CaptureCommands &t) { named<QPushButton>(t.window(), "Command1")->click(); }},
        {"Alt+R", [](CaptureCommands &t) { t.press(&t.window(), Qt::Key_R, Qt::AltModifier); }},
        {"Alt+F3", [](CaptureCommands &t) { t.press(&t.window(), Qt::Key_F3, Qt::AltModifier); }},
        {"Alt+S in the clip window",
         [](CaptureCommands &t) { t.press(clipFormOf(t.window()), Qt::Key_S, Qt::AltModifier); }},
        {"Alt+F4 in the clip window",
         [](CaptureCommands &t) { t.press(clipFormOf(t.window()), Qt::Key_F4, Qt::AltModifier); }},
        {"the window manager's close request for the clip window",
         [](CaptureCommands &t) { requestClose(clipFormOf(t.window())); }},
    };
    startWith("1");
    // Far longer than the test needs, so that the stop ends the burst and not the elapsed time.
    named<QLineEdit>(window(), "Text11")->setText("100");
    for (const Stopper &stopper : stoppers) {
        SCOPED_TRACE(stopper.label);
        // Needed in each round, because some of the stoppers close the clip window.
        openClipWindow();
        int atStop = -1;
        // Taken after the clip window is open, as an absolute pass number. 20 passes are 200 ms,
        // enough for a few stills before the stop.
        const int stopPass = pass() + 20;
        script = [&](int p) {
            if (p == stopPass) {
                // Counted before the stop, so a still that was already under way shows up as the
                // one allowed extra.
                atStop = stills();
                stopper.stop(*this);
            }
        };
        named<QPushButton>(window(), "Command1")->click();
        script = nullptr;
        // Also fails if the script did not reach its pass, since atStop would then still be -1.
        ASSERT_GE(atStop, 1);
        EXPECT_LE(stills() - atStop, 1);
        EXPECT_EQ(window().rensya_stop, 0);
        EXPECT_EQ(mode(), "1");
        EXPECT_EQ(caption(), kBurstCaption);
        EXPECT_EQ(process.exits, 0);
        for (const QString &name : files("*.jpg"))
            QFile::remove(saveFolder() + "/" + name);
    }
}

TEST_F(CaptureCommands, AltRHeldDownStartsThenStopsTheBurst)
{
    startWith("1");
    named<QLineEdit>(window(), "Text11")->setText("100");
    int atRepeat = -1;
    script = [&](int p) {
        // The keyboard's repeat delay: the first repeat comes half a second later.
        if (p == 50) {
            atRepeat = stills();
            // Sent from inside the first press, which has not returned yet. A held key gives just
            // such a second press without a release, and the running burst has to read it as a
            // stop.
            QTest::keyEvent(QTest::Press, &window(), Qt::Key_R, Qt::AltModifier);
        }
    };
    // Does not return until the burst is over, so the release below comes after the whole
    // sequence.
    QTest::keyPress(&window(), Qt::Key_R, Qt::AltModifier);
    QTest::keyRelease(&window(), Qt::Key_R, Qt::AltModifier);
    ASSERT_GE(atRepeat, 1);
    EXPECT_LE(stills() - atRepeat, 1);
    EXPECT_EQ(mode(), "1");
}

TEST_F(CaptureCommands, MovieInsideABurstAfterBurstModeWasCleared)
{
    startWith("1");
    named<QLineEdit>(window(), "Text11")->setText("100");
    // Two clicks nested in the running burst: the first sets mode 0, so the second records a movie
    // instead of asking for a stop. The outer burst resumes once that movie has returned.
    script = [&](int p) {
        if (p == 20) {
            named<QCheckBox>(window(), "Check1")
                ->click(); // burst mode off: mode 0, caption 動画取込
            named<QPushButton>(window(), "Command1")->click();
        }
    };
    named<QPushButton>(window(), "Command1")->click();
    EXPECT_EQ(movies(), QStringList{"101530.avi"});
    EXPECT_EQ(records(), 1);
    EXPECT_GE(stills(), 1);
    // 20 passes are 200 ms, room for about three stills at 80 ms each. A burst that carried on
    // after the movie would soon pass 4, with its time set to 100 s.
    EXPECT_LE(stills(), 4);
    // The burst ends at its next mode test and keeps the mode the box set: box, mode and
    // caption agree on movie mode.
    EXPECT_EQ(named<QCheckBox>(window(), "Check1")->checkState(), Qt::Unchecked);
    EXPECT_EQ(mode(), "0");
    EXPECT_EQ(caption(), kMovieCaption);
    EXPECT_EQ(window().douga, 0);
    EXPECT_EQ(window().rensya_stop, 0);
}

TEST_F(CaptureCommands, BurstInsideAMoviesClosingPauseAfterBurstModeWasTicked)
{
    startWith("0");
    bool recorded = false;
    bool ticked = false;
    fake.device.setDuringRecord([&] { recorded = true; });
    QStringList duringBurst;
    script = [&](int) {
        if (recorded && !ticked) {
            // Set before the clicks, because the burst they start runs passes of its own and calls
            // this script again. Set afterwards, it would let the clicks repeat inside themselves.
            ticked = true;
            named<QCheckBox>(window(), "Check1")->click(); // burst mode on during the closing pause
            named<QPushButton>(window(), "Command1")->click();
        }
        // douga 1 together with mode 2 picks out the passes in which the burst runs while the
        // movie has not finished yet.
        if (window().douga == 1 && mode() == "2")
            duringBurst << caption();
    };
    named<QPushButton>(window(), "Command1")->click();
    EXPECT_EQ(movies(), QStringList{"101530.avi"});
    // The nested burst, then the same first press's third test starts another one once the
    // movie has returned: both take their stills.
    EXPECT_GE(stills(), 20);
    // Without this, an empty list would satisfy the comparison below. As for the stills, one burst
    // of 1 s gives 12 or 13, so 20 cannot be reached without the second.
    EXPECT_FALSE(duringBurst.isEmpty());
    EXPECT_EQ(duringBurst.count(kStopCaption), duringBurst.size());
    // The movie's closing steps keep the burst mode the box set.
    EXPECT_EQ(mode(), "1");
    EXPECT_EQ(caption(), kBurstCaption);
    EXPECT_EQ(window().douga, 0);
}

TEST_F(CaptureCommands, BurstModeTickedDuringAMovieStartsABurstWithTheSamePress)
{
    startWith("0");
    // The box is ticked while the movie records. When the movie returns, the same press tests the
    // mode again, finds burst mode and takes a full burst of at least 12 stills.
    fake.device.setDuringRecord([&] { named<QCheckBox>(window(), "Check1")->click(); });
    named<QPushButton>(window(), "Command1")->click();
    EXPECT_EQ(movies(), QStringList{"101530.avi"});
    EXPECT_GE(stills(), 12);
    EXPECT_EQ(mode(), "1");
    EXPECT_EQ(caption(), kBurstCaption);
}

// An action carried out from inside the record call, with the stills and the stop request it
// should leave behind once the movie is done.
struct DuringRecordCase {
    const char *label;
    std::function<void(CaptureCommands &)> action;
    int stills;
    qint16 stop;
};

void PrintTo(const DuringRecordCase &c, std::ostream *os)
{
    *os << c.label;
}

class DuringRecording : public CaptureCommands,
                        public ::testing::WithParamInterface<DuringRecordCase> {};

TEST_P(DuringRecording, HandlersInsideTheRecordCallMeetTheMovieState)
{
    const DuringRecordCase &c = GetParam();
    startWith("0");
    // The action runs with douga at 1 and the outer press still on the stack, so a second movie or
    // a burst would be nested in the first.
    fake.device.setDuringRecord([&] { c.action(*this); });
    named<QPushButton>(window(), "Command1")->click();
    EXPECT_EQ(records(), 1); // no second movie
    EXPECT_EQ(movies(), QStringList{"101530.avi"});
    EXPECT_EQ(stills(), c.stills);
    // Only Alt+S leaves 1 here: the movie does not use up the request, so it waits for the next
    // burst.
    EXPECT_EQ(window().rensya_stop, c.stop);
    EXPECT_EQ(window().douga, 0);
    EXPECT_TRUE(fake.messages.shown().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, DuringRecording,
    ::testing::Values(
        DuringRecordCase{
            "a still",
            [](CaptureCommands &t) { named<QPushButton>(t.window(), "Command7")->click(); }, 1, 0},
        DuringRecordCase{
            "Ctrl+N",
            [](CaptureCommands &t) { t.press(&t.window(), Qt::Key_N, Qt::ControlModifier); }, 1, 0},
        DuringRecordCase{
            "Alt+R does nothing",
            [](CaptureCommands &t) { t.press(&t.window(), Qt::Key_R, Qt::AltModifier); }, 0, 0},
        DuringRecordCase{
            "the button does nothing",
            [](CaptureCommands &t) { named<QPushButton>(t.window(), "Command1")->click(); }, 0, 0},
        DuringRecordCase{
            "Alt+S stays pending",
            [](CaptureCommands &t) { t.press(&t.window(), Qt::Key_S, Qt::AltModifier); }, 0, 1}));

TEST_F(CaptureCommands, ExitDuringARecordingLeavesNoMovieUnderASavedName)
{
    startWith("0");
    QStringList moviesAtExit;
    QString modeAtExit;
    // The fake exit returns to its caller and the interrupted press runs on to its end. The folder
    // and the profile are therefore looked at inside the hook, at the moment a real process would
    // be gone.
    process.onExit = [&] {
        moviesAtExit = movies();
        modeAtExit = readProfile().value("rensya");
    };
    fake.device.setDuringRecord([&] { window().close(); });
    named<QPushButton>(window(), "Command1")->click();
    EXPECT_EQ(process.exits, 1);
    EXPECT_TRUE(moviesAtExit.isEmpty());
    // The recording does not change the stored mode, unlike a burst, which is saved as "2".
    EXPECT_EQ(modeAtExit, "0");
}

TEST_F(CaptureCommands, ExitDuringABurstSavesTheRunningMode)
{
    startWith("1");
    QString modeAtExit;
    process.onExit = [&] { modeAtExit = readProfile().value("rensya"); };
    script = [&](int p) {
        if (p == 20)
            named<QPushButton>(window(), "Command6")->click();
    };
    named<QPushButton>(window(), "Command1")->click();
    EXPECT_EQ(process.exits, 1);
    // This is how a profile comes to hold mode 2, the start state that the stored burst tests
    // begin from.
    EXPECT_EQ(modeAtExit, "2");
}

// ---- Keys ---------------------------------------------------------------------------------

enum class Effect { Nothing, Still, Burst, Stop };
// The window that gets the key press. The result is checked on the main window in both cases.
enum class Where { Main, Clip };

struct KeyCase {
    const char *label;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Effect effect;
};

using KeyInWindow = std::tuple<KeyCase, Where>;

// Each key is paired with each window: 11 keys and 2 windows give 22 tests.
class CaptureKeys : public CaptureCommands, public ::testing::WithParamInterface<KeyInWindow> {};

TEST_P(CaptureKeys, ActOnTheMainWindowFromEitherWindow)
{
    const auto &[c, where] = GetParam();
    startWith("1");
    // Opened for the main window cases too, so both start from the same state: clip window
    // present, folder empty, no stop pending.
    ClipForm *clip = openClipWindow();
    // In the main window the key goes to a text box, the place where a shortcut could be lost as
    // typed text.
    QWidget *target =
        where == Where::Main ? static_cast<QWidget *>(named<QLineEdit>(window(), "Text5")) : clip;
    const QString folderText = named<QLineEdit>(window(), "Text5")->text();

    press(target, c.key, c.modifiers);

    switch (c.effect) {
    case Effect::Nothing:
        EXPECT_EQ(stills(), 0);
        EXPECT_EQ(window().rensya_stop, 0);
        break;
    case Effect::Still:
        EXPECT_EQ(stills(), 1);
        EXPECT_EQ(window().rensya_stop, 0);
        break;
    case Effect::Burst:
        EXPECT_GE(stills(), 12);
        EXPECT_EQ(caption(), kBurstCaption);
        EXPECT_EQ(window().rensya_stop, 0);
        break;
    // With no burst running, nothing uses up the request, so it stays at 1.
    case Effect::Stop:
        EXPECT_EQ(stills(), 0);
        EXPECT_EQ(window().rensya_stop, 1);
        break;
    }
    // A bound key reaches the focused box without its character.
    if (c.effect != Effect::Nothing) {
        // Left out for keys without an effect, because a plain R or Shift+R is ordinary typing and
        // may change the box.
        EXPECT_EQ(named<QLineEdit>(window(), "Text5")->text(), folderText);
    }
    EXPECT_EQ(process.exits, 0);
}

// Test names may hold just letters, digits and underscores, so the labels in the key table are
// written without spaces or plus signs.
std::string keyName(const ::testing::TestParamInfo<KeyInWindow> &info)
{
    return std::string(std::get<0>(info.param).label) +
           (std::get<1>(info.param) == Where::Main ? "InMainWindow" : "InClipWindow");
}

// Alt decides: Ctrl+Alt+R and Shift+Alt+S act like Alt+R and Alt+S, while the same letters with
// Ctrl or Shift alone do nothing.
INSTANTIATE_TEST_SUITE_P(
    Keys, CaptureKeys,
    ::testing::Combine(
        ::testing::Values(
            KeyCase{"CtrlR", Qt::Key_R, Qt::ControlModifier, Effect::Nothing},
            KeyCase{"R", Qt::Key_R, Qt::NoModifier, Effect::Nothing},
            KeyCase{"ShiftR", Qt::Key_R, Qt::ShiftModifier, Effect::Nothing},
            KeyCase{"CtrlS", Qt::Key_S, Qt::ControlModifier, Effect::Nothing},
            KeyCase{"F3", Qt::Key_F3, Qt::NoModifier, Effect::Nothing},
            KeyCase{"AltR", Qt::Key_R, Qt::AltModifier, Effect::Burst},
            KeyCase{"CtrlAltR", Qt::Key_R, Qt::ControlModifier | Qt::AltModifier, Effect::Burst},
            KeyCase{"AltF3", Qt::Key_F3, Qt::AltModifier, Effect::Burst},
            KeyCase{"AltS", Qt::Key_S, Qt::AltModifier, Effect::Stop},
            KeyCase{"ShiftAltS", Qt::Key_S, Qt::ShiftModifier | Qt::AltModifier, Effect::Stop},
            KeyCase{"CtrlN", Qt::Key_N, Qt::ControlModifier, Effect::Still}),
        ::testing::Values(Where::Main, Where::Clip)),
    keyName);

TEST_F(CaptureCommands, AltF4InTheClipWindowClosesOnlyItAndLeavesTheStopPending)
{
    startWith("1");
    // A QPointer turns null when its object is deleted, which a plain pointer could not show.
    QPointer<ClipForm> clip = openClipWindow();
    press(clip, Qt::Key_F4, Qt::AltModifier);
    // A deferred delete waits for an event loop that this test does not run, so it is carried out
    // here. Otherwise the closed window would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clip.isNull());
    EXPECT_EQ(loadedWindowsOf(window()).count(), 1);
    EXPECT_EQ(process.exits, 0);
    EXPECT_EQ(window().rensya_stop, 1);
    // The next burst stores one still and ends.
    named<QPushButton>(window(), "Command1")->click();
    EXPECT_EQ(stills(), 1);
    EXPECT_EQ(window().rensya_stop, 0);
}

// Under a window manager Alt+F4 arrives as the window manager's close request, as a click on
// the close box does.
TEST_F(CaptureCommands, CloseRequestOfTheClipWindowClosesOnlyItAndLeavesTheStopPending)
{
    startWith("1");
    QPointer<ClipForm> clip = openClipWindow();
    // No key is involved here, so the pending stop has to come from the closing itself and not
    // from an Alt shortcut.
    requestClose(clip);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clip.isNull());
    EXPECT_EQ(loadedWindowsOf(window()).count(), 1);
    EXPECT_EQ(process.exits, 0);
    EXPECT_EQ(window().rensya_stop, 1);
    named<QPushButton>(window(), "Command1")->click();
    // A burst of the full second would have stored 12 or more; the pending request cuts it to one
    // still and is then cleared.
    EXPECT_EQ(stills(), 1);
    EXPECT_EQ(window().rensya_stop, 0);
}

TEST_F(CaptureCommands, AltF4InTheMainWindowRaisesTheStopThenEnds)
{
    startWith("1");
    qint16 stopAtExit = -1;
    // Read inside the exit hook to prove the order: the stop request is already 1 when the program
    // ends. The starting value -1 would show that the hook did not run.
    process.onExit = [&] { stopAtExit = window().rensya_stop; };
    press(named<QLineEdit>(window(), "Text5"), Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(process.exits, 1);
    EXPECT_EQ(stopAtExit, 1);
}

} // namespace
