#include "capture/CaptureSession.h"

#include "support/FakePlatform.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

/// The session on a fake clock that moves only when the event pump runs a pass.
class SessionFixture {
public:
    explicit SessionFixture(QTime start = QTime(10, 15, 30), int msecsPerPass = 10)
    {
        clock.set(QDateTime(QDate(2024, 5, 14), start));
        events.onPass = [this, msecsPerPass] {
            clock.advance(msecsPerPass);
            if (duringPass)
                duringPass(events.passes);
        };
    }

    FakeClock clock;
    FakeEventPump events;
    QString rensya = QStringLiteral("1");
    CaptureState state{rensya};
    CaptureSession session{clock, events, state};
    /// Scripted window events, by the number of the pass they arrive in.
    std::function<void(int pass)> duringPass;
};

struct WaitCase {
    const char *label;
    QTime start;
    qint32 interval;
    int msecsPerPass;
    int passes; // event passes the wait runs
};

void PrintTo(const WaitCase &c, std::ostream *os)
{
    *os << c.label;
}

class WaitTimes : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitTimes, ReturnsWhenTheTimeHasPassedOrAtMidnight)
{
    const WaitCase &c = GetParam();
    SessionFixture f(c.start, c.msecsPerPass);
    const qint32 interval = c.interval;

    f.session.Wait(interval);

