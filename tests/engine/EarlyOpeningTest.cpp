/*
 * Checks work begun ahead on an EarlyOpening: prepare() only starts things, while open() leaves a
 * result that adopt() hands out once. Promises hold the work back, so the order of steps does not
 * depend on timing.
 */
#include "engine/EarlyOpening.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

using Result = SourceOpening::Result;

TEST(EarlyOpening, WithoutAnOpeningAheadNothingIsAdopted)
{
    EarlyOpening early;
    EXPECT_FALSE(early.adopt());
    early.prepare([] {});
    early.wait();
    EXPECT_FALSE(early.adopt());
}

TEST(EarlyOpening, AnOpeningAheadIsAdoptedOnceWithWhatItCameTo)
{
    EarlyOpening early;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    early.open([released] {
        released.wait();
        return SourceOpening{Result::Failed, QStringLiteral("busy")};
    });
    // Must come before adopt(), which has to wait for the result: the work cannot end until this
    // thread releases it.
    release.set_value();
    const std::optional<SourceOpening> opened = early.adopt();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->result, Result::Failed);
    EXPECT_EQ(opened->why, QStringLiteral("busy"));
    EXPECT_FALSE(early.adopt());
}

TEST(EarlyOpening, AStartUnderWayIsNotBegunAgain)
{
    std::atomic<int> starts{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        EarlyOpening early;
        early.prepare([&, released] {
            ++starts;
            released.wait();
        });
        // The first start cannot have finished, as it is released only on the next line.
        early.prepare([&] { ++starts; });
        release.set_value();
        early.wait();
    }
    EXPECT_EQ(starts.load(), 1);
}

} // namespace
