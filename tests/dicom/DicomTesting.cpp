/*
 * Makes the inputs and the checks that the DICOM tests share. JPEGs, an AVI, settings and a
 * patient's identity go into the code under test, and the object it writes is read back from its
 * path by the external validator or by DCMTK. The helpers keep no state between calls. A helper
 * that fails answers with an empty value, except the validator's, where empty means valid.
 */
#include "dicom/DicomTesting.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

namespace dicom_testing {

QByteArray jpegOfLength(bool odd, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The quality is both the encoder's setting and part of the blue channel, so each round
    // compresses a different picture and the length shifts until its parity fits. Empty when none
    // of the 50 rounds does.
    for (int quality = 50; quality < 100; ++quality) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, qRgb(x * 4, y * 5, (x * y + quality) % 256));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", quality);
        if ((bytes.size() % 2 != 0) == odd)
            return bytes;
    }
    return {};
}

QString validatorErrors(const QString &path)
{
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("dciodvfy"), {QStringLiteral("-new"), path});
    // False also when the program could not be started, so a machine without the validator gives a
    // text here and not the empty answer that means valid.
    if (!validator.waitForFinished(60000))
        return QStringLiteral("dciodvfy did not finish");
    QStringList errors;
    const QStringList lines = QString::fromUtf8(validator.readAll()).split(u'\n');
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("Error")))
            errors << line;
    return errors.join(u'\n');
}

QList<QByteArray> fragmentsOf(const QString &path)
{
    QList<QByteArray> fragments;
    DcmFileFormat file;
    if (file.loadFile(OFFilename(path.toUtf8().constData())).bad())
        return fragments;
    DcmElement *element = nullptr;
    if (file.getDataset()->findAndGetElement(DCM_PixelData, element).bad())
        return fragments;
    auto *pixelData = static_cast<DcmPixelData *>(element);
    DcmPixelSequence *sequence = nullptr;
    if (pixelData->getEncapsulatedRepresentation(EXS_JPEGProcess1, nullptr, sequence).bad() ||
        !sequence)
        return fragments;
    // Item 0 is the offset table, so a sequence of two items gives one fragment.
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem *item = nullptr;
        Uint8 *bytes = nullptr;
        if (sequence->getItem(item, i).bad() || item->getUint8Array(bytes).bad())
            break;
        // A deep copy, because the bytes belong to `file`, which is gone on return.
        fragments << QByteArray(reinterpret_cast<const char *>(bytes), item->getLength());
    }
    return fragments;
}

QString mjpegAvi(const QString &folder, int frames)
{
    const QString path = folder + QStringLiteral("/movie.avi");
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"), QStringLiteral("videotestsrc"),
               QStringLiteral("num-buffers=%1").arg(frames), QStringLiteral("!"),
               QStringLiteral("video/x-raw,format=I420,width=160,height=120,framerate=10/1"),
               QStringLiteral("!"), QStringLiteral("jpegenc"), QStringLiteral("!"),
               QStringLiteral("avimux"), QStringLiteral("!"), QStringLiteral("filesink"),
               QStringLiteral("location=") + path});
    if (!gst.waitForFinished(60000) || gst.exitCode() != 0)
        return {};
    return path;
}

QByteArray withoutHuffmanTables(const QByteArray &jpeg)
{
    const auto byte = [&jpeg](qsizetype i) { return static_cast<unsigned char>(jpeg[i]); };
    QByteArray out = jpeg.left(2);
    qsizetype at = 2;
    // Only the segments before the start of scan (0xda) carry a length to step by; from there on
    // the entropy-coded data is copied as it is.
    while (at + 4 <= jpeg.size() && byte(at) == 0xff && byte(at + 1) != 0xda) {
        // The stored length counts its own two bytes but not the marker's: 0x01 0xa2 is 418, so
        // the step is 420.
        const qsizetype length = 2 + (byte(at + 2) << 8 | byte(at + 3));
        if (byte(at + 1) != 0xc4)
            out += jpeg.mid(at, length);
        at += length;
    }
    return out + jpeg.mid(at);
}

dicom::DicomSettings loopbackSettings(int port, const QString &spool)
{
    dicom::DicomSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    settings.calledAE = QStringLiteral("TESTPACS");
    settings.institution = QStringLiteral("テスト診療所");
    settings.stationName = QStringLiteral("ROOM1");
    settings.spool = spool;
    return settings;
}

dicom::CaptureIdentity sampleIdentity(QTime time)
{
    dicom::CaptureIdentity id;
    id.patientId = QStringLiteral("000123");
    id.patientName = QStringLiteral("山田^太郎");
    // Fresh UIDs on each call: two identities share a patient but no study.
    id.studyUid = dicom::newUid();
    id.seriesUid = dicom::newUid();
    id.instanceUid = dicom::newUid();
    id.contentTime = QDateTime(QDate(2027, 1, 4), time);
    return id;
}

} // namespace dicom_testing
