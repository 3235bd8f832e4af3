#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class Clock;
class EventPump;

/// The capture state: the mode as the settings hold it (`rensya`: 0 movie mode, 1 burst mode,
/// 2 a burst is running), `douga` (1 while a movie runs) and `rensya_stop` (1 asks a running
/// burst to stop). The settings keep the mode from one run to the next; the two flags live
/// only as long as the window that captures.
struct CaptureState {
    explicit CaptureState(QString &mode) : rensya(mode) {}

    CaptureState(const CaptureState &) = delete;
    CaptureState &operator=(const CaptureState &) = delete;

    QString &rensya;
    qint16 douga = 0;
    qint16 rensya_stop = 0;
};

/// The timing of every capture over the capture state: the movie/burst command's start/stop
/// rule, the burst loop and `Wait`. No widget: the main window turns what happens here into
/// captions and messages.
///
/// Everything runs on the one user-interface thread, but window events are processed inside
/// the burst loop and every wait, so any handler may run nested inside a capture. The state is
/// the only guard, and every test of it reads it afresh.
class CaptureSession {
public:
    CaptureSession(Clock &clock, EventPump &events, CaptureState &state);

    CaptureSession(const CaptureSession &) = delete;
    CaptureSession &operator=(const CaptureSession &) = delete;

    /// The mode read with the strict conversion; -1 when the text is no number.
    double mode() const;

    /// Waits `Interval` milliseconds on the seconds-since-midnight clock, processing window
    /// events, and returns early once the clock has passed midnight. An interval of 0 or less
    /// returns at once without processing anything. Between event batches the thread sleeps
    /// in the event loop until the end time or the next event, so a wait costs no CPU.
    void Wait(const qint32 &Interval);

    /// The movie/burst command: three separate tests, each reading the state afresh, so that a
    /// mode changed by a handler nested in the first action is seen by the later tests.
    void startStop(const std::function<void()> &movieTake, const std::function<void()> &burstTake);

    /// The timed part of a burst, once the device answered: stills until the deadline (start
    /// plus `captureTime` seconds on the exam clock), a stop request or a switch to movie mode,
    /// each pass processing events around its still and a 50 ms pause; then the one-second
    /// closing pause. It also ends once `captureTime` seconds have passed on the clock's steady
    /// measure, when midnight or a step of the time has moved the exam clock below the deadline.
    /// Returns the number of passes (stills attempted).
    int burstPasses(float captureTime, const std::function<void()> &takeStill);

    /// The burst's closing state: the stop request is cleared; a burst that still holds the
    /// mode gives it back as burst mode ("1"). A mode that the burst mode box changed meanwhile
    /// is kept, so that the box and the mode agree. Returns the mode now in force.
    double endBurst();

private:
    Clock &m_clock;
    EventPump &m_events;
    CaptureState &m_state;
};
