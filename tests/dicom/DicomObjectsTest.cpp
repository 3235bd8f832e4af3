#include "dicom/DicomObjects.h"
#include "dicom/DicomTesting.h"
#include "support/TempFolder.h"

#include <QRegularExpression>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

namespace {

using namespace dicom_testing;

dicom::CaptureIdentity identity()
{
    dicom::CaptureIdentity id;
    id.patientId = QStringLiteral("000123");
    id.patientName = QStringLiteral("山田^太郎");
    id.studyUid = dicom::newUid();
    id.seriesUid = dicom::newUid();
    id.instanceUid = dicom::newUid();
    id.contentTime = QDateTime(QDate(2027, 1, 4), QTime(9, 30, 15));
    return id;
}

struct StillCase {
    const char *modality;
    bool oddLength;
    const char *classUid;
};

class StillObject : public ::testing::TestWithParam<StillCase> {};

// The still goes out as the JPEG file's own bytes in one fragment, padded to an even length,
// in an object the validator finds no error in.
TEST_P(StillObject, CarriesTheFileBytesInAValidObject)
{
    const TempFolder folder;
    const QByteArray jpeg = jpegOfLength(GetParam().oddLength);
    ASSERT_FALSE(jpeg.isEmpty());
    auto settings = loopbackSettings(104, folder.path());
    settings.modality = QString::fromLatin1(GetParam().modality);
    const QString path = folder.file(QStringLiteral("still.dcm"));

    const auto written = dicom::writeStillObject(settings, identity(), jpeg, path);
    ASSERT_TRUE(written.ok()) << written.failure().reason.toStdString();

    const QString errors = validatorErrors(path);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    const QList<QByteArray> fragments = fragmentsOf(path);
    ASSERT_EQ(fragments.size(), 1);
    QByteArray expected = jpeg;
    if (GetParam().oddLength)
        expected.append('\0');
    EXPECT_EQ(fragments[0].size(), expected.size());
    EXPECT_TRUE(fragments[0] == expected);

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(OFFilename(path.toUtf8().constData())).good());
    OFString value;
    DcmDataset &set = *file.getDataset();
    EXPECT_TRUE(set.findAndGetOFString(DCM_SOPClassUID, value).good());
    EXPECT_EQ(value, GetParam().classUid);
    EXPECT_EQ(file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, value).good(), true);
    EXPECT_EQ(value, UID_JPEGProcess1TransferSyntax);
    set.findAndGetOFString(DCM_PhotometricInterpretation, value);
    EXPECT_EQ(value, "YBR_FULL_422");
    set.findAndGetOFString(DCM_PatientName, value);
    EXPECT_EQ(QString::fromUtf8(value.c_str()), QStringLiteral("山田^太郎"));
    set.findAndGetOFString(DCM_SpecificCharacterSet, value);
    EXPECT_EQ(value, "ISO_IR 192");
    set.findAndGetOFString(DCM_ContentTime, value);
    EXPECT_EQ(value, "093015");
    set.findAndGetOFString(DCM_BurnedInAnnotation, value);
    EXPECT_EQ(value, "NO");
}

INSTANTIATE_TEST_SUITE_P(Stills, StillObject,
                         ::testing::Values(StillCase{"XC", false, UID_VLPhotographicImageStorage},
                                           StillCase{"XC", true, UID_VLPhotographicImageStorage},
                                           StillCase{"ES", true, UID_VLEndoscopicImageStorage}));

TEST(BaselineFrame, ReadsTheFrameHeaderAndRefusesWhatBaselineCannotCarry)
{
    const auto frame = dicom::baselineFrame(jpegOfLength(false, 40, 30));
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame->width, 40);
    EXPECT_EQ(frame->height, 30);
    EXPECT_EQ(frame->components, 3);

    QByteArray progressive = jpegOfLength(false);
    const qsizetype sof = progressive.indexOf("\xff\xc0");
    ASSERT_GT(sof, 0);
    progressive[sof + 1] = char(0xc2);
    for (const QByteArray &bytes :
         {QByteArray(), QByteArray("GIF89a"), progressive, jpegOfLength(false).left(20)})
        EXPECT_FALSE(dicom::baselineFrame(bytes).ok());
}

TEST(NewUid, IsUniqueUnderTheRootAndFitsTheLimit)
{
    const QString a = dicom::newUid();
    const QString b = dicom::newUid();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(QStringLiteral("2.25.")));
    EXPECT_LE(a.size(), 64);
    // DICOM's numbers have no leading zero.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2\\.25\\.[1-9][0-9]*$")).match(a).hasMatch())
        << a.toStdString();
}

} // namespace
