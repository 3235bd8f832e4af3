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

// Each movie is a series of its own in the patient's study, numbered after the stills' one.
TEST(StudyGrouping, EachMovieIsASeriesOfItsOwnInThePatientsStudy)
{
    dicom::StudyGrouping grouping;
    const QDateTime clock(QDate(2027, 1, 4), QTime(9, 0));
    const auto still = grouping.nextStill(QStringLiteral("1"), QString(), clock);
    const auto m1 = grouping.nextMovie(QStringLiteral("1"), QString(), clock);
    const auto m2 = grouping.nextMovie(QStringLiteral("1"), QString(), clock);
    const auto other = grouping.nextMovie(QStringLiteral("2"), QString(), clock);

    EXPECT_EQ(m1.studyUid, still.studyUid);
    EXPECT_EQ(m2.studyUid, still.studyUid);
    EXPECT_NE(m1.seriesUid, still.seriesUid);
    EXPECT_NE(m1.seriesUid, m2.seriesUid);
    EXPECT_EQ(still.seriesNumber, 1);
    EXPECT_EQ(m1.seriesNumber, 2);
    EXPECT_EQ(m2.seriesNumber, 3);
    EXPECT_NE(other.studyUid, still.studyUid);
    EXPECT_EQ(other.seriesNumber, 2);
}

} // namespace
