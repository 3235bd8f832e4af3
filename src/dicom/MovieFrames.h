#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace dicom {

/// The Motion JPEG frames of an AVI's first video stream, in their order, as the file holds
/// them (the movi lists of the RIFF and of each AVIX after it).
Result<QList<QByteArray>> movieFrames(const QString &path);

/// The frame with the standard Huffman tables inserted before its scan when it has none, as
/// cameras' Motion JPEG often leaves them out and DICOM requires them; a frame with its own
/// tables is returned as it is.
QByteArray withHuffmanTables(const QByteArray &frame);

} // namespace dicom
