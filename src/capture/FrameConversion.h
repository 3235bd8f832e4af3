#pragma once

// Conversions of the engine's video frames into the images the rest of the program paints and
// stores. Only files in src/capture include this header.

#include <QImage>

#include <gst/video/video.h>

namespace FrameConversion {

// The preview is painted from 32-bit pixels: that is the raster engine's fast path, and it is
// QImage::Format_RGB32 in memory order.
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
constexpr const char *kPreviewFormat = "BGRx";
#else
constexpr const char *kPreviewFormat = "xRGB";
#endif

/// The sample's frame, already in the preview's pixels, as an image that shares the buffer's
/// memory; the sample is released when the last copy of the image goes. Takes `sample`; null
/// when it cannot be mapped.
QImage sharedImage(GstSample *sample);

/// The frame in the 32-bit pixels of the preview, converted as the `videoconvert` element
/// converts: the matrix of the frame's colorimetry into full-range RGB. Null on failure.
QImage toRgb32(GstBuffer *buffer, const GstVideoInfo &in);

} // namespace FrameConversion
