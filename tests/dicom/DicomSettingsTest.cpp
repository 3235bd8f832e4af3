/*
 * Checks how the [DICOM] section turns into settings for sending or into a message about what is
 * wrong. The tests feed the reader from a map in memory, mostly starting from the smallest section
 * that turns sending on and then changing keys. A reading ends in one of three ways: with
 * settings, without settings but with a problem text, or with neither when sending is simply off.
 * The TLS cases also use certificate and key files, taken from a set shared between them.
 */
#include "dicom/DicomSettings.h"
#include "dicom/TestCertificates.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace {

using dicom::DicomSettings;
using dicom::readDicomSettings;

// The reader asks for each key through the callback and passes its own default, so the defaults
// under test are the reader's. A key that is present but empty gives the empty text, not the
// default. The path is the base for the default spool, which becomes /opt/tavrelo/dicom-spool.
dicom::DicomSettingsReading readSection(const QMap<QString, QString> &section)
{
    return readDicomSettings(
        [&section](const QString &key, const QString &defaultValue) {
            return section.value(key, defaultValue);
        },
        QStringLiteral("/opt/tavrelo"));
}

// The smallest section that turns sending on. Tests copy it and insert into the copy; inserting a
// key that is already there replaces its value.
const QMap<QString, QString> kLeast{{QStringLiteral("Enabled"), QStringLiteral("1")},
                                    {QStringLiteral("Host"), QStringLiteral("127.0.0.1")},
                                    {QStringLiteral("CalledAE"), QStringLiteral("PACS")}};

TEST(DicomSettingsTest, NoSectionOrDisabledIsOffWithoutAWord)
{
    // The second section holds a port that is no number. While Enabled is 0 that must not be
    // reported.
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
    // An assertion, because the settings are dereferenced next and must be there.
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
    // The values checked below differ from the defaults, so a key that was ignored would show.
    auto section = kLeast;
    section.insert(QStringLiteral("Port"), QStringLiteral("11112"));
    section.insert(QStringLiteral("Modality"), QStringLiteral("ES"));
    section.insert(QStringLiteral("AnatomicRegion"), QStringLiteral("T-56000^SRT^Stomach"));
    section.insert(QStringLiteral("Spool"), QStringLiteral("/var/spool/tavrelo"));
    section.insert(QStringLiteral("KeepSentDays"), QStringLiteral("0"));
    section.insert(QStringLiteral("CharacterSet"), QStringLiteral("ISO 2022 IR 87"));
    // Mixes kanji with half-width katakana. The set chosen above has to carry both, or the whole
    // reading would be refused.
    section.insert(QStringLiteral("Institution"), QStringLiteral("東京ﾘﾊﾋﾞﾘ診療所"));
    const auto reading = readSection(section);
    ASSERT_TRUE(reading.settings) << reading.problem.toStdString();
    EXPECT_EQ(reading.settings->port, 11112);
    EXPECT_EQ(reading.settings->modality, QStringLiteral("ES"));
    EXPECT_EQ(reading.settings->anatomicRegion.meaning, QStringLiteral("Stomach"));
    EXPECT_EQ(reading.settings->spool, QStringLiteral("/var/spool/tavrelo"));
    // Zero is a value of its own here and must not be taken for a key left out.
    EXPECT_EQ(reading.settings->keepSentDays, 0);
    EXPECT_EQ(reading.settings->characterSet, QStringLiteral("ISO 2022 IR 87"));
    EXPECT_FALSE(reading.settings->tls);
}

struct WrongCase {
    const char *key;
    const char *value;
};

class DicomWrongValue : public ::testing::TestWithParam<WrongCase> {};

