#pragma once

#include <QDateTime>

/// Time of day for the exam clock, the burst deadline and Wait.
class Clock {
public:
    virtual ~Clock() = default;
    /// Seconds since local midnight, with fractions, in single precision.
    virtual float secondsSinceMidnight() const = 0;
    virtual QDateTime localDateTime() const = 0;
};

class SystemClock final : public Clock {
public:
    float secondsSinceMidnight() const override;
    QDateTime localDateTime() const override;
};
