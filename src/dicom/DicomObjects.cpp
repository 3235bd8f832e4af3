/*
 * Wraps JPEG stills and movie frames in DICOM objects and writes them to disk without decoding the
 * picture. The JPEG header is read first, and a file that is not plain baseline is refused; then
 * the attributes are gathered through one Writer, the frames go in as encapsulated fragments, and
 * the object is saved under the baseline JPEG transfer syntax. A still can also be built in memory
 * alone, while a movie is built and saved in one call. The first DCMTK error stops the gathering,
 * and its text becomes the failure's reason.
 */
#include "dicom/DicomObjects.h"

#include "BuildValues.h"
#include "dicom/JapaneseText.h"
#include "dicom/MovieFrames.h"

#include <QUuid>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

namespace dicom {

namespace {

Failure<> failure(const QString &reason)
{
    return {FailureKind::Failed, 0, reason};
}

// The 128 bits of a fresh UUID as one decimal number.
QString uuidDecimal()
{
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    QByteArray digits("0");
    // Long multiplication: each byte multiplies the number so far by 256 and adds itself. Bytes 1
    // and 2 give "1", then 1 * 256 + 2 = 258: the 8 replaces the 1, and the carry 25 is put in
    // front as 5, then 2. Leading zero bytes leave the single "0", so the result has no leading
    // zero, which a UID component must not have.
    for (const char byte : bytes) {
        int carry = static_cast<unsigned char>(byte);
        for (qsizetype i = digits.size() - 1; i >= 0; --i) {
            const int d = (digits[i] - '0') * 256 + carry;
            digits[i] = char('0' + d % 10);
            carry = d / 10;
        }
        while (carry > 0) {
            digits.prepend(char('0' + carry % 10));
            carry /= 10;
        }
    }
    return QString::fromLatin1(digits);
}

// For codes, UIDs and numbers only: characters outside Latin-1 are lost here, so names and other
// free text go through inSet.
OFString ascii(const QString &text)
{
    return OFString(text.toLatin1().constData());
}

// A text in the object's character set.
OFString inSet(const ObjectCharacterSet &set, const QString &text)
{
    return OFString(encodedText(set, text).constData());
}

// An element's value must not be empty where it is type 1; DCMTK reports what it refused.
struct Writer {
    DcmDataset &set;
    // Once bad, this stays: put does nothing more, and the direct inserts elsewhere test it first.
    // Callers can chain steps and look once at the end, and the first error is the one reported.
    OFCondition status = EC_Normal;
    void put(const DcmTagKey &tag, const OFString &value)
    {
        if (status.good())
            status = set.putAndInsertOFStringArray(tag, value);
    }
};

// Dates and times from the exam clock, in DICOM's DA and TM forms.
OFString dateOf(const QDateTime &t)
{
    // 5 March 2024, 14:07:09 gives "20240305" here and "140709" from timeOf.
    return ascii(t.date().toString(QStringLiteral("yyyyMMdd")));
}
OFString timeOf(const QDateTime &t)
{
    return ascii(t.time().toString(QStringLiteral("HHmmss")));
}

// The attributes that stills and movies share. `set` must be the set the caller uses for its own
// texts too, since the object declares it once, in SpecificCharacterSet, for all of them.
void putCommon(Writer &w, const DicomSettings &settings, const CaptureIdentity &identity,
               const QString &classUid, const ObjectCharacterSet &set)
{
    w.put(DCM_SpecificCharacterSet, ascii(set.specificCharacterSet()));
    w.put(DCM_SOPClassUID, ascii(classUid));
    w.put(DCM_SOPInstanceUID, ascii(identity.instanceUid));
    w.put(DCM_PatientName, inSet(set, identity.patientName));
    w.put(DCM_PatientID, inSet(set, identity.patientId));
    // Empty values are inserted on purpose: DICOM wants such attributes present even when their
    // value is not known.
    w.put(DCM_PatientBirthDate, "");
    w.put(DCM_PatientSex, "");
    w.put(DCM_StudyInstanceUID, ascii(identity.studyUid));
    w.put(DCM_StudyDate, dateOf(identity.contentTime));
    w.put(DCM_StudyTime, timeOf(identity.contentTime));
    w.put(DCM_ReferringPhysicianName, "");
    w.put(DCM_StudyID, "");
    w.put(DCM_AccessionNumber, "");
    w.put(DCM_Modality, ascii(settings.modality));
    w.put(DCM_SeriesInstanceUID, ascii(identity.seriesUid));
    w.put(DCM_SeriesNumber, ascii(QString::number(identity.seriesNumber)));
    w.put(DCM_Manufacturer, "Tavrelo");
    // Unlike the empty attributes above, these two are left out altogether when the settings have
    // no text for them.
    if (!settings.institution.isEmpty())
        w.put(DCM_InstitutionName, inSet(set, settings.institution));
    if (!settings.stationName.isEmpty())
        w.put(DCM_StationName, inSet(set, settings.stationName));
    w.put(DCM_InstanceNumber, ascii(QString::number(identity.instanceNumber)));
    w.put(DCM_PatientOrientation, "");
    w.put(DCM_ContentDate, dateOf(identity.contentTime));
    w.put(DCM_ContentTime, timeOf(identity.contentTime));
    // The backslash separates two values of one attribute; in C++ it has to be doubled.
    w.put(DCM_ImageType, "ORIGINAL\\PRIMARY");
    w.put(DCM_BurnedInAnnotation, "NO");
    w.put(DCM_LossyImageCompression, "01");
    w.put(DCM_LossyImageCompressionMethod, "ISO_10918_1");
    if (w.status.good())
        w.status = w.set.insertEmptyElement(DCM_AcquisitionContextSequence);
}

// Describes the samples as the JPEG decodes: unsigned, 8 bits each, top bit 7. The sizes fit
// Uint16 because a JPEG frame header holds them in 16 bits.
void putPixelForm(Writer &w, const JpegFrame &frame)
{
    if (w.status.good())
        w.status = w.set.putAndInsertUint16(DCM_SamplesPerPixel, Uint16(frame.components));
    w.put(DCM_PhotometricInterpretation, ascii(frame.photometric));
    if (w.status.good())
        w.status = w.set.putAndInsertUint16(DCM_Rows, Uint16(frame.height));
    if (w.status.good())
        w.status = w.set.putAndInsertUint16(DCM_Columns, Uint16(frame.width));
    for (const DcmTagKey &tag : {DCM_BitsAllocated, DCM_BitsStored})
        if (w.status.good())
            w.status = w.set.putAndInsertUint16(tag, 8);
    if (w.status.good())
        w.status = w.set.putAndInsertUint16(DCM_HighBit, 7);
    if (w.status.good())
        w.status = w.set.putAndInsertUint16(DCM_PixelRepresentation, 0);
    // Planar configuration has a meaning only with several samples per pixel; 0 says they are
    // interleaved.
    if (frame.components > 1 && w.status.good())
        w.status = w.set.putAndInsertUint16(DCM_PlanarConfiguration, 0);
}

// The frames as the encapsulated pixel data: an offset-table item, then one fragment per
// frame, each of even length (an odd one padded with one 0x00, which a JPEG decoder ignores
// after the end-of-image marker).
OFCondition putFrames(DcmDataset &set, const QList<QByteArray> &frames)
{
    auto sequence = std::make_unique<DcmPixelSequence>(DcmTag(DCM_PixelData, EVR_OB));
    // The sequence owns this item once it is inserted; the plain pointer is kept only to fill in
    // the table after the frames' offsets are known. An early return frees both through
    // `sequence`.
    auto *offsetItem = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
    sequence->insert(offsetItem);
    DcmOffsetList offsets;
    // Each frame is taken by value, so the padding never reaches the caller's bytes.
    for (QByteArray frame : frames) {
        if (frame.size() % 2 != 0)
            frame.append('\0');
        // The final 0 sets no fragment size limit, which keeps each frame in a single fragment.
        const OFCondition stored = sequence->storeCompressedFrame(
            offsets, reinterpret_cast<Uint8 *>(frame.data()), Uint32(frame.size()), 0);
        if (stored.bad())
            return stored;
    }
    // With a single frame the offset table stays empty, which DICOM allows; the item itself must
    // still be there as the first of the sequence.
    if (frames.size() > 1) {
        const OFCondition table = offsetItem->createOffsetTable(offsets);
        if (table.bad())
            return table;
    }
    auto pixelData = std::make_unique<DcmPixelData>(DCM_PixelData);
    // EXS_JPEGProcess1 must match the syntax given to saveFile, so that the fragments are written
    // as they are and no codec is needed.
    pixelData->putOriginalRepresentation(EXS_JPEGProcess1, nullptr, sequence.release());
    return set.insert(pixelData.release(), true);
}

} // namespace

QString newUid()
{
    // 128 bits make at most 39 digits, so within the 64 characters of a UID the root may take 24
    // beside the dot.
    return QStringLiteral(TAVRELO_BUILD_DICOM_UID_ROOT ".") + uuidDecimal();
}

// Walks the segments from behind the start-of-image marker to the baseline frame header and reads
// size and components from it. Entropy-coded data is never entered: a scan that comes before any
// frame header ends the walk with a failure.
Result<JpegFrame> baselineFrame(const QByteArray &jpeg)
{
    const auto byte = [&jpeg](qsizetype i) { return static_cast<unsigned char>(jpeg[i]); };
    if (jpeg.size() < 4 || byte(0) != 0xff || byte(1) != 0xd8)
        return failure(QStringLiteral("not a JPEG file"));
    qsizetype i = 2;
    while (i + 4 <= jpeg.size()) {
        if (byte(i) != 0xff)
            return failure(QStringLiteral("no marker where one belongs"));
        const int marker = byte(i + 1);
        // Any number of 0xff fill bytes may stand before a marker; moving on by one makes the last
        // of them the marker's prefix.
        if (marker == 0xff) {
            ++i;
            continue;
        }
        // The length counts its own two bytes but not the marker's two. A segment at 2 with length
        // 16 therefore ends at 20, where the next marker is expected.
        const int length = byte(i + 2) << 8 | byte(i + 3);
        if (length < 2 || i + 2 + length > jpeg.size())
            return failure(QStringLiteral("a segment runs past the file's end"));
        if (marker == 0xc0) {
            const qsizetype s = i + 4;
            // Length 8 covers the six bytes read from `s` on; testing it first keeps those reads
            // inside the segment. Each component adds three more, so three components need 17.
            if (length < 8 || byte(s) != 8)
                return failure(QStringLiteral("not an 8-bit frame"));
            JpegFrame frame;
            frame.height = byte(s + 1) << 8 | byte(s + 2);
            frame.width = byte(s + 3) << 8 | byte(s + 4);
            frame.components = byte(s + 5);
            if (frame.width == 0 || frame.height == 0 ||
                (frame.components != 1 && frame.components != 3) ||
                length < 8 + 3 * frame.components)
                return failure(QStringLiteral("a frame header this class cannot carry"));
            if (frame.components == 1) {
                frame.photometric = QStringLiteral("MONOCHROME2");
            } else {
                // Luma sampled more often than chroma: the stills' 4:2:0 and 4:2:2.
                const int sampling = byte(s + 7);
                // The byte holds the first component's horizontal and vertical factors: 0x11 means
                // no subsampling, while 0x22 (4:2:0) and 0x21 (4:2:2) both give YBR_FULL_422.
                frame.photometric =
                    sampling == 0x11 ? QStringLiteral("YBR_FULL") : QStringLiteral("YBR_FULL_422");
            }
            return frame;
        }
        // Refuses the other frame types and a scan without a frame header. 0xc4, 0xc8 and 0xcc lie
        // in the same range but are no frame headers, so they are skipped like other segments.
        if ((marker >= 0xc1 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
             marker != 0xcc) ||
            marker == 0xda)
            return failure(QStringLiteral("not a baseline JPEG"));
        i += 2 + length;
    }
    return failure(QStringLiteral("no frame header"));
}

ObjectCharacterSet objectCharacterSet(const DicomSettings &settings,
                                      const CaptureIdentity &identity)
{
    // One set is chosen for all these texts together, so free text newly added to an object
    // belongs in this list. The region's meaning counts for stills too, although only movies store
    // it.
    return characterSetFor(settings.characterSet,
                           {identity.patientName, identity.patientId, settings.institution,
                            settings.stationName, settings.anatomicRegion.meaning});
}

QString stillClassUid(const DicomSettings &settings)
{
    // Any modality other than "ES" falls to the photographic class; writeMovieObject makes the
    // same split between the video classes.
    return QString::fromLatin1(settings.modality == QLatin1String("ES")
                                   ? UID_VLEndoscopicImageStorage
                                   : UID_VLPhotographicImageStorage);
}

Result<std::shared_ptr<DcmFileFormat>>
stillObject(const DicomSettings &settings, const CaptureIdentity &identity, const QByteArray &jpeg)
{
    const Result<JpegFrame> frame = baselineFrame(jpeg);
    if (!frame)
        return frame.failure();
    auto file = std::make_shared<DcmFileFormat>();
    // A reference into `file`, which owns the dataset: it is valid only as long as the file object
    // lives.
    DcmDataset &set = *file->getDataset();
    Writer w{set};
    putCommon(w, settings, identity, stillClassUid(settings),
              objectCharacterSet(settings, identity));
    // Left empty: the station does not know which side of a paired organ it sees. A movie
    // names its region instead.
    w.put(DCM_Laterality, "");
    putPixelForm(w, *frame);
    if (w.status.good())
        w.status = putFrames(set, {jpeg});
    if (w.status.bad())
        return failure(QString::fromLocal8Bit(w.status.text()));
    return file;
}

Result<void> writeObject(DcmFileFormat &object, const QString &path)
{
    const OFCondition saved =
        object.saveFile(OFFilename(path.toUtf8().constData()), EXS_JPEGProcess1);
    if (saved.bad())
        return failure(QString::fromLocal8Bit(saved.text()));
    return {};
}

Result<void> writeStillObject(const DicomSettings &settings, const CaptureIdentity &identity,
                              const QByteArray &jpeg, const QString &path)
{
    const Result<std::shared_ptr<DcmFileFormat>> object = stillObject(settings, identity, jpeg);
    if (!object)
        return object.failure();
    return writeObject(**object, path);
}

Result<void> writeMovieObject(const DicomSettings &settings, const CaptureIdentity &identity,
                              const QList<QByteArray> &frames, quint32 frameMicroseconds,
                              const QString &path)
{
    if (frames.isEmpty() || frameMicroseconds == 0)
        return failure(QStringLiteral("no frames"));
    QList<QByteArray> complete;
    complete.reserve(frames.size());
    // Only these completed copies are parsed, counted and stored; baselineFrame skips over Huffman
    // tables and would not notice a frame without them.
    for (const QByteArray &frame : frames)
        complete << withHuffmanTables(frame);
    // Rows, columns and photometric form of the whole object come from the first frame, so the
    // other frames must share them.
    const Result<JpegFrame> first = baselineFrame(complete.front());
    if (!first)
        return first.failure();
    const bool endoscopic = settings.modality == QLatin1String("ES");
    DcmFileFormat file;
    DcmDataset &set = *file.getDataset();
    Writer w{set};
    const ObjectCharacterSet characters = objectCharacterSet(settings, identity);
    putCommon(w, settings, identity,
              QString::fromLatin1(endoscopic ? UID_VideoEndoscopicImageStorage
                                             : UID_VideoPhotographicImageStorage),
              characters);
    putPixelForm(w, *first);
    w.put(DCM_NumberOfFrames, ascii(QString::number(complete.size())));
    // Milliseconds with three decimals keep every microsecond: 33367 becomes "33.367".
    w.put(DCM_FrameTime, ascii(QString::number(frameMicroseconds / 1000.0, 'f', 3)));
    // Tells a reader that the step from frame to frame is the FrameTime above; the two belong
    // together.
    if (w.status.good())
        w.status = set.putAndInsertTagKey(DCM_FrameIncrementPointer, DCM_FrameTime);
    // The dataset owns the item; the pointer stays null if an earlier step failed.
    DcmItem *region = nullptr;
    if (w.status.good())
        w.status = set.findOrCreateSequenceItem(DCM_AnatomicRegionSequence, region);
    if (w.status.good() && region) {
        const struct {
            DcmTagKey tag;
            QString value;
        } code[] = {{DCM_CodeValue, settings.anatomicRegion.value},
                    {DCM_CodingSchemeDesignator, settings.anatomicRegion.scheme},
                    {DCM_CodeMeaning, settings.anatomicRegion.meaning}};
        for (const auto &c : code)
            if (w.status.good())
                w.status = region->putAndInsertOFStringArray(c.tag, inSet(characters, c.value));
    }
    if (w.status.good())
        w.status = putFrames(set, complete);
    // Saving is tried only when every step before it went well, so a failed build writes nothing
    // at `path`.
    if (w.status.good())
        w.status = file.saveFile(OFFilename(path.toUtf8().constData()), EXS_JPEGProcess1);
    if (w.status.bad())
        return failure(QString::fromLocal8Bit(w.status.text()));
    return {};
}

} // namespace dicom
