#include "engine/FrameConversion.h"

#include "gstreamer/GstHandles.h"
#include "jpeg/TurboJpegFormat.h"

#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

/// Keeps a mapped preview frame alive for as long as a QImage shares its pixels.
struct MappedFrame {
    MappedFrame(GstSamplePtr held, const GstVideoInfo &info)
        : sample(std::move(held)), frame(info, gst_sample_get_buffer(sample.get()), GST_MAP_READ)
    {
    }
    GstSamplePtr sample;
    MappedVideoFrame frame;
    static void release(void *p) { delete static_cast<MappedFrame *>(p); }
};

} // namespace

namespace FrameConversion {

QImage sharedImage(GstSamplePtr sample)
{
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
        return {};
    auto mapped = std::make_unique<MappedFrame>(std::move(sample), info);
    if (!mapped->frame)
        return {};
    GstVideoFrame *frame = mapped->frame.get();
    return QImage(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0)),
                  GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame),
                  GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0), QImage::Format_RGB32,
                  &MappedFrame::release, mapped.release());
}

namespace {

/// The 32-bit output format for frames of `in` written into `image`.
GstVideoInfo outputInfo(const GstVideoInfo &in, const QImage &image)
{
    GstVideoInfo out;
    gst_video_info_set_format(&out, gst_video_format_from_string(kPreviewFormat), image.width(),
                              image.height());
    // The converter only changes format; rate and pixel shape pass unchanged.
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    GST_VIDEO_INFO_PAR_N(&out) = GST_VIDEO_INFO_PAR_N(&in);
    GST_VIDEO_INFO_PAR_D(&out) = GST_VIDEO_INFO_PAR_D(&in);
    GST_VIDEO_INFO_PLANE_STRIDE(&out, 0) = static_cast<gint>(image.bytesPerLine());
    GST_VIDEO_INFO_SIZE(&out) = static_cast<gsize>(image.sizeInBytes());
    return out;
}

/// Runs `converter` from `buffer` (of `in`) into `image` (of `out`).
bool convertInto(GstVideoConverter *converter, GstBuffer *buffer, const GstVideoInfo &in,
                 QImage &image, const GstVideoInfo &out)
{
    GstBufferPtr pixels(gst_buffer_new_wrapped_full(GstMemoryFlags(0), image.bits(),
                                                    image.sizeInBytes(), 0, image.sizeInBytes(),
                                                    nullptr, nullptr));
    MappedVideoFrame src(in, buffer, GST_MAP_READ);
    if (!src)
        return false;
    MappedVideoFrame dst(out, pixels.get(), GST_MAP_WRITE);
    if (!dst)
        return false;
    gst_video_converter_frame(converter, src.get(), dst.get());
    return true;
}

/// The TurboJPEG subsampling of a frame whose planes a JPEG can hold as they are, or -1: 8-bit
/// planar Y'CbCr with the BT.601 matrix, which is what a JPEG file's samples are.
int jpegSubsampling(const GstVideoInfo &in)
{
    if (in.colorimetry.matrix != GST_VIDEO_COLOR_MATRIX_BT601 || GST_VIDEO_INFO_IS_INTERLACED(&in))
        return -1;
    switch (GST_VIDEO_INFO_FORMAT(&in)) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
        return TJSAMP_420;
    case GST_VIDEO_FORMAT_Y42B:
        return TJSAMP_422;
    default:
        return -1;
    }
}

} // namespace

RgbConverter::RgbConverter() : m_pool(std::make_shared<PicturePool>()) {}

