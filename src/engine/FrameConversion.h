#pragma once

// Conversions of the engine's video frames into the images the rest of the program paints and
// stores. Only files in src/engine include this header.

#include "gstreamer/GstHandles.h"
#include "jpeg/StillPlanes.h"
#include "jpeg/TurboJpeg.h"
#include "platform/Clipboard.h"

#include <QImage>

#include <gst/video/video.h>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace FrameConversion {

// The preview is painted from 32-bit pixels: that is the raster engine's fast path, and it is
// QImage::Format_RGB32 in memory order.
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
constexpr const char *kPreviewFormat = "BGRx";
#else
constexpr const char *kPreviewFormat = "xRGB";
#endif

/// The sample's frame, already in the preview's pixels, as an image that shares the buffer's
/// memory; the sample is released when the last copy of the image goes. Null when it cannot be
/// mapped.
QImage sharedImage(GstSamplePtr sample);

/// The pictures a converter hands out, taken again once nobody holds them any more (the
/// clipboard lets go of a frame when it gets the next, a still's writer once the still is
/// filed, on its own thread), so that a grab neither allocates a new picture nor faults freshly
/// mapped memory in. Shared by the converter and the pictures it makes later, which may outlive
/// it on the clipboard.
class PicturePool {
public:
    /// Pictures kept for later grabs: as many as the clipboard and a writer behind it hold at
    /// once, before a new one takes the place of the one kept longest.
    static constexpr int kKept = 4;

    PicturePool() = default;
    PicturePool(const PicturePool &) = delete;
    PicturePool &operator=(const PicturePool &) = delete;

    /// A 32-bit picture of that size that nobody holds; taken out of the pool until kept.
    QImage freeImage(int width, int height);
    void keep(const QImage &image);

    /// The picture of a still's planes, converted as a JPEG decoder converts them; null on
    /// failure.
    QImage fromPlanes(const StillPlanes &planes);
    /// The top-left `part` of that picture converted into the top-left corner of `target`, a
    /// 32-bit image at least that large, with the same pixels; false on failure.
    bool decodeInto(const StillPlanes &planes, QImage &target, QSize part);

private:
    friend struct RgbConverterTesting;
    QImage m_images[kKept];
    quint64 m_keptAt[kKept] = {}; // when each was kept, in keeps
    quint64 m_kept = 0;
    int m_made = 0;
    TurboJpeg::Handle m_decoder;
};

/// The memory of grabs' planes. A store handed out comes back here when its last holder lets go
/// of it: the clipboard when the next grab replaces its picture, the clip window with the next
/// still, a still's writer once the still is filed, on whatever thread that writer runs. So a
/// stream of stills allocates no frame-sized memory once the pool holds as many stores as are
/// in flight at once, however long the writer keeps each.
class PlanesPool : public std::enable_shared_from_this<PlanesPool> {
public:
    /// Stores kept for later grabs when they come back; more are freed.
    static constexpr size_t kKeptFree = 4;

    static std::shared_ptr<PlanesPool> create();

    /// A store of `size` bytes that nobody else holds, given back when its last copy goes.
    std::shared_ptr<std::vector<uchar>> take(size_t size);
    /// How many stores it has allocated so far.
    int made() const;

private:
    PlanesPool() = default;
    void giveBack(std::vector<uchar> *store);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<std::vector<uchar>>> m_free;
    int m_made = 0;
};

/// Frames into the 32-bit pixels of the preview, for a stream of grabs. Building a converter costs
/// more than converting a 640 x 480 frame (it sets up its tables and counts the processors), so the
/// converter of the last frame format is kept; the pictures come from a pool.
class RgbConverter {
public:
    RgbConverter();
    ~RgbConverter();
    RgbConverter(const RgbConverter &) = delete;
    RgbConverter &operator=(const RgbConverter &) = delete;

    /// The frame converted as the `videoconvert` element converts: the matrix of the frame's
    /// colorimetry into full-range RGB; null on failure. The image is the caller's: it is never
    /// written again while a copy of it lives.
    QImage convert(GstBuffer *buffer, const GstVideoInfo &in);

    /// A grab's picture, and where the frame allows it the planes its still is encoded from.
    struct Grabbed {
        ClipPicture picture;
        std::optional<StillPlanes> planes;
    };
    /// convert(), except for frames whose planes a JPEG holds as they are (8-bit planar
    /// Y'CbCr, BT.601; HD is usually BT.709): those are stretched to the full range of a JPEG's
    /// samples into planes of their own, and the picture is made from these, as a JPEG decoder
    /// converts them, only when it is first read: a still is stored from the planes, and its
    /// picture is needed only to be shown or pasted. The planes and the picture share a key;
    /// the planes' memory is taken again once nobody holds them.
    Grabbed grab(GstBuffer *buffer, const GstVideoInfo &in);

private:
    friend struct RgbConverterTesting;

    GstVideoConverterPtr m_converter;
    GstVideoInfo m_in{};
    GstVideoInfo m_out{};
    int m_built = 0;
    std::shared_ptr<PicturePool> m_pool;
    std::shared_ptr<PlanesPool> m_planes;
};

} // namespace FrameConversion