// A wrong value turns sending off and says, in Japanese, which key holds it.
TEST_P(DicomWrongValue, TurnsSendingOffNamingTheKey)
{
    // The wrong value is the only difference from a section that is accepted, so the refusal can
    // come from nothing else.
    auto section = kLeast;
    const QString key = QString::fromLatin1(GetParam().key);
    section.insert(key, QString::fromUtf8(GetParam().value));
    const auto reading = readSection(section);
    EXPECT_FALSE(reading.settings);
    EXPECT_TRUE(reading.problem.contains(key)) << reading.problem.toStdString();
    EXPECT_TRUE(reading.problem.contains(QStringLiteral("送信"))) << reading.problem.toStdString();
}

// The three file fields hold words and not paths, as the paths are known only at run time; the
// test looks them up. An empty word leaves the key out of the section. name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct TlsFilesCase {
    const char *name;
    const char *trusted; // a file of TestCertificates, "missing", "relative", "text" or ""
    const char *certificate;
    const char *privateKey;
    const char *wrongKey; // the key the message names; nullptr: taken
};

class DicomTlsFiles : public ::testing::TestWithParam<TlsFilesCase> {};

// TLS is taken only with files it can use, each loaded as the sending will load it: a missing,
// unreadable or wrong one is named with its key, and no message shows what a file holds.
TEST_P(DicomTlsFiles, AreTakenOnlyWhenTheyCanBeUsed)
{
    const TestCertificates &files = TestCertificates::get();
    // An empty path means that the certificates could not be made, and error then says why.
    ASSERT_FALSE(files.authority.isEmpty()) << files.error.toStdString();
    const TempFolder folder;
    // A file that exists and can be read but holds no PEM block, so that only its content can be
    // the reason for a refusal.
    QFile text(folder.file(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a certificate\n");
    text.close();
    // Turns the words of a case into paths. The missing file has an absolute path in a folder that
    // exists, so it differs from the relative one, which is wrong by its form.
    const QMap<QString, QString> named{
        {QStringLiteral("authority"), files.authority},
        {QStringLiteral("client"), files.client},
        {QStringLiteral("clientKey"), files.clientKey},
        {QStringLiteral("serverKey"), files.serverKey},
        {QStringLiteral("lockedKey"), files.lockedKey},
        {QStringLiteral("missing"), folder.file(QStringLiteral("none.pem"))},
        {QStringLiteral("relative"), QStringLiteral("certs/ca.pem")},
        {QStringLiteral("text"), text.fileName()},
    };
    auto section = kLeast;
    section.insert(QStringLiteral("TLS"), QStringLiteral("1"));
    const struct {
        const char *key;
        const char *file;
    } keys[] = {{"TrustedCertificate", GetParam().trusted},
                {"Certificate", GetParam().certificate},
                {"PrivateKey", GetParam().privateKey}};
    for (const auto &key : keys)
        if (*key.file)
            section.insert(QString::fromLatin1(key.key),
                           named.value(QString::fromLatin1(key.file)));

    const auto reading = readSection(section);

    // A case without a wrongKey expects the files to be taken, and the checks on the message do
    // not apply to it.
    if (!GetParam().wrongKey) {
        ASSERT_TRUE(reading.settings) << reading.problem.toStdString();
        EXPECT_TRUE(reading.settings->tls);
        EXPECT_EQ(reading.settings->trustedCertificate, files.authority);
        EXPECT_EQ(reading.settings->privateKey,
                  named.value(QString::fromLatin1(GetParam().privateKey)));
        return;
    }
    EXPECT_FALSE(reading.settings);
    // Certificate is also the end of TrustedCertificate. The fixed text before the key and the
    // space after it make sure that the message names exactly the expected one.
    EXPECT_TRUE(reading.problem.contains(QStringLiteral("[DICOM] の ") +
                                         QString::fromLatin1(GetParam().wrongKey) + u' '))
        << reading.problem.toStdString();
    EXPECT_TRUE(reading.problem.contains(QStringLiteral("送信"))) << reading.problem.toStdString();
    // PEM blocks begin and end with lines of five dashes, so finding none shows that no block was
    // copied into the message.
    EXPECT_FALSE(reading.problem.contains(QStringLiteral("-----")))
        << reading.problem.toStdString();
}

// A certificate and its key must come together, and the message names the one left out. In
// key_of_another both files are valid but do not belong together, and the key is the one named.
INSTANTIATE_TEST_SUITE_P(
    Files, DicomTlsFiles,
    ::testing::Values(
        TlsFilesCase{"trust_only", "authority", "", "", nullptr},
        TlsFilesCase{"station_certificate", "authority", "client", "clientKey", nullptr},
        TlsFilesCase{"no_trust", "", "", "", "TrustedCertificate"},
        TlsFilesCase{"trust_relative", "relative", "", "", "TrustedCertificate"},
        TlsFilesCase{"trust_missing", "missing", "", "", "TrustedCertificate"},
        TlsFilesCase{"trust_not_pem", "text", "", "", "TrustedCertificate"},
        TlsFilesCase{"trust_is_a_key", "clientKey", "", "", "TrustedCertificate"},
        TlsFilesCase{"certificate_without_key", "authority", "client", "", "PrivateKey"},
        TlsFilesCase{"key_without_certificate", "authority", "", "clientKey", "Certificate"},
        TlsFilesCase{"certificate_not_pem", "authority", "text", "clientKey", "Certificate"},
        TlsFilesCase{"key_of_another", "authority", "client", "serverKey", "PrivateKey"},
        TlsFilesCase{"key_locked", "authority", "client", "lockedKey", "PrivateKey"},
        TlsFilesCase{"key_missing", "authority", "client", "missing", "PrivateKey"}),
    [](const auto &info) { return std::string(info.param.name); });

// Several values lie just past a limit: ports 0 and 65536 enclose the valid range, and the 17
// letters are one more than an AE title may have. 104a must not be read as 104. A backslash
// separates values in DICOM, and a title of spaces only counts as empty. The regions lack the
// third part or have an empty first one.
INSTANTIATE_TEST_SUITE_P(
    Keys, DicomWrongValue,
    ::testing::Values(
        WrongCase{"Enabled", "yes"}, WrongCase{"Host", ""}, WrongCase{"Port", "0"},
        WrongCase{"Port", "65536"}, WrongCase{"Port", "104a"}, WrongCase{"CalledAE", ""},
        WrongCase{"CalledAE", "ABCDEFGHIJKLMNOPQ"}, WrongCase{"CalledAE", "PA\\CS"},
        WrongCase{"CallingAE", "   "}, WrongCase{"CallingAE", "端末"}, WrongCase{"Modality", "OT"},
        WrongCase{"AnatomicRegion", "T-56000^SRT"}, WrongCase{"AnatomicRegion", "^SRT^Stomach"},
        WrongCase{"CharacterSet", "ISO_IR 100"}, WrongCase{"CharacterSet", "ISO 2022 IR 13"},
        WrongCase{"TLS", "2"}, WrongCase{"Spool", "spool"}, WrongCase{"KeepSentDays", "-1"}));

// With the Japanese sets asked for, a text of the section that they cannot carry would turn
// every object to UTF-8: it is named instead. Under UTF-8 the same texts are taken.
TEST(DicomSettingsTest, TextsTheJapaneseSetsCannotCarryAreNamed)
{
    // These texts hold characters outside JIS X 0208, such as 髙 and ①, which UTF-8 can carry.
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
        // The first reading uses the default UTF-8 and shows that the text itself is accepted.
        // Only the character set changes before the second, so the refusal comes from the two
        // together.
        EXPECT_TRUE(readSection(section).settings) << c.key;
        section.insert(QStringLiteral("CharacterSet"), QStringLiteral("ISO 2022 IR 87"));
        const auto reading = readSection(section);
        EXPECT_FALSE(reading.settings) << c.key;
        // The message has to name the key that holds the text, not CharacterSet.
        EXPECT_TRUE(reading.problem.contains(key)) << reading.problem.toStdString();
    }
}

} // namespace
