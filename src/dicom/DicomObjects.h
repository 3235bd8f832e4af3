#pragma once

#include "dicom/DicomSettings.h"
#include "dicom/JapaneseText.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class DcmFileFormat;

namespace dicom {

/// Whom and what group a capture is filed under.
struct CaptureIdentity {
    QString patientId;
    QString patientName; // as shown on screen when it was taken
    QString studyUid;
    QString seriesUid;
    QString instanceUid; // the same at every re-send: the PACS takes it as the same object
    int seriesNumber = 1;
    int instanceNumber = 1;
    QDateTime contentTime; // the exam clock at the capture
};

/// A new unique identifier under the build's root.
QString newUid();

/// The JPEG frame's size and form as its baseline frame header tells them.
struct JpegFrame {
    int width = 0;
    int height = 0;
    int components = 0;
    QString photometric; // MONOCHROME2, YBR_FULL or YBR_FULL_422
};
/// The frame header of a baseline JPEG; a failure for anything else (progressive, lossless,
/// no frame header), which the JPEG Baseline transfer syntax cannot carry.
Result<JpegFrame> baselineFrame(const QByteArray &jpeg);

/// A still as a VL Photographic (XC) or VL Endoscopic (ES) Image, the JPEG file's own bytes as
/// its one frame, never decoded.
Result<std::shared_ptr<DcmFileFormat>>
stillObject(const DicomSettings &settings, const CaptureIdentity &identity, const QByteArray &jpeg);
/// Writes an object to `path` in JPEG Baseline, the form of its frames.
Result<void> writeObject(DcmFileFormat &object, const QString &path);
/// Writes the `stillObject` to `path`.
Result<void> writeStillObject(const DicomSettings &settings, const CaptureIdentity &identity,
                              const QByteArray &jpeg, const QString &path);

/// Writes a movie as a Video Photographic (XC) or Video Endoscopic (ES) Image to `path`, its
/// Motion JPEG frames as they are, one a fragment (the standard Huffman tables inserted in a
/// frame that has none), `frameMicroseconds` apart.
Result<void> writeMovieObject(const DicomSettings &settings, const CaptureIdentity &identity,
                              const QList<QByteArray> &frames, quint32 frameMicroseconds,
                              const QString &path);

/// The character set of the capture's object: the profile's, unless the patient's texts need
/// UTF-8 (the fixed texts were checked against it at start-up).
ObjectCharacterSet objectCharacterSet(const DicomSettings &settings,
                                      const CaptureIdentity &identity);

/// The storage class of a still under the settings' modality.
QString stillClassUid(const DicomSettings &settings);

} // namespace dicom
