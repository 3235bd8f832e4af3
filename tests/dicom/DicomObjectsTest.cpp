/*
 * Checks the DICOM objects that stills and movies are written to. The object tests write a file to
 * a temporary folder, read it back with DCMTK and compare its fragments and attributes with the
 * input. Stills start from a generated JPEG; movies start from a generated AVI, whose frames are
 * taken out first and then handed to the writer. The other tests call the helpers for frame
 * headers, UIDs and Huffman tables directly. Nothing is sent, so no server is needed.
 */
#include "dicom/DicomObjects.h"
#include "dicom/DicomTesting.h"
#include "dicom/MovieFrames.h"
#include "support/TempFolder.h"

#include <QImage>
#include <QRegularExpression>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <gtest/gtest.h>

namespace {

using namespace dicom_testing;

// modality goes into the settings and classUid is the storage class the object must then carry.
// oddLength asks for a JPEG with an odd byte count, which brings the padding into play.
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
    // The port has no effect here, as the object is only written to a file.
    auto settings = loopbackSettings(104, folder.path());
    settings.modality = QString::fromLatin1(GetParam().modality);
    const QString path = folder.file(QStringLiteral("still.dcm"));

    const auto written = dicom::writeStillObject(settings, sampleIdentity(), jpeg, path);
    ASSERT_TRUE(written.ok()) << written.failure().reason.toStdString();

    const QString errors = validatorErrors(path);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    const QList<QByteArray> fragments = fragmentsOf(path);
    ASSERT_EQ(fragments.size(), 1);
    QByteArray expected = jpeg;
    // A DICOM fragment has an even length, so a JPEG of 2001 bytes comes back as 2002 with a zero
    // at the end.
    if (GetParam().oddLength)
        expected.append('\0');
    // The sizes give a readable number on failure. The contents are compared inside EXPECT_TRUE,
    // so a mismatch does not print two whole JPEGs.
    EXPECT_EQ(fragments[0].size(), expected.size());
    EXPECT_TRUE(fragments[0] == expected);

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(OFFilename(path.toUtf8().constData())).good());
    OFString value;
    DcmDataset &set = *file.getDataset();
    EXPECT_TRUE(set.findAndGetOFString(DCM_SOPClassUID, value).good());
    EXPECT_EQ(value, GetParam().classUid);
    // The transfer syntax is kept in the file's meta header, not in the dataset.
    EXPECT_EQ(file.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, value).good(), true);
    EXPECT_EQ(value, UID_JPEGProcess1TransferSyntax);
    // The lookups from here on share value and drop the returned status. Neighbouring expectations
    // differ, so a text left over from the tag before would not match.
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

// The two XC cases differ only in the length's parity; ES shows that the modality selects the
// class.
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
    // FF C0 opens the baseline frame header. Changing C0 to C2 makes the same data declare
    // progressive coding. indexOf gives -1 when the marker is absent, so the assertion also guards
    // the write below.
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
    // 2.25 is the root for UIDs made from a UUID written as one decimal number, and 64 characters
    // is DICOM's limit.
    EXPECT_TRUE(a.startsWith(QStringLiteral("2.25.")));
    EXPECT_LE(a.size(), 64);
    // DICOM's numbers have no leading zero.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^2\\.25\\.[1-9][0-9]*$")).match(a).hasMatch())
        << a.toStdString();
}

// Gives a frame the length its fragment has: 1001 bytes become 1002, while 1000 stay as they are.
// The argument is a copy, so the caller's frame is not changed.
QByteArray padded(QByteArray bytes)
{
    if (bytes.size() % 2 != 0)
        bytes.append('\0');
    return bytes;
}

// A movie goes out with the AVI's frames as they are, one a fragment, in a valid video object
// with its frame count, frame time and region.
TEST(MovieObject, CarriesTheAviFramesInAValidObject)
{
    const TempFolder folder;
    const QString avi = mjpegAvi(folder.path(), 7);
    ASSERT_FALSE(avi.isEmpty());
    const auto frames = dicom::movieFrames(avi);
    ASSERT_TRUE(frames.ok()) << frames.failure().reason.toStdString();
    ASSERT_EQ(frames->size(), 7);
    for (const QByteArray &frame : *frames)
        EXPECT_TRUE(frame.startsWith("\xff\xd8"));

    for (const char *modality : {"XC", "ES"}) {
        auto settings = loopbackSettings(104, folder.path());
        settings.modality = QString::fromLatin1(modality);
        // The modality is part of the name, so the second object does not overwrite the first.
        const QString path = folder.file(QStringLiteral("movie-%1.dcm").arg(modality));
        // The frame time is handed over in microseconds and stored in milliseconds: 100000 becomes
        // the 100.000 expected below.
        const auto written =
            dicom::writeMovieObject(settings, sampleIdentity(), *frames, 100000, path);
        ASSERT_TRUE(written.ok()) << written.failure().reason.toStdString();

        const QString errors = validatorErrors(path);
        EXPECT_TRUE(errors.isEmpty()) << modality << errors.toStdString();
        const QList<QByteArray> fragments = fragmentsOf(path);
        ASSERT_EQ(fragments.size(), 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_TRUE(fragments[i] == padded(frames->at(i))) << i;
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(OFFilename(path.toUtf8().constData())).good());
        OFString value;
        DcmDataset &set = *file.getDataset();
        set.findAndGetOFString(DCM_SOPClassUID, value);
        EXPECT_EQ(value, std::string(modality) == "ES" ? UID_VideoEndoscopicImageStorage
                                                       : UID_VideoPhotographicImageStorage);
        set.findAndGetOFString(DCM_NumberOfFrames, value);
        EXPECT_EQ(value, "7");
        set.findAndGetOFString(DCM_FrameTime, value);
        EXPECT_EQ(value, "100.000");
        // The last argument makes the search go into sequences, because the region's Code Meaning
        // lies in a sequence item and not at the top level.
        set.findAndGetOFString(DCM_CodeMeaning, value, 0, true);
        EXPECT_EQ(value, "Entire body");
    }
}

// A frame without Huffman tables gets the standard ones and decodes as the frame with its
// own (standard) tables does; a frame with tables is left as it is.
TEST(MovieFrame, WithoutHuffmanTablesGetsTheStandardOnes)
{
    const QByteArray jpeg = jpegOfLength(false);
    const QByteArray bare = withoutHuffmanTables(jpeg);
    ASSERT_LT(bare.size(), jpeg.size());
    // FF C4 is the marker that opens a Huffman table segment.
    ASSERT_FALSE(bare.contains("\xff\xc4"));

    const QByteArray completed = dicom::withHuffmanTables(bare);
    const QImage original = QImage::fromData(jpeg, "JPEG");
    // Two null images compare equal, so without this check two failed decodes would pass as a
    // match.
    ASSERT_FALSE(original.isNull());
    // Pixels are compared, not bytes, since the tables need not go back to the place they were
    // taken from.
    EXPECT_EQ(QImage::fromData(completed, "JPEG"), original);
    EXPECT_EQ(dicom::withHuffmanTables(jpeg), jpeg);
}

} // namespace
