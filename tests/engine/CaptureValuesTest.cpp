#include "engine/CaptureValues.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using CaptureValues::parseRate;
using CaptureValues::parseSide;

struct RateCase {
    const char *text;
    std::optional<std::pair<int, int>> expected; // numerator, denominator
};

void PrintTo(const RateCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class RateParsing : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateParsing, GivesTheExactFraction)
{
    const auto rate = parseRate(QString::fromUtf8(GetParam().text));
    ASSERT_EQ(rate.has_value(), GetParam().expected.has_value());
    if (rate) {
        EXPECT_EQ(rate->num, GetParam().expected->first);
        EXPECT_EQ(rate->den, GetParam().expected->second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RateParsing,
    ::testing::Values(
        // A plain decimal is taken exactly, in lowest terms: a movie's frame count and its
        // header's rate come from this fraction.
        RateCase{"15", std::pair(15, 1)}, RateCase{"29.97", std::pair(2997, 100)},
        RateCase{"7.5", std::pair(15, 2)}, RateCase{"29.970", std::pair(2997, 100)},
        RateCase{" 30 ", std::pair(30, 1)}, RateCase{"+25", std::pair(25, 1)},
        RateCase{"0.5", std::pair(1, 2)}, RateCase{"1000", std::pair(1000, 1)},
        // Written with an exponent: a number still, made a fraction by GStreamer.
        RateCase{"1e1", std::pair(10, 1)}, RateCase{"2.5e1", std::pair(25, 1)},
        // No rate: not a number, not positive, or beyond any camera.
        RateCase{"", std::nullopt}, RateCase{"abc", std::nullopt}, RateCase{"0", std::nullopt},
        RateCase{"-5", std::nullopt}, RateCase{"1,000", std::nullopt},
        RateCase{"0x1E", std::nullopt}, RateCase{"1000.5", std::nullopt},
        RateCase{"１５", std::nullopt}));

struct SideCase {
    QVariant value;
    std::optional<int> expected;
};

void PrintTo(const SideCase &c, std::ostream *os)
{
    *os << '"' << c.value.toString().toStdString() << '"';
}

class SideParsing : public ::testing::TestWithParam<SideCase> {};

TEST_P(SideParsing, TakesOnlyASizeTheEngineCanUse)
{
    EXPECT_EQ(parseSide(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, SideParsing,
    ::testing::Values(
        SideCase{QStringLiteral("640"), 640}, SideCase{QStringLiteral(" 480 "), 480},
        SideCase{720, 720}, SideCase{QStringLiteral("1"), 1},
        SideCase{QStringLiteral("8192"), 8192},
        // Halves go to the even neighbour, as every integer the program reads.
        SideCase{QStringLiteral("640.5"), 640}, SideCase{QStringLiteral("641.5"), 642},
        SideCase{QStringLiteral("1e3"), 1000}, SideCase{QStringLiteral("8193"), std::nullopt},
        SideCase{QStringLiteral("0"), std::nullopt}, SideCase{QStringLiteral("-640"), std::nullopt},
        SideCase{QStringLiteral(""), std::nullopt}, SideCase{QStringLiteral("640px"), std::nullopt},
        SideCase{QVariant(), std::nullopt}));

} // namespace
