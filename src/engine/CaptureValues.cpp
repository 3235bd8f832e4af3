/*
 * Checks the control's texts and turns them into numbers the engine can use, giving nothing for a
 * value out of range.
 */
#include "engine/CaptureValues.h"

#include "platform/Numbers.h"

#include <QRegularExpression>

#include <gst/gst.h>

#include <numeric>

namespace CaptureValues {

std::optional<Fraction> parseRate(const QString &text)
{
    const auto value = Numbers::toDouble(text);
    if (!value.ok() || !(value.value > 0) || value.value > 1000)
        return std::nullopt;
    // With at most six decimals and a value up to 1000, the digits joined below fit an int: the
    // largest number is 1000000000.
    static const QRegularExpression plain(QStringLiteral("^\\+?(\\d+)(?:\\.(\\d{0,6}))?$"));
    const auto match = plain.match(text.trimmed());
    Fraction f;
    if (match.hasMatch()) {
        const QString digits = match.captured(1) + match.captured(2);
        f.num = digits.toInt();
        f.den = 1;
        for (int i = 0; i < match.captured(2).size(); ++i)
            f.den *= 10;
        // "12.50" arrives as 1250 over 100, and the divisor 50 makes it 25/2.
        const int g = std::gcd(f.num, f.den);
        f.num /= g;
        f.den /= g;
    } else {
        // Reached by numbers the pattern does not take, such as one with seven decimals; the
        // fraction may then be an approximation.
        gst_util_double_to_fraction(value.value, &f.num, &f.den);
    }
    if (f.num <= 0 || f.den <= 0)
        return std::nullopt;
    return f;
}

std::optional<int> parseSide(const QVariant &value)
{
    const auto side = Numbers::toInt32(value.toString());
    if (!side.ok() || side.value < 1 || side.value > kMaxSide)
        return std::nullopt;
    return side.value;
}

} // namespace CaptureValues
