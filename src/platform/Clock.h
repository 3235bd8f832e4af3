#pragma once

#include <QDateTime>

/// Time of day for the exam clock, the burst deadline and Wait.
class Clock {
public:
    virtual ~Clock() = default;
    /// Seconds since local midnight, with fractions, in single precision.
    virtual float secondsSinceMidnight() const = 0;
    /// The same time of day as finely as the system gives it: only for deciding how long to
    /// sleep, never for comparing with the clock.
    virtual double preciseSecondsSinceMidnight() const { return secondsSinceMidnight(); }
    virtual QDateTime localDateTime() const = 0;
    /// Seconds from an arbitrary origin on a steady measure, which neither midnight nor a step
    /// of the system's time moves: for bounding how long something lasts.
    virtual double elapsedSeconds() const = 0;
};

class SystemClock final : public Clock {
public:
    float secondsSinceMidnight() const override;
    double preciseSecondsSinceMidnight() const override;
    QDateTime localDateTime() const override;
    double elapsedSeconds() const override;
};
