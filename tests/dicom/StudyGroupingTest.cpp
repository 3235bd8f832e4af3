#include "dicom/StudyGrouping.h"

#include <gtest/gtest.h>

namespace {

// The same patient keeps one study and one stills series; another ID, even an earlier one
// coming back, opens a new study.
TEST(StudyGrouping, OneStudyAPatientAndANewOneWhenTheIdChanges)
{
    dicom::StudyGrouping grouping;
    const QDateTime clock(QDate(2027, 1, 4), QTime(9, 0));
    const auto a1 = grouping.nextStill(QStringLiteral("1"), QStringLiteral("山田^太郎"), clock);
    const auto a2 = grouping.nextStill(QStringLiteral("1"), QStringLiteral("山田^太郎"), clock);
    const auto b1 = grouping.nextStill(QStringLiteral("2"), QString(), clock);
    const auto a3 = grouping.nextStill(QStringLiteral("1"), QString(), clock);

    EXPECT_EQ(a1.studyUid, a2.studyUid);
    EXPECT_EQ(a1.seriesUid, a2.seriesUid);
    EXPECT_NE(a1.instanceUid, a2.instanceUid);
    EXPECT_EQ(a1.instanceNumber, 1);
    EXPECT_EQ(a2.instanceNumber, 2);
    EXPECT_NE(b1.studyUid, a1.studyUid);
    EXPECT_EQ(b1.instanceNumber, 1);
    EXPECT_NE(a3.studyUid, a1.studyUid);
    EXPECT_NE(a3.studyUid, b1.studyUid);
    EXPECT_EQ(b1.patientName, QString());
    EXPECT_EQ(a1.contentTime, clock);
}

} // namespace
