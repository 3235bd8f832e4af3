#include "capture/FrameConversion.h"

#include "capture/GstHandles.h"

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

QImage toRgb32(GstBuffer *buffer, const GstVideoInfo &in)
{
    const int width = GST_VIDEO_INFO_WIDTH(&in);
    const int height = GST_VIDEO_INFO_HEIGHT(&in);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    GstVideoInfo out;
    gst_video_info_set_format(&out, gst_video_format_from_string(kPreviewFormat), width, height);
    // The converter only changes format; rate and pixel shape pass unchanged.
    GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&in);
    GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&in);
    GST_VIDEO_INFO_PAR_N(&out) = GST_VIDEO_INFO_PAR_N(&in);
    GST_VIDEO_INFO_PAR_D(&out) = GST_VIDEO_INFO_PAR_D(&in);
    GST_VIDEO_INFO_PLANE_STRIDE(&out, 0) = static_cast<gint>(image.bytesPerLine());
    GST_VIDEO_INFO_SIZE(&out) = static_cast<gsize>(image.sizeInBytes());
    GstBufferPtr pixels(gst_buffer_new_wrapped_full(GstMemoryFlags(0), image.bits(),
                                                    image.sizeInBytes(), 0, image.sizeInBytes(),
                                                    nullptr, nullptr));
    GstVideoFrame src;
    if (!gst_video_frame_map(&src, &in, buffer, GST_MAP_READ))
        return {};
    GstVideoFrame dst;
    if (!gst_video_frame_map(&dst, &out, pixels.get(), GST_MAP_WRITE)) {
        gst_video_frame_unmap(&src);
        return {};
    }
    GstVideoConverter *converter = gst_video_converter_new(&in, &out, nullptr);
    if (converter) {
        gst_video_converter_frame(converter, &src, &dst);
        gst_video_converter_free(converter);
    }
    gst_video_frame_unmap(&dst);
    gst_video_frame_unmap(&src);
    return converter ? image : QImage();
}

} // namespace FrameConversion
