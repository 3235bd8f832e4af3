#include "capture/FrameConversion.h"

#include "capture/GstHandles.h"

#include <utility>

namespace {

/// Keeps a mapped preview frame alive for as long as a QImage shares its pixels.
struct MappedFrame {
    GstVideoFrame frame;
    GstSample *sample;
    static void release(void *p)
    {
        auto *mapped = static_cast<MappedFrame *>(p);
        gst_video_frame_unmap(&mapped->frame);
        gst_sample_unref(mapped->sample);
        delete mapped;
    }
};

} // namespace

namespace FrameConversion {

QImage sharedImage(GstSample *sample)
{
    GstVideoInfo info;
    auto *mapped = new MappedFrame{{}, sample};
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
        !gst_video_frame_map(&mapped->frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
        gst_sample_unref(sample);
        delete mapped;
        return {};
    }
    return QImage(static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)),
                  GST_VIDEO_FRAME_WIDTH(&mapped->frame), GST_VIDEO_FRAME_HEIGHT(&mapped->frame),
                  GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32,
                  &MappedFrame::release, mapped);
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
    GstVideoFrame src;
    if (!gst_video_frame_map(&src, &in, buffer, GST_MAP_READ))
        return false;
    GstVideoFrame dst;
    if (!gst_video_frame_map(&dst, &out, pixels.get(), GST_MAP_WRITE)) {
        gst_video_frame_unmap(&src);
        return false;
    }
    gst_video_converter_frame(converter, &src, &dst);
    gst_video_frame_unmap(&dst);
    gst_video_frame_unmap(&src);
    return true;
}

} // namespace

QImage toRgb32(GstBuffer *buffer, const GstVideoInfo &in)
{
    QImage image(GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const GstVideoInfo out = outputInfo(in, image);
    GstVideoConverter *converter = gst_video_converter_new(&in, &out, nullptr);
    if (!converter)
        return {};
    const bool ok = convertInto(converter, buffer, in, image, out);
    gst_video_converter_free(converter);
    return ok ? image : QImage();
}

RgbConverter::~RgbConverter()
{
    dropConverter();
}

void RgbConverter::dropConverter()
{
    if (m_converter)
        gst_video_converter_free(m_converter);
    m_converter = nullptr;
}

QImage RgbConverter::freeImage(int width, int height)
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

void RgbConverter::keep(const QImage &image)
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
    QImage image = freeImage(GST_VIDEO_INFO_WIDTH(&in), GST_VIDEO_INFO_HEIGHT(&in));
    if (image.isNull())
        return {};
    const GstVideoInfo out = outputInfo(in, image);
    if (!m_converter || !gst_video_info_is_equal(&m_in, &in) ||
        !gst_video_info_is_equal(&m_out, &out)) {
        dropConverter();
        m_converter = gst_video_converter_new(&in, &out, nullptr);
        if (!m_converter)
            return {};
        ++m_built;
        m_in = in;
        m_out = out;
    }
    if (!convertInto(m_converter, buffer, in, image, out))
        return {};
    // The next grab takes it back once the caller's copies are gone.
    keep(image);
    return image;
}

} // namespace FrameConversion
