#include "platform/Numbers.h"

#include <QByteArray>

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace Numbers {

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The decimal exponent of the leading significant digit of an accepted number text
// (mantissa digits and exponent), used to tell an overflow from an underflow when the value
// is out of the double range. A text with no significant digit is zero and never out of range.
long long leadingDigitExponent(const QByteArray &text)
{
    int i = 0;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    long long integerDigits = 0;
    for (int j = i; j < text.size() && isDigit(text[j]); ++j)
        ++integerDigits;
    // For "0.00123e5" the one integer digit starts the position at 0, the three zeros lower it to
    // -3, and with the exponent 5 the result is 2, as fits 123.
    long long position = integerDigits - 1; // decimal exponent of the digit looked at
    long long lead = LLONG_MIN;
    for (; i < text.size() && (isDigit(text[i]) || text[i] == '.'); ++i) {
        if (text[i] == '.')
            continue;
        if (text[i] != '0') {
            lead = position;
            break;
        }
        --position;
    }
    while (i < text.size() && text[i] != 'e' && text[i] != 'E')
        ++i;
    long long exponent = 0;
    if (i < text.size()) {
        ++i;
        bool negative = false;
        if (text[i] == '+' || text[i] == '-')
            negative = text[i++] == '-';
        // The cap keeps a very long exponent from overflowing the sum; the text has passed
        // isNumberText(), so only digits are left here.
        for (; i < text.size(); ++i)
            exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    return lead == LLONG_MIN ? 0 : lead + exponent;
}

// Checks the grammar of a number: optional sign, digits with an optional fraction (at least
// one digit in all), optional exponent with at least one digit.
bool isNumberText(const QByteArray &text)
{
    int i = 0;
    const int n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    int digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // Lets "5." and ".5" pass, but not "." or a lone sign.
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        int exponentDigits = 0;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return false;
    }
    // Anything left over, such as the "x" of "12x", fails the whole text.
    return i == n;
}

template <typename T> Converted<T> failed(Failure failure)
{
    Converted<T> result;
    result.failure = failure;
    return result;
}

template <typename T> Converted<T> roundInto(double value)
{
    // A NaN would pass both comparisons below and reach the cast.
    if (!std::isfinite(value))
        return failed<T>(Failure::Overflow);
    // Rounding comes before the range check: for 16 bits 32767.4 gives 32767 and fits, while
    // 32767.5 goes to 32768 and overflows. Both limits are exact as doubles, and the cast below is
    // defined only inside them.
    const double rounded = roundHalfEven(value);
    if (rounded < double(std::numeric_limits<T>::min()) ||
        rounded > double(std::numeric_limits<T>::max()))
        return failed<T>(Failure::Overflow);
    Converted<T> result;
    result.value = static_cast<T>(rounded);
    return result;
}

template <typename T> Converted<T> textInto(const QString &text)
{
    const Converted<double> number = toDouble(text);
    if (!number.ok())
        return failed<T>(number.failure);
    return roundInto<T>(number.value);
}

} // namespace

Converted<double> toDouble(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;

    QByteArray ascii;
    ascii.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text[i].unicode();
        // Full-width digits and other non-ASCII characters fail here, before the narrowing to
        // char.
        if (c > 0x7f)
            return failed<double>(Failure::TypeMismatch);
        ascii.append(char(c));
    }
    // The check also shuts out "inf" and "nan", which from_chars would accept, and guarantees at
    // least one character for the sign test below.
    if (!isNumberText(ascii))
        return failed<double>(Failure::TypeMismatch);

    // std::from_chars takes no leading "+" and, unlike strtod, ignores the C locale that
    // QApplication sets from the environment (a German desktop would want "2,5").
    const char *first = ascii.constData();
    const char *last = first + ascii.size();
    bool negative = false;
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // "1e400" has its leading digit at 400 and overflows; "1e-400" has it at -400 and becomes
        // zero.
        if (leadingDigitExponent(ascii) > 0)
            return failed<double>(Failure::Overflow);
        value = 0; // too small to hold: the nearest double is zero
    } else if (ec != std::errc() || ptr != last) {
        return failed<double>(Failure::TypeMismatch);
    }
    Converted<double> result;
    result.value = negative ? -value : value;
    return result;
}

Converted<qint16> toInt16(const QString &text)
{
    return textInto<qint16>(text);
}

Converted<qint32> toInt32(const QString &text)
{
    return textInto<qint32>(text);
}

Converted<bool> toBool(const QString &text)
{
    const Converted<double> number = toDouble(text);
    if (!number.ok())
        return failed<bool>(number.failure);
    Converted<bool> result;
    // Not rounded first, so "0.4" is true.
    result.value = number.value != 0;
    return result;
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction < 0.5)
        return floor;
    if (fraction > 0.5)
        return floor + 1;
    // An exact half: 2.5 has the even floor 2 and stays there, 3.5 goes up to 4, and -2.5 with
    // floor -3 goes up to -2.
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

Converted<qint16> roundToInt16(double value)
{
    return roundInto<qint16>(value);
}

Converted<qint32> roundToInt32(double value)
{
    return roundInto<qint32>(value);
}

int lenient(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    long long value = 0;
    // Capped at each step, so a digit run of any length ends at INT_MAX instead of overflowing.
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i)
        value = std::min<long long>(value * 10 + (text[i].unicode() - '0'), INT_MAX);
    return int(value);
}

QString describe(Failure failure)
{
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::TypeMismatch:
        return QStringLiteral("型が一致しません。");
    case Failure::Overflow:
        return QStringLiteral("オーバーフローしました。");
    }
    return {};
}

} // namespace Numbers
