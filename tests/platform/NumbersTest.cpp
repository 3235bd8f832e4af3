/*
 * Checks two ways of reading numbers from text. The strict conversions accept the whole text or
 * return a failure kind, and their integer forms round halves to the even neighbour before
 * checking the range. The lenient reading takes the leading digits and reports no failure.
 */
#include "platform/Numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using Numbers::Failure;

namespace {

// One text with its expected result for each type. An empty optional means that the conversion
// fails, so one text can pass as a double and still overflow 16 bits.
struct ConversionCase {
    const char *text;               // UTF-8
    std::optional<double> asDouble; // nullopt: fails with `failure`
    std::optional<qint16> asInt16;
    std::optional<qint32> asInt32;
    Failure failure = Failure::TypeMismatch; // for the conversions that fail
};

void PrintTo(const ConversionCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class StrictConversion : public ::testing::TestWithParam<ConversionCase> {};

// The value is compared only after success and the failure kind only after failure, so neither is
// relied on in the other case.
template <typename T>
void expectConverted(const Numbers::Converted<T> &converted, const std::optional<T> &expected,
                     Failure failure, const char *what)
{
    if (expected) {
        EXPECT_TRUE(converted.ok()) << what;
        EXPECT_EQ(converted.value, *expected) << what;
    } else {
        EXPECT_FALSE(converted.ok()) << what;
        EXPECT_EQ(converted.failure, failure) << what;
    }
}

TEST_P(StrictConversion, GivesValueOrFailureKind)
{
    const ConversionCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    expectConverted(Numbers::toDouble(text), c.asDouble, c.failure, "double");
    // A number too large for 16 bits may still fit 32 bits; a text that is no number fails
    // both the same way.
    const Failure intFailure = c.asDouble ? Failure::Overflow : c.failure;
    // "40000" is a valid double, so its 16-bit failure must be Overflow. "abc" is no double, so
    // its own TypeMismatch is expected from both integer types.
    expectConverted(Numbers::toInt16(text), c.asInt16, intFailure, "int16");
    expectConverted(Numbers::toInt32(text), c.asInt32, intFailure, "int32");
}

// Rounding comes before the range check: 32767.5 goes to the even 32768 and overflows 16 bits,
// while -32768.5 goes to the even -32768 and fits. A number too small for a double, such as
// 1e-400, becomes 0 and is no failure, unlike 1e400. Blanks and tabs around a number are accepted;
// a trailing newline, a group comma or full-width digits are not.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrictConversion,
    ::testing::Values(
        ConversionCase{" 12 ", 12.0, 12, 12}, ConversionCase{"\t7\t", 7.0, 7, 7},
        ConversionCase{"2.5", 2.5, 2, 2}, ConversionCase{"-3", -3.0, -3, -3},
        ConversionCase{"+4", 4.0, 4, 4}, ConversionCase{"1e3", 1000.0, 1000, 1000},
        ConversionCase{"1.5E-1", 0.15, 0, 0}, ConversionCase{".5", 0.5, 0, 0},
        ConversionCase{"5.", 5.0, 5, 5},
        // Halves go to the even neighbour.
        ConversionCase{"0.5", 0.5, 0, 0}, ConversionCase{"1.5", 1.5, 2, 2},
        ConversionCase{"-2.5", -2.5, -2, -2}, ConversionCase{"-3.5", -3.5, -4, -4},
        ConversionCase{"2.5000001", 2.5000001, 3, 3},
        // The 16-bit range.
        ConversionCase{"32767", 32767.0, 32767, 32767},
        ConversionCase{"32767.5", 32767.5, std::nullopt, 32768, Failure::Overflow},
        ConversionCase{"-32768.5", -32768.5, -32768, -32768},
        ConversionCase{"40000", 40000.0, std::nullopt, 40000, Failure::Overflow},
        ConversionCase{"2147483647.5", 2147483647.5, std::nullopt, std::nullopt, Failure::Overflow},
        ConversionCase{"1e400", std::nullopt, std::nullopt, std::nullopt, Failure::Overflow},
        ConversionCase{"-1e400", std::nullopt, std::nullopt, std::nullopt, Failure::Overflow},
        ConversionCase{"1e-400", 0.0, 0, 0},
        // Not numbers.
        ConversionCase{"", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"   ", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"abc", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"1,000", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"&H10", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"0x10", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"1e", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{".", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"- 1", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"1 2", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"12\n", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"inf", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"nan", std::nullopt, std::nullopt, std::nullopt},
        ConversionCase{"１２", std::nullopt, std::nullopt, std::nullopt}, // full-width digits
        ConversionCase{"\xe3\x80\x80"
                       "12",
                       std::nullopt, std::nullopt, std::nullopt})); // ideographic blank

TEST(StrictConversion, BooleanIsZeroOrNot)
{
    EXPECT_FALSE(Numbers::toBool(QStringLiteral("0")).value);
    EXPECT_FALSE(Numbers::toBool(QStringLiteral(" 0.0 ")).value);
    EXPECT_TRUE(Numbers::toBool(QStringLiteral("1")).value);
    EXPECT_TRUE(Numbers::toBool(QStringLiteral("2")).value);
    // -0.1 would round to 0 as an integer, so the test for zero must be made on the unrounded
    // double.
    EXPECT_TRUE(Numbers::toBool(QStringLiteral("-0.1")).value);
    EXPECT_EQ(Numbers::toBool(QStringLiteral("")).failure, Failure::TypeMismatch);
    // Only numbers convert; the word is rejected like any other text.
    EXPECT_EQ(Numbers::toBool(QStringLiteral("True")).failure, Failure::TypeMismatch);
}

TEST(StrictConversion, RoundsDoublesHalfToEven)
{
    EXPECT_EQ(Numbers::roundHalfEven(740.5), 740.0);
    EXPECT_EQ(Numbers::roundHalfEven(741.5), 742.0);
    // The result may be negative zero, which compares equal to 0.0.
    EXPECT_EQ(Numbers::roundHalfEven(-0.5), 0.0);
    EXPECT_EQ(Numbers::roundHalfEven(-1.5), -2.0);
    // 1e300 is beyond every built-in integer type, so rounding must not pass through one.
    EXPECT_EQ(Numbers::roundHalfEven(1e300), 1e300);
    EXPECT_EQ(Numbers::roundToInt16(32766.5).value, 32766);
    EXPECT_EQ(Numbers::roundToInt16(32767.5).failure, Failure::Overflow);
    // The tie goes to the even -2147483648, the lowest 32-bit value. One further down,
    // -2147483649.5 goes to -2147483650 and overflows.
    EXPECT_EQ(Numbers::roundToInt32(-2147483648.5).value, std::numeric_limits<qint32>::min());
    EXPECT_EQ(Numbers::roundToInt32(-2147483649.5).failure, Failure::Overflow);
}

TEST(StrictConversion, DescribesFailuresInThePlatformsWords)
{
    EXPECT_EQ(Numbers::describe(Failure::TypeMismatch), QStringLiteral("型が一致しません。"));
    EXPECT_EQ(Numbers::describe(Failure::Overflow), QStringLiteral("オーバーフローしました。"));
    // No failure gives no text, so a caller can tell the two apart by emptiness.
    EXPECT_TRUE(Numbers::describe(Failure::None).isEmpty());
}

struct LenientCase {
    const char *text;
    int expected;
};

class LenientReading : public ::testing::TestWithParam<LenientCase> {};

TEST_P(LenientReading, TakesLeadingDigits)
{
    EXPECT_EQ(Numbers::lenient(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

// Leading blanks are skipped and reading stops at the first other character, so "  12_x" gives 12.
// Text without leading digits gives 0, which a caller cannot tell from a real zero. Twenty nines
// stop at 2147483647 instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(Texts, LenientReading,
                         ::testing::Values(LenientCase{"07", 7}, LenientCase{"1a", 1},
                                           LenientCase{"a1", 0}, LenientCase{"", 0},
                                           LenientCase{"  12_x", 12}, LenientCase{"99", 99},
                                           LenientCase{"100", 100}, LenientCase{"１２", 0},
                                           LenientCase{"99999999999999999999", 2147483647}));

} // namespace