RgbConverter::Grabbed RgbConverter::grab(GstBuffer *buffer, const GstVideoInfo &in)
{
    Grabbed grabbed;
    const int subsampling = jpegSubsampling(in);
    if (subsampling < 0) {
        grabbed.picture = ClipPicture(convert(buffer, in));
        return grabbed;
    }
    MappedVideoFrame mapped(in, buffer, GST_MAP_READ);
    if (!mapped)
        return grabbed;
    GstVideoFrame &frame = *mapped.get();

    const int width = GST_VIDEO_FRAME_WIDTH(&frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
    int widths[3], heights[3];
    size_t total = 0;
    for (int i = 0; i < 3; ++i) {
        widths[i] = tjPlaneWidth(i, width, subsampling);
        heights[i] = tjPlaneHeight(i, height, subsampling);
        total += static_cast<size_t>(widths[i]) * static_cast<size_t>(heights[i]);
    }
    std::shared_ptr<std::vector<uchar>> store = freeStore(total);
    // The converter reads an unknown range as studio range too.
    const bool studio = in.colorimetry.range != GST_VIDEO_COLOR_RANGE_0_255;
    const int components[3] = {GST_VIDEO_COMP_Y, GST_VIDEO_COMP_U, GST_VIDEO_COMP_V};
    StillPlanes planes;
    planes.width = width;
    planes.height = height;
    planes.chroma =
        subsampling == TJSAMP_420 ? StillPlanes::Chroma::Half420 : StillPlanes::Chroma::Half422;
    planes.studioRange = false;
    uchar *to = store->data();
    for (int i = 0; i < 3; ++i) {
        applySampleLevels(
            static_cast<const uchar *>(GST_VIDEO_FRAME_COMP_DATA(&frame, components[i])),
            GST_VIDEO_FRAME_COMP_STRIDE(&frame, components[i]), to, widths[i], heights[i],
            !studio  ? kSameSampleLevels
            : i == 0 ? kFullLuma
                     : kFullChroma);
        planes.data[i] = to;
        planes.stride[i] = widths[i];
        to += static_cast<size_t>(widths[i]) * static_cast<size_t>(heights[i]);
    }

    planes.pictureKey = ClipPicture::nextKey();
    planes.owner = std::move(store);
    // The picture is converted from the same samples as a JPEG decoder converts them, so the
    // still's file shows exactly this picture, but for the encoder's quantisation.
    grabbed.picture = ClipPicture(
        QSize(width, height), planes.pictureKey,
        [pool = m_pool, planes] { return pool->fromPlanes(planes); },
        [pool = m_pool, planes](QImage &target, QSize part) {
            return pool->decodeInto(planes, target, part);
        });
    grabbed.planes = std::move(planes);
    return grabbed;
}

std::shared_ptr<std::vector<uchar>> RgbConverter::freeStore(size_t size)
{
    // One held only here: nothing encodes a still or makes a picture from it any more.
    for (std::shared_ptr<std::vector<uchar>> &kept : m_stores) {
        if (kept && kept.use_count() == 1) {
            kept->resize(size);
            return kept;
        }
    }
    // Both are still held: a new one takes the place of the one made longest ago; its holders
    // keep theirs.
    std::shared_ptr<std::vector<uchar>> &slot = m_stores[m_nextStore];
    m_nextStore = (m_nextStore + 1) % 2;
    slot = std::make_shared<std::vector<uchar>>(size);
    return slot;
}

RgbConverter::~RgbConverter() = default;

PicturePool::~PicturePool()
{
    if (m_decoder)
        tjDestroy(m_decoder);
}

namespace {

/// The TurboJPEG pixel format that decodes into this image's memory as it is, or -1. A
/// window's memory takes premultiplied pixels (X11's backing store): the decoder's formats with
/// alpha make every pixel opaque, whose premultiplied bytes are their plain ones.
int decodedPixelFormat(QImage::Format format)
{
    if (format != QImage::Format_ARGB32_Premultiplied)
        return turboJpegPixelFormat(format);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return TJPF_BGRA;
#else
    return TJPF_ARGB;
#endif
}

} // namespace

QImage PicturePool::fromPlanes(const StillPlanes &planes)
{
    QImage image = freeImage(planes.width, planes.height);
    if (image.isNull() || !decodeInto(planes, image, image.size()))
        return {};
    keep(image);
    return image;
}

bool PicturePool::decodeInto(const StillPlanes &planes, QImage &target, QSize part)
{
    const int format = decodedPixelFormat(target.format());
    if (format < 0 || target.depth() != 32 || part.isEmpty() ||
        part != part.boundedTo(QSize(planes.width, planes.height)).boundedTo(target.size()))
        return false;
    if (!m_decoder)
        m_decoder = tjInitDecompress();
    if (!m_decoder)
        return false;
    // A part is the planes' first rows and columns: the decoder takes each chroma sample for
    // the pixels it covers alone (it does not blend neighbours), so the part's pixels are
    // those of the whole picture.
    const unsigned char *sources[3] = {planes.data[0], planes.data[1], planes.data[2]};
    int strides[3] = {planes.stride[0], planes.stride[1], planes.stride[2]};
    const int subsampling = planes.chroma == StillPlanes::Chroma::Half420 ? TJSAMP_420 : TJSAMP_422;
    return tjDecodeYUVPlanes(m_decoder, sources, strides, subsampling, target.bits(), part.width(),
                             static_cast<int>(target.bytesPerLine()), part.height(), format,
                             0) == 0;
}

QImage PicturePool::freeImage(int width, int height)
{
    const QSize size(width, height);
    for (QImage &kept : m_images) {
        // Detached: no clipboard, window or caller holds a copy, so writing into it changes no
        // picture anyone sees. Taken out of the slot, so that writing does not detach it.
        if (kept.size() == size && kept.isDetached())
            return std::exchange(kept, QImage());
    }
    return QImage(size, QImage::Format_RGB32);
}

void PicturePool::keep(const QImage &image)
{
    for (QImage &kept : m_images) {
        if (kept.isNull()) {
            kept = image;
            return;
        }
    }
    // Both kept images are still held: this one takes the place of the one kept longest; its
    // holders keep their copy.
    m_images[m_next] = image;
    m_next = (m_next + 1) % 2;
}

QImage RgbConverter::convert(GstBuffer *buffer, const GstVideoInfo &in)
{
    QImage image = m_pool->freeImage(GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in));
    if (image.isNull())
        return {};
    const GstVideoInfo out = outputInfo(in, image);
    if (!m_converter || !gst_video_info_is_equal(&m_in, &in) ||
        !gst_video_info_is_equal(&m_out, &out)) {
        m_converter.reset(gst_video_converter_new(&in, &out, nullptr));
        if (!m_converter)
            return {};
        ++m_built;
        m_in = in;
        m_out = out;
    }
    if (!convertInto(m_converter.get(), buffer, in, image, out))
        return {};
    // The next grab takes it back once the caller's copies are gone.
    m_pool->keep(image);
    return image;
}

} // namespace FrameConversion
