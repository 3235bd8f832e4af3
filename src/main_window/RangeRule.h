#pragma once

#include "platform/Numbers.h"

#include <QString>

/// The range rule of a free-entry number box: an inclusive range, the message shown when the
/// text is outside it or not a number, and the text the box is reset to.
class RangeRule {
public:
    enum class Verdict { InRange, OutOfRange, NotANumber };

    struct Result {
        Verdict verdict = Verdict::InRange;
        Numbers::Failure failure = Numbers::Failure::None; // why the text is not a number
    };

    RangeRule(double minimum, double maximum, QString message, QString resetText);

    /// Capture time in seconds, 1 to 9000, reset to "5".
    static RangeRule captureTime();
    /// Frames per second, 1 to 30, reset to "15".
    static RangeRule frameRate();

    /// Reads the text with the strict conversion; fractions count, both bounds are inclusive.
    Result check(const QString &text) const;

    const QString &message() const { return m_message; }
    const QString &resetText() const { return m_resetText; }

private:
    double m_minimum;
    double m_maximum;
    QString m_message;
    QString m_resetText;
};
