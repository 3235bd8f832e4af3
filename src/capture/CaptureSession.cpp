#include "capture/CaptureSession.h"

#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cmath>

CaptureSession::CaptureSession(Clock &clock, EventPump &events, CaptureState &state)
    : m_clock(clock), m_events(events), m_state(state)
{
}

double CaptureSession::mode() const
{
    const Numbers::Converted<double> value = Numbers::toDouble(m_state.rensya);
    return value.ok() ? value.value : -1;
}

void CaptureSession::Wait(const qint32 &Interval)
{
    // Start and end live in this call only: a wait nested in another (a burst started from a
    // movie's closing pause) leaves the outer one alone.
    const float start = m_clock.secondsSinceMidnight();
    const float end = start + static_cast<float>(Interval) / 1000.0f;
    // The single-precision clock moves in steps (2 ms from 04:33 on, 4 ms from 09:06, 8 ms from
    // 18:12): it reads `end` once the time of day is past the middle of the step below it, and
    // `end` itself is rounded to a step, so that late in the day a 50 ms wait lasts 39-47 ms
    // (47 when it starts just as the clock steps). The sleep aims at the moment the clock reads
    // `end`, on the precise time, instead of waking up to a step late.
    const double readsEnd = (static_cast<double>(end) + std::nextafter(end, 0.0f)) / 2.0;
    for (float now = m_clock.secondsSinceMidnight(); now < end;
         now = m_clock.secondsSinceMidnight()) {
        // Rounded up, so that the wake-up does not come a little early and poll again.
        const double left = std::ceil((readsEnd - m_clock.preciseSecondsSinceMidnight()) * 1000.0);
        m_events.processEventsFor(static_cast<int>(std::max(1.0, left)));
        if (m_clock.secondsSinceMidnight() < start)
            return; // midnight has passed: the clock restarted near 0
    }
}

void CaptureSession::startStop(const std::function<void()> &movieTake,
                               const std::function<void()> &burstTake)
{
    if (mode() == 2)
        m_state.rensya_stop = 1;
    if (mode() == 0 && m_state.douga == 0)
        movieTake();
    if (mode() == 1)
        burstTake();
}

int CaptureSession::burstPasses(float captureTime, const std::function<void()> &takeStill)
{
    const float start = m_clock.secondsSinceMidnight();
    float deadline = start + captureTime;
    // After midnight the exam clock restarts below the deadline, and a step of the system's time
    // back moves the deadline away by as much: such a burst would end only by a stop, filling
    // the disk meanwhile. Its seconds are counted on the steady measure too, and it ends when
    // they have passed. Otherwise the exam clock's test comes first or within a step of its
    // single precision (8 ms late in the day).
    const double end = m_clock.elapsedSeconds() + static_cast<double>(captureTime);
    int passes = 0;
    // A stop moves the deadline a second into the past: the pass that saw it runs to its end and
    // the loop's own test ends the burst.
    while (m_clock.secondsSinceMidnight() < deadline && m_clock.elapsedSeconds() < end) {
        m_events.processPendingEvents();
        takeStill();
        ++passes;
        Wait(50);
        m_events.processPendingEvents();
        if (m_state.rensya_stop == 1)
            deadline = m_clock.secondsSinceMidnight() - 1.0f;
        m_events.processPendingEvents();
        if (mode() == 0)
            deadline = m_clock.secondsSinceMidnight() - 1.0f;
    }
    Wait(1000);
    return passes;
}

double CaptureSession::endBurst()
{
    m_state.rensya_stop = 0;
    if (mode() == 2)
        m_state.rensya = QStringLiteral("1");
    return mode();
}
