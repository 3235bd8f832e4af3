#include "platform/EventPump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

void QtEventPump::processPendingEvents()
{
    QCoreApplication::processEvents();
}

void QtEventPump::processEventsFor(int msecs)
{
    // The timer is the wake-up for the end of the wait: WaitForMoreEvents sleeps in the event
    // dispatcher until the timer or any window event arrives, then processes what is pending.
    // A coarse timer may fire up to 5 % late, which a 50 ms pause between stills would feel.
    QTimer wakeUp;
    wakeUp.setTimerType(Qt::PreciseTimer);
    wakeUp.setSingleShot(true);
    wakeUp.start(msecs);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
