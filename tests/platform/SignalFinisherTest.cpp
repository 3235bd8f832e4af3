#include "platform/SignalFinisher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <csignal>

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
