/*
 * Reads the local wall clock in whole milliseconds; late in the day the float result steps by
 * 1/128 second.
 */
#include "platform/Clock.h"

float SystemClock::secondsSinceMidnight() const
{
    const QTime now = QTime::currentTime();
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