    EXPECT_EQ(f.events.passes, c.passes);
    EXPECT_EQ(interval, c.interval); // passed by reference, left unchanged
    // Every pass slept in the event loop rather than polling, never past the end time.
    EXPECT_EQ(f.events.sleeps, f.events.passes);
    EXPECT_LE(f.events.longestSleep, std::max(c.interval, 0) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, WaitTimes,
    ::testing::Values(WaitCase{"zero returns at once", QTime(10, 0), 0, 10, 0},
                      WaitCase{"negative returns at once", QTime(10, 0), -500, 10, 0},
                      WaitCase{"50 ms in 10 ms passes", QTime(10, 0), 50, 10, 5},
                      WaitCase{"one second", QTime(10, 0), 1000, 100, 10},
                      WaitCase{"passes longer than the wait", QTime(10, 0), 50, 200, 1},
                      // 23:59:59.950 + 1 s: the clock restarts near 0, below the start time.
                      WaitCase{"across midnight returns at midnight", QTime(23, 59, 59, 950), 1000,
                               20, 3}));

TEST(Wait, NestedWaitsKeepTheirOwnTimes)
{
    SessionFixture f(QTime(10, 0), 10);
    int innerPasses = -1;
    f.duringPass = [&](int pass) {
        if (pass == 2) {
            const int before = f.events.passes;
            f.session.Wait(200);
            innerPasses = f.events.passes - before;
        }
    };
    const float start = f.clock.secondsSinceMidnight();

    f.session.Wait(100);

    // The inner wait ran its whole 200 ms inside the outer 100 ms, which then ended at once.
    EXPECT_EQ(innerPasses, 20);
    EXPECT_GE(f.clock.secondsSinceMidnight() - start, 0.2f);
    EXPECT_EQ(f.events.passes, 22);
}

struct StartStopCase {
    const char *label;
    QString mode;
    qint16 douga;
    QString modeSetByMovie; // what a handler nested in the movie makes of the mode; empty: none
    QStringList calls;
    qint16 stop;
};

void PrintTo(const StartStopCase &c, std::ostream *os)
{
    *os << c.label;
}

class StartStopRule : public ::testing::TestWithParam<StartStopCase> {};

TEST_P(StartStopRule, EachTestReadsTheStateAfresh)
{
    const StartStopCase &c = GetParam();
    SessionFixture f;
    f.rensya = c.mode;
    f.state.douga = c.douga;
    QStringList calls;

    f.session.startStop(
        [&] {
            calls << "movie";
            if (!c.modeSetByMovie.isEmpty())
                f.rensya = c.modeSetByMovie;
        },
        [&] { calls << "burst"; });

    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(f.state.rensya_stop, c.stop);
}

INSTANTIATE_TEST_SUITE_P(
    States, StartStopRule,
    ::testing::Values(StartStopCase{"movie mode starts a movie", "0", 0, {}, {"movie"}, 0},
                      StartStopCase{"movie running does nothing", "0", 1, {}, {}, 0},
                      StartStopCase{"burst mode starts a burst", "1", 0, {}, {"burst"}, 0},
                      StartStopCase{"running burst is asked to stop", "2", 0, {}, {}, 1},
                      StartStopCase{"burst mode ticked during the movie starts a burst after it",
                                    "0",
                                    0,
                                    "1",
                                    {"movie", "burst"},
                                    0},
                      StartStopCase{"a mode that is no number starts nothing", "x", 0, {}, {}, 0}));

struct BurstCase {
    const char *label;
    QTime start;
    float captureTime;
    int msecsPerPass;
    std::function<void(SessionFixture &, int pass)> events;
    int minPasses;
    int maxPasses;
};

void PrintTo(const BurstCase &c, std::ostream *os)
{
    *os << c.label;
}

class BurstLoop : public ::testing::TestWithParam<BurstCase> {};

TEST_P(BurstLoop, TakesStillsUntilTheDeadlineOrAStop)
{
    const BurstCase &c = GetParam();
    SessionFixture f(c.start, c.msecsPerPass);
    f.rensya = QStringLiteral("2");
    int stills = 0;
    if (c.events)
        f.duringPass = [&](int pass) { c.events(f, pass); };

    const int passes = f.session.burstPasses(c.captureTime, [&] { ++stills; });

    EXPECT_EQ(passes, stills);
    EXPECT_GE(stills, c.minPasses);
    EXPECT_LE(stills, c.maxPasses);
}

const QTime kMorning(10, 15, 30);

// One pass is 1 event pass + the 50 ms wait + 2 event passes.
INSTANTIATE_TEST_SUITE_P(
    Ends, BurstLoop,
    ::testing::Values(
        // 10 ms passes: 80 ms a still, so 1 s gives 13 stills.
        BurstCase{"capture time 1 gives stills", kMorning, 1.0f, 10, nullptr, 12, 13},
        BurstCase{"capture time shorter than a pass still gives one", kMorning, 1.0f, 2000, nullptr,
                  1, 1},
        BurstCase{"a stop pending from before gives exactly one still", kMorning, 5.0f, 10,
                  [](SessionFixture &f, int) { f.state.rensya_stop = 1; }, 1, 1},
        BurstCase{"a stop during the third pause ends after that pass", kMorning, 5.0f, 10,
                  [](SessionFixture &f, int pass) {
                      if (pass == 20)
                          f.state.rensya_stop = 1;
                  },
                  3, 3},
        BurstCase{"movie mode chosen meanwhile ends the burst", kMorning, 5.0f, 10,
                  [](SessionFixture &f, int pass) {
                      if (pass == 12)
                          f.rensya = QStringLiteral("0");
                  },
                  2, 2},
        // From 23:59:58 the deadline is 00:00:03 on the old day's scale; the clock restarts near
        // 0, below it, yet the burst ends when its 5 s have passed: 400 ms passes. The stop at
        // 00:00:06 only ends a burst that would otherwise run for ever.
        BurstCase{"across midnight ends when its seconds have passed", QTime(23, 59, 58), 5.0f, 100,
                  [](SessionFixture &f, int) {
                      const QTime now = f.clock.localDateTime().time();
                      if (now >= QTime(0, 0, 6) && now < QTime(12, 0))
                          f.state.rensya_stop = 1;
                  },
                  12, 13},
        // 5 s of 80-90 ms passes: on the single-precision clock a 50 ms wait takes five or six
        // 10 ms passes, and the one that spans midnight ends there. The stop at pass 2000 (some
        // 230 stills) only ends a burst that would otherwise run for ever.
        BurstCase{"started at 23:59:55 for 5 s ends at midnight", QTime(23, 59, 55), 5.0f, 10,
                  [](SessionFixture &f, int pass) {
                      if (pass == 2000)
                          f.state.rensya_stop = 1;
                  },
                  55, 64},
        // The clock is set back an hour during the second still: the deadline lies an hour
        // ahead again, yet the burst ends when its 5 s have passed.
        BurstCase{"across a step back ends when its seconds have passed", kMorning, 5.0f, 10,
                  [](SessionFixture &f, int pass) {
                      if (pass == 10)
                          f.clock.step(-3600 * 1000);
                      if (pass == 2000)
                          f.state.rensya_stop = 1;
                  },
                  55, 64},
        // A step forward moves the exam clock past the deadline: the pass of the second still,
        // in which it came, is the last.
        BurstCase{"a step forward past the deadline ends it", kMorning, 60.0f, 10,
                  [](SessionFixture &f, int pass) {
                      if (pass == 10)
                          f.clock.step(3600 * 1000);
                  },
                  2, 2}));

TEST(BurstLoop, EndsWithAOneSecondPause)
{
    SessionFixture f(QTime(10, 15, 30), 10);
    f.state.rensya_stop = 1;
    float lastStill = 0;

    f.session.burstPasses(5.0f, [&] { lastStill = f.clock.secondsSinceMidnight(); });

    const float pause = f.clock.secondsSinceMidnight() - lastStill;
    EXPECT_GE(pause, 1.05f); // the 50 ms after the still, then the closing second
    EXPECT_LT(pause, 1.2f);
}

struct EndCase {
    const char *label;
    QString modeAtEnd;
    QString modeAfter;
};

class BurstEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(BurstEnd, GivesBackBurstModeUnlessTheBoxChangedIt)
{
    SessionFixture f;
    f.rensya = GetParam().modeAtEnd;
    f.state.rensya_stop = 1;

    f.session.endBurst();

    EXPECT_EQ(f.rensya, GetParam().modeAfter);
    EXPECT_EQ(f.state.rensya_stop, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, BurstEnd,
                         ::testing::Values(EndCase{"running", "2", "1"},
                                           EndCase{"box cleared", "0", "0"},
                                           EndCase{"box ticked again", "1", "1"}));

} // namespace
