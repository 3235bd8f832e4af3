/*
 * Tests three helpers of the settings controls without building the main window: the mapping
 * between list rows and JPEG qualities, the range check on typed numbers, and a check box that
 * turns grey from code but not from a click.
 */
#include "main_window/CheckBox3.h"
#include "main_window/QualityIndex.h"
#include "main_window/RangeRule.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(QualityIndex, MapsItemsToQualitiesAndBack)
{
    // The round trip holds from row to quality and back only; in the other direction several
    // qualities share a row.
    for (int index = 0; index < QualityIndex::kItems; ++index) {
        const std::optional<QString> quality = QualityIndex::qualityOf(index);
        ASSERT_TRUE(quality);
        EXPECT_EQ(QualityIndex::indexOf(*quality), index);
    }
    EXPECT_FALSE(QualityIndex::qualityOf(-1));
    EXPECT_FALSE(QualityIndex::qualityOf(5));
    // Halves go to the even index: 110 gives -0.5, 10 gives 4.5.
    EXPECT_EQ(QualityIndex::indexOf("110"), 0);
    // With steps of 20 down from 100, 129.9 gives -1.495 and rounds to -1, which is still a value.
    // 130 gives -1.5, goes to the even -2 and yields none; likewise 9.9 rounds to 5, past the last
    // row.
    EXPECT_EQ(QualityIndex::indexOf("129.9"), -1);
    EXPECT_EQ(QualityIndex::indexOf("10"), 4);
    EXPECT_FALSE(QualityIndex::indexOf("130"));
    EXPECT_FALSE(QualityIndex::indexOf("9.9"));
    EXPECT_FALSE(QualityIndex::indexOf(""));
}

TEST(RangeRule, BoundsAreInclusiveAndTextMustBeANumber)
{
    const RangeRule rule = RangeRule::frameRate();
    EXPECT_EQ(rule.check("1").verdict, RangeRule::Verdict::InRange);
    EXPECT_EQ(rule.check("30").verdict, RangeRule::Verdict::InRange);
    EXPECT_EQ(rule.check("30.01").verdict, RangeRule::Verdict::OutOfRange);
    EXPECT_EQ(rule.check("1e1").verdict, RangeRule::Verdict::InRange);
    const RangeRule::Result letters = rule.check("１５"); // full-width digits are no number
    EXPECT_EQ(letters.verdict, RangeRule::Verdict::NotANumber);
    EXPECT_EQ(letters.failure, Numbers::Failure::TypeMismatch);
    // The reset text replaces a refused entry, so it has to pass the same rule itself.
    EXPECT_EQ(rule.check(rule.resetText()).verdict, RangeRule::Verdict::InRange);
    const RangeRule time = RangeRule::captureTime();
    EXPECT_EQ(time.check(time.resetText()).verdict, RangeRule::Verdict::InRange);
}

TEST(CheckBox3, UserClicksToggleWhileCodeMayGrey)
{
    CheckBox3 box(QStringLiteral("silent"));
    QSignalSpy changes(&box, &QCheckBox::stateChanged);
    box.setCheckState(CheckBox3::stateOf(2));
    EXPECT_EQ(CheckBox3::valueOf(box.checkState()), 2);
    box.click();
    EXPECT_EQ(CheckBox3::valueOf(box.checkState()), 1);
    box.click();
    EXPECT_EQ(CheckBox3::valueOf(box.checkState()), 0);
    box.click();
    box.click();
    EXPECT_EQ(CheckBox3::valueOf(box.checkState()), 0); // never grey from a click
    // One signal from setting the grey state and one from each of the four clicks.
    EXPECT_EQ(changes.count(), 5);
    box.setCheckState(Qt::Unchecked); // no change, no signal
    EXPECT_EQ(changes.count(), 5);
}

} // namespace
