/*
 * Reads the local time of day from QTime and elapsed time from a steady clock, keeping no state.
 */
#include "platform/Clock.h"

#include <chrono>

float SystemClock::secondsSinceMidnight() const
{
    const QTime now = QTime::currentTime();
    // From 65536 s (18:12:16) on, neighbouring floats lie 1/128 s apart.
    return static_cast<float>(now.msecsSinceStartOfDay() / 1000.0);
}

double SystemClock::preciseSecondsSinceMidnight() const
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
}

QDateTime SystemClock::localDateTime() const
{
    return QDateTime::currentDateTime();
}

double SystemClock::elapsedSeconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
