#pragma once

#include "dicom/DicomObjects.h"
#include "dicom/DicomSettings.h"

#include <QByteArray>
#include <QString>
#include <QTime>

namespace dicom_testing {

/// A baseline JPEG from Qt's encoder, of an odd or an even length as asked.
QByteArray jpegOfLength(bool odd, int width = 64, int height = 48);
/// dciodvfy's lines that report an error in the object at `path` (empty: valid).
QString validatorErrors(const QString &path);
/// The fragments of the object's encapsulated pixel data, the offset table left out.
QList<QByteArray> fragmentsOf(const QString &path);
/// An AVI of `frames` Motion JPEG frames of GStreamer's test pattern at 10 a second, written
/// into `folder`; empty when it could not be made.
QString mjpegAvi(const QString &folder, int frames);
/// The JPEG without its Huffman table segments, as many cameras' Motion JPEG frames come.
QByteArray withoutHuffmanTables(const QByteArray &jpeg);
/// A patient with a Japanese name and fresh UIDs, taken on 2027-01-04 at `time`.
dicom::CaptureIdentity sampleIdentity(QTime time = QTime(9, 30, 15));
/// Settings for a PACS on the loopback at `port`.
dicom::DicomSettings loopbackSettings(int port, const QString &spool);

} // namespace dicom_testing
