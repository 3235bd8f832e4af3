#pragma once

// Conversions of the engine's video frames into the images the rest of the program paints and
// stores. Only files in src/capture include this header.

#include "capture/StillPlanes.h"

#include <QImage>

#include <gst/video/video.h>

#include <optional>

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

/// The frame's own planes for its JPEG, where they hold what a JPEG file stores: 8-bit planar
/// Y'CbCr (I420, YV12, Y42B) with the BT.601 matrix. Nothing for any other frame (HD is
/// usually BT.709, a camera may send packed or semi-planar samples), which is encoded from its
/// RGB picture instead. The planes hold a reference to `buffer` and keep it mapped.
/// `pictureKey` names the clipboard picture converted from the same buffer.
std::optional<StillPlanes> stillPlanes(GstBuffer *buffer, const GstVideoInfo &in,
                                       qint64 pictureKey);

/// toRgb32 for a stream of grabs. Building a converter costs more than converting a 640 x 480
/// frame (it sets up its tables and counts the processors), so the converter of the last frame
/// format is kept; and the images handed out are taken again once nobody holds them any more
/// (the clipboard lets go of a frame when it gets the next), so that a grab neither allocates
/// a new picture nor faults freshly mapped memory in.
class RgbConverter {
public:
    RgbConverter() = default;
    ~RgbConverter();
    RgbConverter(const RgbConverter &) = delete;
    RgbConverter &operator=(const RgbConverter &) = delete;

    /// As toRgb32. The image is the caller's: it is never written again while a copy of it
    /// lives.
    QImage convert(GstBuffer *buffer, const GstVideoInfo &in);

    /// stillPlanes for a frame that convert() turned into `pictureKey`'s picture, with the grey
    /// levels of this conversion, so that the file's greys are the picture's.
    std::optional<StillPlanes> planes(GstBuffer *buffer, const GstVideoInfo &in, qint64 pictureKey);

    /// How many converters were built so far: one per change of frame format.
    int convertersBuilt() const { return m_built; }

private:
    QImage freeImage(int width, int height);
    void keep(const QImage &image);
    void dropConverter();

    GstVideoConverter *m_converter = nullptr;
    GstVideoInfo m_in{};
    GstVideoInfo m_out{};
    int m_built = 0;
    QImage m_images[2];
    int m_next = 0;
    GstVideoInfo m_greyFor{};
    std::shared_ptr<const SampleLevels> m_greyLevels;
};

} // namespace FrameConversion
