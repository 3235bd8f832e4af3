/*
 * Pins down that a Result holds either a value or a Failure, and that reading the side it does not
 * hold throws. Two small helpers return each outcome on demand, one with a value type and its own
 * failure kinds, the other with nothing to carry. The last suite checks the failures built from an
 * errno.
 */
#include "platform/Result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <variant>

namespace {

enum class Opening { Missing, Exists, Failed };

Result<int, Opening> opened(bool good)
{
    if (good)
        return 7;
    return Failure<Opening>{Opening::Exists, EEXIST, "File exists"};
}

Result<> synced(int code)
{
    if (code == 0)
        return {};
    return Failure<>::ofErrno(code);
}

TEST(Result, CarriesTheValueOrTheFailureWithItsKind)
{
    const auto good = opened(true);
    ASSERT_TRUE(good.ok());
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(good.value(), 7);
    EXPECT_EQ(*good, 7);
    EXPECT_THROW((void)good.failure(), std::bad_variant_access);

    const auto bad = opened(false);
    ASSERT_FALSE(bad.ok());
    EXPECT_FALSE(static_cast<bool>(bad));
    EXPECT_EQ(bad.failure(), (Failure<Opening>{Opening::Exists, EEXIST, "File exists"}));
    EXPECT_THROW((void)bad.value(), std::bad_variant_access);
}

TEST(Result, HoldsAValueThatOnlyMoves)
{
    Result<std::unique_ptr<int>> result(std::make_unique<int>(5));
    ASSERT_TRUE(result.ok());
    // Reads through the Result without taking the pointer, which must still be there for the move
    // below.
    EXPECT_EQ(*result.value(), 5);
    // Calling value() on an rvalue lets the pointer be moved out; a unique_ptr cannot be copied.
    const std::unique_ptr<int> taken = std::move(result).value();
    EXPECT_EQ(*taken, 5);
}

TEST(Result, OfNothingIsSuccessOrAFailure)
{
    const auto good = synced(0);
    EXPECT_TRUE(good.ok());
    // With no value type the exception is bad_optional_access, not the bad_variant_access of a
    // Result<int, Opening>.
    EXPECT_THROW((void)good.failure(), std::bad_optional_access);

    const auto bad = synced(EIO);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.failure().kind, FailureKind::Failed);
    EXPECT_EQ(bad.failure().error, EIO);
}

// A window puts the reason after its own message, so it must be the system's words for the
// errno, and each errno its own words.
class FailureOfErrno : public ::testing::TestWithParam<int> {};

TEST_P(FailureOfErrno, GivesTheSystemsWordsAndKeepsTheErrno)
{
    const int code = GetParam();
    const auto failure = Failure<Opening>::ofErrno(code, Opening::Missing);
    EXPECT_EQ(failure.kind, Opening::Missing);
    EXPECT_EQ(failure.error, code);
    EXPECT_EQ(failure.reason, QString::fromLocal8Bit(std::strerror(code)));
    EXPECT_FALSE(failure.reason.isEmpty());
    // Compares with EIO's words, or with ENOSPC's when the code is EIO itself, so no code is
    // compared with itself. Only the reason is read, so the kind left out here does not matter.
    EXPECT_NE(failure.reason, Failure<Opening>::ofErrno(code == EIO ? ENOSPC : EIO).reason);
}

INSTANTIATE_TEST_SUITE_P(Codes, FailureOfErrno,
                         ::testing::Values(ENOENT, EACCES, ENOSPC, EIO, EXDEV, EROFS));

} // namespace
