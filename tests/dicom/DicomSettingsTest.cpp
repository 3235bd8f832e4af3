#include "dicom/DicomSettings.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

using dicom::DicomSettings;
using dicom::readDicomSettings;

dicom::DicomSettingsReading readSection(const QMap<QString, QString> &section)
{
    return readDicomSettings(
        [&section](const QString &key, const QString &defaultValue) {
            return section.value(key, defaultValue);
        },
        QStringLiteral("/opt/tavrelo"));
}

const QMap<QString, QString> kLeast{{QStringLiteral("Enabled"), QStringLiteral("1")},
                                    {QStringLiteral("Host"), QStringLiteral("127.0.0.1")},
                                    {QStringLiteral("CalledAE"), QStringLiteral("PACS")}};

TEST(DicomSettingsTest, NoSectionOrDisabledIsOffWithoutAWord)
{
    for (const auto &section :
         {QMap<QString, QString>{},
          QMap<QString, QString>{{QStringLiteral("Enabled"), QStringLiteral("0")},
                                 {QStringLiteral("Port"), QStringLiteral("x")}}}) {
        const auto reading = readSection(section);
        EXPECT_FALSE(reading.settings);
        EXPECT_TRUE(reading.problem.isEmpty());
    }
}

TEST(DicomSettingsTest, KeysLeftOutTakeTheirDefaults)
{
    const auto reading = readSection(kLeast);
    ASSERT_TRUE(reading.settings) << reading.problem.toStdString();
    const DicomSettings &s = *reading.settings;
    EXPECT_EQ(s.port, 104);
    EXPECT_EQ(s.callingAE, QStringLiteral("TAVRELO"));
    EXPECT_EQ(s.modality, QStringLiteral("XC"));
    EXPECT_EQ(s.characterSet, QStringLiteral("ISO_IR 192"));
    EXPECT_EQ(s.anatomicRegion,
              (dicom::CodedRegion{QStringLiteral("38266002"), QStringLiteral("SCT"),
                                  QStringLiteral("Entire body")}));
    EXPECT_EQ(s.spool, QStringLiteral("/opt/tavrelo/dicom-spool"));
    EXPECT_EQ(s.keepSentDays, 7);
}

TEST(DicomSettingsTest, GivenValuesAreTaken)
{
    auto section = kLeast;
    section.insert(QStringLiteral("Port"), QStringLiteral("11112"));
    section.insert(QStringLiteral("Modality"), QStringLiteral("ES"));
    section.insert(QStringLiteral("AnatomicRegion"), QStringLiteral("T-56000^SRT^Stomach"));
    section.insert(QStringLiteral("Spool"), QStringLiteral("/var/spool/tavrelo"));
    section.insert(QStringLiteral("KeepSentDays"), QStringLiteral("0"));
    section.insert(QStringLiteral("CharacterSet"), QStringLiteral("ISO 2022 IR 87"));
    section.insert(QStringLiteral("Institution"), QStringLiteral("東京ﾘﾊﾋﾞﾘ診療所"));
    const auto reading = readSection(section);
    ASSERT_TRUE(reading.settings) << reading.problem.toStdString();
    EXPECT_EQ(reading.settings->port, 11112);
    EXPECT_EQ(reading.settings->modality, QStringLiteral("ES"));
    EXPECT_EQ(reading.settings->anatomicRegion.meaning, QStringLiteral("Stomach"));
    EXPECT_EQ(reading.settings->spool, QStringLiteral("/var/spool/tavrelo"));
    EXPECT_EQ(reading.settings->keepSentDays, 0);
    EXPECT_EQ(reading.settings->characterSet, QStringLiteral("ISO 2022 IR 87"));
}

struct WrongCase {
    const char *key;
    const char *value;
};

class DicomWrongValue : public ::testing::TestWithParam<WrongCase> {};

// A wrong value turns sending off and says, in Japanese, which key holds it.
TEST_P(DicomWrongValue, TurnsSendingOffNamingTheKey)
{
    auto section = kLeast;
    const QString key = QString::fromLatin1(GetParam().key);
    section.insert(key, QString::fromUtf8(GetParam().value));
    const auto reading = readSection(section);
    EXPECT_FALSE(reading.settings);
    EXPECT_TRUE(reading.problem.contains(key)) << reading.problem.toStdString();
    EXPECT_TRUE(reading.problem.contains(QStringLiteral("送信"))) << reading.problem.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DicomWrongValue,
    ::testing::Values(
        WrongCase{"Enabled", "yes"}, WrongCase{"Host", ""}, WrongCase{"Port", "0"},
        WrongCase{"Port", "65536"}, WrongCase{"Port", "104a"}, WrongCase{"CalledAE", ""},
        WrongCase{"CalledAE", "ABCDEFGHIJKLMNOPQ"}, WrongCase{"CalledAE", "PA\\CS"},
        WrongCase{"CallingAE", "   "}, WrongCase{"CallingAE", "端末"}, WrongCase{"Modality", "OT"},
        WrongCase{"AnatomicRegion", "T-56000^SRT"}, WrongCase{"AnatomicRegion", "^SRT^Stomach"},
        WrongCase{"CharacterSet", "ISO_IR 100"}, WrongCase{"CharacterSet", "ISO 2022 IR 13"},
        WrongCase{"TLS", "1"}, WrongCase{"Spool", "spool"}, WrongCase{"KeepSentDays", "-1"}));

// With the Japanese sets asked for, a text of the section that they cannot carry would turn
// every object to UTF-8: it is named instead. Under UTF-8 the same texts are taken.
TEST(DicomSettingsTest, TextsTheJapaneseSetsCannotCarryAreNamed)
{
    const struct {
        const char *key;
        const char *value;
    } cases[] = {{"Institution", "髙島医院"},
                 {"StationName", "内視鏡①"},
                 {"AnatomicRegion", "T-56000^SRT^胃①"}};
    for (const auto &c : cases) {
        auto section = kLeast;
        const QString key = QString::fromLatin1(c.key);
        section.insert(key, QString::fromUtf8(c.value));
        EXPECT_TRUE(readSection(section).settings) << c.key;
        section.insert(QStringLiteral("CharacterSet"), QStringLiteral("ISO 2022 IR 87"));
        const auto reading = readSection(section);
        EXPECT_FALSE(reading.settings) << c.key;
        EXPECT_TRUE(reading.problem.contains(key)) << reading.problem.toStdString();
    }
}

} // namespace
