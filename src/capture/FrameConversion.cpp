#include "capture/FrameConversion.h"

#include "capture/GstHandles.h"

#include <memory>
#include <turbojpeg.h>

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

QImage decodeJpeg(const uchar *data, size_t size, QSize atLeast)
{
    // One decoder per streaming thread, kept for the thread's life.
    struct Destroy {
        void operator()(void *h) const { tjDestroy(h); }
    };
    thread_local std::unique_ptr<void, Destroy> decoder(tjInitDecompress());
    if (!decoder || !data || size == 0)
        return {};
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0)
        return {};
    int outW = width;
    int outH = height;
    if (atLeast.isValid()) {
        for (const int denominator : {8, 4, 2}) {
            const int w = (width + denominator - 1) / denominator;
            const int h = (height + denominator - 1) / denominator;
            // Three quarters of the preview's lines are enough: it is stretched over the
            // control anyway, and a 16:9 camera's frame is 3/4 as tall as the control.
            if (w * 4 >= atLeast.width() * 3 && h * 4 >= atLeast.height() * 3) {
                outW = w;
                outH = h;
                break;
            }
        }
    }
    QImage image(outW, outH, QImage::Format_RGB32);
    if (image.isNull())
        return {};
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
    constexpr int kPixelFormat = TJPF_BGRX;
#else
    constexpr int kPixelFormat = TJPF_XRGB;
#endif
    if (tjDecompress2(decoder.get(), data, static_cast<unsigned long>(size), image.bits(), outW,
                      static_cast<int>(image.bytesPerLine()), outH, kPixelFormat, 0) != 0 &&
        tjGetErrorCode(decoder.get()) == TJERR_FATAL)
        return {}; // a warning (a camera's slightly damaged frame) still gives a picture
    return image;
}

} // namespace FrameConversion
