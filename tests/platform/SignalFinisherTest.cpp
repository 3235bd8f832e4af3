#include "platform/SignalFinisher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

void processEventsUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

// The program keeps a finisher armed for its whole life, so that a shutdown's SIGTERM closes the
// main window properly; a recording arms its own on top of it to finish the file first.
TEST(SignalFinisher, InnerFinisherTakesTheSignalAndHandsItOnWhenItEnds)
{
    SignalFinisher outer;
    ASSERT_TRUE(outer.arm());
    {
        SignalFinisher inner;
        ASSERT_TRUE(inner.arm());

        ::raise(SIGTERM);
        processEventsUntil([&] { return inner.receivedSignal() != 0; });
        EXPECT_EQ(inner.receivedSignal(), SIGTERM);
        EXPECT_EQ(outer.receivedSignal(), 0);

        inner.endWithSignal();
    }
    processEventsUntil([&] { return outer.receivedSignal() != 0; });
    EXPECT_EQ(outer.receivedSignal(), SIGTERM);
    outer.disarm();
}

TEST(SignalFinisher, DisarmedInnerLeavesTheOuterArmed)
{
    SignalFinisher outer;
    ASSERT_TRUE(outer.arm());
    {
        SignalFinisher inner;
        ASSERT_TRUE(inner.arm());
        inner.disarm();
    }
    ::raise(SIGINT);
    processEventsUntil([&] { return outer.receivedSignal() != 0; });
    EXPECT_EQ(outer.receivedSignal(), SIGINT);
    outer.disarm();
}

// A signal that comes as a recording ends, before the event loop has read it, must not be lost
// when the finisher is disarmed.
TEST(SignalFinisher, SignalNotYetReadIsHandedOnWhenDisarmed)
{
    SignalFinisher outer;
    ASSERT_TRUE(outer.arm());
    {
        SignalFinisher inner;
        ASSERT_TRUE(inner.arm());
        ::raise(SIGTERM); // no event processed before the disarm
        inner.disarm();
    }
    processEventsUntil([&] { return outer.receivedSignal() != 0; });
    EXPECT_EQ(outer.receivedSignal(), SIGTERM);
    outer.disarm();
}

TEST(SignalFinisher, ReceivedSignalSeesASignalTheLoopHasNotRead)
{
    SignalFinisher finisher;
    ASSERT_TRUE(finisher.arm());
    ::raise(SIGINT);
    EXPECT_EQ(finisher.receivedSignal(), SIGINT);
    finisher.disarm();
}

// Every signal by which the desktop ends a program (a shutdown, Ctrl+C in a terminal, a log-out
// or a closed terminal) reaches the user-interface thread instead of ending the program there.
class EndSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndSignal, IsReportedWhileArmed)
{
    SignalFinisher finisher;
    int reported = 0;
    QObject::connect(&finisher, &SignalFinisher::signalled, [&](int signal) { reported = signal; });
    ASSERT_TRUE(finisher.arm());
    ::raise(GetParam());
    processEventsUntil([&] { return reported != 0; });
    EXPECT_EQ(reported, GetParam());
    finisher.disarm();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto &info) { return std::string(sigabbrev_np(info.param)); });

// Qt ends the program with exit() when its X server goes; the finisher standing then runs first.
TEST(ExitFinisherDeathTest, RunsOnAnExitThatTheProgramDidNotAskFor)
{
    EXPECT_EXIT(
        {
            ExitFinisher finisher([] {
                std::fputs("finished\n", stderr);
                std::fflush(stderr);
            });
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "finished");
}

TEST(ExitFinisherDeathTest, IsGoneWithTheFinisher)
{
    EXPECT_EXIT(
        {
            {
                ExitFinisher finisher([] { std::_Exit(3); });
            }
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(ExitFinisherDeathTest, RunsNotForAnExitFromAnotherThread)
{
    EXPECT_EXIT(
        {
            ExitFinisher finisher([] { std::_Exit(3); });
            std::thread([] { std::exit(1); }).join();
        },
        ::testing::ExitedWithCode(1), "");
}
