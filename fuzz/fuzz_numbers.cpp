// The strict number conversion against the C library's strtod on the same grammar, integer
// rounding against the C library's round-to-nearest-even, and the lenient reading.
#include "FuzzSupport.h"

#include "platform/Numbers.h"

#include <QString>

#include <cerrno>
#include <cfenv>
#include <climits>
#include <cmath>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// Optional sign, digits with an optional fraction (a digit in all), optional exponent.
bool isNumberText(const QByteArray &t)
{
    qsizetype i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    int digits = 0;
    for (; i < t.size() && isDigit(t[i]); ++i)
        ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && isDigit(t[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        int exponent = 0;
        for (; i < t.size() && isDigit(t[i]); ++i)
            ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == t.size();
}

template <typename T>
void checkInteger(const Numbers::Converted<T> &converted, const Numbers::Converted<double> &number)
{
    if (!number.ok()) {
        FUZZ_CHECK(!converted.ok() && converted.failure == number.failure);
        return;
    }
    const double rounded = std::nearbyint(number.value); // FE_TONEAREST: halves to even
    if (rounded < double(std::numeric_limits<T>::min()) ||
        rounded > double(std::numeric_limits<T>::max())) {
        FUZZ_CHECK(converted.failure == Numbers::Failure::Overflow);
        return;
    }
    FUZZ_CHECK(converted.ok());
    FUZZ_CHECK(converted.value == T(rounded));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    FUZZ_CHECK(std::fegetround() == FE_TONEAREST);
    const QByteArray bytes = bytesOf(data, size);
    const QString text = QString::fromUtf8(bytes);

    // The reference: blanks around, ASCII only, the grammar, then strtod in the C locale.
    QByteArray core = bytes;
    while (!core.isEmpty() && (core.front() == ' ' || core.front() == '\t'))
        core.remove(0, 1);
    while (!core.isEmpty() && (core.back() == ' ' || core.back() == '\t'))
        core.chop(1);
    const Numbers::Converted<double> number = Numbers::toDouble(text);
    if (!isNumberText(core) || text != QString::fromLatin1(bytes)) {
        // Not a number, or not plain ASCII (a byte above 0x7f is no number character).
        if (isNumberText(core) && text != QString::fromLatin1(bytes))
            FUZZ_CHECK(!number.ok());
        else
            FUZZ_CHECK(number.failure == Numbers::Failure::TypeMismatch);
    } else {
        errno = 0;
        const double expected = strtod_l(core.constData(), nullptr, cLocale);
        if (errno == ERANGE && std::isinf(expected)) {
            FUZZ_CHECK(number.failure == Numbers::Failure::Overflow);
        } else if (errno == ERANGE) {
            // Underflow: the nearest double, or zero.
            FUZZ_CHECK(number.ok());
            FUZZ_CHECK(number.value == expected || number.value == 0);
        } else {
            FUZZ_CHECK(number.ok());
            FUZZ_CHECK(number.value == expected);
            FUZZ_CHECK(std::signbit(number.value) == std::signbit(expected));
        }
    }

    checkInteger(Numbers::toInt16(text), number);
    checkInteger(Numbers::toInt32(text), number);
    if (number.ok()) {
        FUZZ_CHECK(Numbers::roundHalfEven(number.value) == std::nearbyint(number.value));
        const Numbers::Converted<bool> truth = Numbers::toBool(text);
        FUZZ_CHECK(truth.ok() && truth.value == (number.value != 0));
    }

    // The lenient reading: leading blanks, leading digits, else 0.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    qsizetype digitsEnd = i;
    while (digitsEnd < text.size() && text[digitsEnd] >= QLatin1Char('0') &&
           text[digitsEnd] <= QLatin1Char('9'))
        ++digitsEnd;
    if (digitsEnd - i <= 9) {
        const int expected = digitsEnd == i ? 0 : text.mid(i, digitsEnd - i).toInt();
        FUZZ_CHECK(Numbers::lenient(text) == expected);
    } else {
        (void)Numbers::lenient(text);
    }
    return 0;
}
