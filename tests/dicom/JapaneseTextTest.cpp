#include "dicom/JapaneseText.h"
#include "dicom/DicomObjects.h"
#include "dicom/DicomTesting.h"
#include "dicom/LoopbackOrthanc.h"
#include "dicom/StoreSender.h"
#include "support/TempFolder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

namespace {

using Form = dicom::ObjectCharacterSet::Form;

// Escape sequences spelled out, so that a case reads like the byte listing of a standard's
// example: <B> ESC ( B, <J> ESC ( J, <K> ESC $ B.
QByteArray bytes(const char *spelled)
{
    QByteArray out(spelled);
    out.replace("<B>", "\x1b(B").replace("<J>", "\x1b(J").replace("<K>", "\x1b$B");
    return out;
}

struct EncodingCase {
    const char *what;
    const char *text;
    bool kanaFirst;
    const char *expected; // nullptr: the sets cannot carry it
};

class Iso2022Japanese : public ::testing::TestWithParam<EncodingCase> {};

// Each group of a name and each run of kanji or kana ends back in the first set, so that a
// reader finds every `^` and `=` and the value's end in it.
TEST_P(Iso2022Japanese, EncodesOrRefuses)
{
    const EncodingCase &c = GetParam();
    const std::optional<QByteArray> encoded =
        dicom::iso2022Japanese(QString::fromUtf8(c.text), c.kanaFirst);
    if (!c.expected) {
        EXPECT_FALSE(encoded) << encoded->toStdString();
        return;
    }
    ASSERT_TRUE(encoded);
    EXPECT_EQ(encoded->toHex(' ').toStdString(), bytes(c.expected).toHex(' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Names, Iso2022Japanese,
    ::testing::Values(EncodingCase{"ascii", "SUZUKI^ICHIRO", false, "SUZUKI^ICHIRO"},
                      EncodingCase{"kanji", "山田^太郎", false, "<K>;3ED<B>^<K>B@O:<B>"},
                      EncodingCase{"three groups", "Yamada^Tarou=山田^太郎=やまだ^たろう", false,
                                   "Yamada^Tarou=<K>;3ED<B>^<K>B@O:<B>=<K>$d$^$@<B>^<K>$?$m$&<B>"},
                      EncodingCase{"katakana", "ヤマダ^タロウ", false, "<K>%d%^%@<B>^<K>%?%m%&<B>"},
                      EncodingCase{"mixed in one group", "田中2号", false, "<K>EDCf<B>2<K>9f<B>"},
                      EncodingCase{"full-width letters", "ＡＢ", false, "<K>#A#B<B>"},
                      EncodingCase{"wave dash from Windows", "～", false, "<K>!A<B>"},
                      EncodingCase{
                          "half-width kana first", "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう", true,
                          "\xd4\xcf\xc0\xde^\xc0\xdb\xb3=<K>;3ED<J>^<K>B@O:<J>=<K>$d$^$@<J>^"
                          "<K>$?$m$&<J>"},
                      EncodingCase{"kana after kanji", "山ﾔ", true, "<K>;3<J>\xd4"},
                      EncodingCase{"half-width kana without its set", "ﾔﾏﾀﾞ", false, nullptr},
                      EncodingCase{"tilde in JIS X 0201", "A~B", true, nullptr},
                      EncodingCase{"IBM extension", "髙橋^一郎", false, nullptr},
                      EncodingCase{"compatibility ideograph", "山﨑", false, nullptr},
                      EncodingCase{"NEC special character", "①", false, nullptr},
                      EncodingCase{"JIS X 0212 only", "丂", false, nullptr},
                      EncodingCase{"outside the BMP", "𠮷田", false, nullptr}),
    [](const auto &info) {
        std::string name;
        for (const char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

struct SetCase {
    const char *configured;
    QStringList texts;
    Form form;
    bool fellBack;
    const char *value;
};

// The set follows the profile, with JIS X 0201 first only when a text needs its katakana, and
// UTF-8 for an object whose texts the Japanese sets cannot carry.
TEST(ObjectCharacterSet, FollowsTheProfileAndTheTexts)
{
    const SetCase cases[] = {
        {"ISO_IR 192",
         {QStringLiteral("髙橋"), QStringLiteral("ﾀｶﾊｼ")},
         Form::Utf8,
         false,
         "ISO_IR 192"},
        {"ISO 2022 IR 87",
         {QStringLiteral("山田^太郎"), QStringLiteral("000123")},
         Form::Jis,
         false,
         "\\ISO 2022 IR 87"},
        {"ISO 2022 IR 87",
         {QStringLiteral("SATO"), QString()},
         Form::Jis,
         false,
         "\\ISO 2022 IR 87"},
        {"ISO 2022 IR 87",
         {QStringLiteral("山田"), QStringLiteral("ﾔﾏﾀﾞ")},
         Form::KanaFirstJis,
         false,
         "ISO 2022 IR 13\\ISO 2022 IR 87"},
        {"ISO 2022 IR 87",
         {QStringLiteral("髙橋^一郎"), QStringLiteral("000123")},
         Form::Utf8,
         true,
         "ISO_IR 192"},
        {"ISO 2022 IR 87",
         {QStringLiteral("ﾀｶﾊｼ"), QStringLiteral("ID~1")},
         Form::Utf8,
         true,
         "ISO_IR 192"},
    };
    for (const SetCase &c : cases) {
        const dicom::ObjectCharacterSet set =
            dicom::characterSetFor(QString::fromLatin1(c.configured), c.texts);
        const std::string what = c.texts.join(u'|').toStdString();
        EXPECT_EQ(set.form, c.form) << what;
        EXPECT_EQ(set.fellBack, c.fellBack) << what;
        EXPECT_EQ(set.specificCharacterSet(), QString::fromLatin1(c.value)) << what;
    }
}

struct ObjectCase {
    const char *name;
    const char *characterSet; // written into the object
    const char *nameBytes;    // the name as the object holds it
    const char *institutionBytes;
};

class JapaneseNameObject : public ::testing::TestWithParam<ObjectCase> {};

// With the Japanese sets asked for, a still holds the name in them (or, when they cannot carry
// it, in UTF-8 with the set saying so) and the validator finds no error in it.
TEST_P(JapaneseNameObject, HoldsTheNameInItsSet)
{
    const TempFolder folder;
    auto settings = dicom_testing::loopbackSettings(104, folder.path());
    settings.characterSet = dicom::jisCharacterSet();
    settings.institution = QStringLiteral("東京診療所");
    dicom::CaptureIdentity identity;
    identity.patientId = QStringLiteral("000123");
    identity.patientName = QString::fromUtf8(GetParam().name);
    identity.studyUid = dicom::newUid();
    identity.seriesUid = dicom::newUid();
    identity.instanceUid = dicom::newUid();
    identity.contentTime = QDateTime(QDate(2027, 1, 4), QTime(9, 30, 15));
    const QString path = folder.file(QStringLiteral("still.dcm"));

    const auto written =
        dicom::writeStillObject(settings, identity, dicom_testing::jpegOfLength(false), path);
    ASSERT_TRUE(written.ok()) << written.failure().reason.toStdString();

    const QString errors = dicom_testing::validatorErrors(path);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(OFFilename(path.toUtf8().constData())).good());
    DcmDataset &set = *file.getDataset();
    OFString value;
    set.findAndGetOFStringArray(DCM_SpecificCharacterSet, value);
    EXPECT_EQ(value, GetParam().characterSet);
    set.findAndGetOFString(DCM_PatientName, value);
    EXPECT_EQ(QByteArray(value.c_str()).toHex(' ').toStdString(),
              bytes(GetParam().nameBytes).toHex(' ').toStdString());
    set.findAndGetOFString(DCM_InstitutionName, value);
    EXPECT_EQ(QByteArray(value.c_str()).toHex(' ').toStdString(),
              bytes(GetParam().institutionBytes).toHex(' ').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Names, JapaneseNameObject,
    ::testing::Values(ObjectCase{"山田^太郎=やまだ^たろう", "\\ISO 2022 IR 87",
                                 "<K>;3ED<B>^<K>B@O:<B>=<K>$d$^$@<B>^<K>$?$m$&<B>",
                                 "<K>El5~?GNE=j<B>"},
                      ObjectCase{"ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎", "ISO 2022 IR 13\\ISO 2022 IR 87",
                                 "\xd4\xcf\xc0\xde^\xc0\xdb\xb3=<K>;3ED<J>^<K>B@O:<J>",
                                 "<K>El5~?GNE=j<J>"},
                      ObjectCase{"髙橋^一郎", "ISO_IR 192", "髙橋^一郎", "東京診療所"}));

// A PACS reads the names back as they were taken, in the Japanese sets or, for a name they
// cannot carry, in UTF-8.
TEST(JapaneseNamesSent, ArriveInThePacsAsTaken)
{
    using namespace std::chrono_literals;
    dicom::prepareProcessForSending();
    LoopbackOrthanc orthanc;
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    const TempFolder folder;
    auto settings =
        dicom_testing::loopbackSettings(orthanc.dicomPort(), folder.file(QStringLiteral("spool")));
    settings.characterSet = dicom::jisCharacterSet();
    const QStringList names = {QStringLiteral("山田^太郎=やまだ^たろう"),
                               QStringLiteral("ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎"), QStringLiteral("髙橋^一郎")};
    QStringList files;
    for (int n = 0; n < names.size(); ++n) {
        dicom::CaptureIdentity identity;
        identity.patientId = QStringLiteral("P%1").arg(n);
        identity.patientName = names[n];
        identity.studyUid = dicom::newUid();
        identity.seriesUid = dicom::newUid();
        identity.instanceUid = dicom::newUid();
        identity.contentTime = QDateTime(QDate(2027, 1, 4), QTime(9, 0, n));
        files << folder.file(QStringLiteral("%1.dcm").arg(n));
        ASSERT_TRUE(dicom::writeStillObject(settings, identity, dicom_testing::jpegOfLength(false),
                                            files.back())
                        .ok());
    }
    dicom::StoreSender sender(settings);
    for (const QString &file : files)
        EXPECT_EQ(sender.send(file).kind, dicom::SendOutcome::Kind::Stored)
            << orthanc.log().toStdString();

    QMap<QString, QString> arrived; // the patient's name by ID
    for (const QJsonValue patient : orthanc.json(QStringLiteral("/patients")).toArray()) {
        const QJsonObject tags = orthanc.json(QStringLiteral("/patients/") + patient.toString())
                                     .toObject()
                                     .value(QStringLiteral("MainDicomTags"))
                                     .toObject();
        arrived.insert(tags.value(QStringLiteral("PatientID")).toString(),
                       tags.value(QStringLiteral("PatientName")).toString());
    }
    EXPECT_EQ(arrived.keys(),
              (QStringList{QStringLiteral("P0"), QStringLiteral("P1"), QStringLiteral("P2")}));
    EXPECT_EQ(arrived.value(QStringLiteral("P0")), names[0]);
    // P1 is not compared: Orthanc 1.10.1 reads JIS X 0201 first and ignores the escape to
    // JIS X 0208 after it, a reading of its own; the bytes are checked above.
    EXPECT_EQ(arrived.value(QStringLiteral("P2")), names[2]);
}

} // namespace
