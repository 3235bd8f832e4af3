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

std::optional<StillPlanes> stillPlanes(GstBuffer *buffer, const GstVideoInfo &in, qint64 pictureKey)
{
    StillPlanes planes;
    switch (GST_VIDEO_INFO_FORMAT(&in)) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
        planes.chroma = StillPlanes::Chroma::Half420;
        break;
    case GST_VIDEO_FORMAT_Y42B:
        planes.chroma = StillPlanes::Chroma::Half422;
        break;
    default:
        return std::nullopt;
    }
    // A JPEG file's samples are BT.601 by definition; any other matrix would show other
    // colours than the clipboard's picture, converted with the frame's own matrix.
    if (in.colorimetry.matrix != GST_VIDEO_COLOR_MATRIX_BT601 || GST_VIDEO_INFO_IS_INTERLACED(&in))
        return std::nullopt;

    struct Mapped {
        explicit Mapped(const GstVideoFrame &mappedFrame) : frame(mappedFrame) {}
        ~Mapped() { gst_video_frame_unmap(&frame); }
        Mapped(const Mapped &) = delete;
        Mapped &operator=(const Mapped &) = delete;
        GstVideoFrame frame;
    };
    GstVideoFrame mappedFrame;
    if (!gst_video_frame_map(&mappedFrame, &in, buffer, GST_MAP_READ))
        return std::nullopt;
    auto mapped = std::make_shared<Mapped>(mappedFrame);
    const GstVideoFrame &frame = mapped->frame;
    planes.width = GST_VIDEO_FRAME_WIDTH(&frame);
    planes.height = GST_VIDEO_FRAME_HEIGHT(&frame);
    const int components[3] = {GST_VIDEO_COMP_Y, GST_VIDEO_COMP_U, GST_VIDEO_COMP_V};
    for (int i = 0; i < 3; ++i) {
        planes.data[i] =
            static_cast<const uchar *>(GST_VIDEO_FRAME_COMP_DATA(&frame, components[i]));
        planes.stride[i] = GST_VIDEO_FRAME_COMP_STRIDE(&frame, components[i]);
    }
    // The converter reads an unknown range as studio range too.
    planes.studioRange = in.colorimetry.range != GST_VIDEO_COLOR_RANGE_0_255;
    planes.pictureKey = pictureKey;
    planes.owner = std::move(mapped);
    return planes;
}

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

namespace {

/// The grey level the converter gives each luma sample of frames of `in` with neutral chroma:
/// a ramp of every sample value converted once. GStreamer's fast conversions round the luma
/// down by about two levels; a still encoded from the planes has to show the same greys.
std::shared_ptr<const SampleLevels> measureGreyLevels(const GstVideoInfo &in)
{
    GstVideoInfo ramp;
    if (!gst_video_info_set_format(&ramp, GST_VIDEO_INFO_FORMAT(&in), 256, 2))
        return nullptr;
    ramp.colorimetry = in.colorimetry;
    ramp.chroma_site = in.chroma_site;
    GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&ramp), nullptr));
    GstVideoFrame frame;
    if (!buffer || !gst_video_frame_map(&frame, &ramp, buffer.get(), GST_MAP_WRITE))
        return nullptr;
    for (int component = 0; component < 3; ++component) {
        auto *data = static_cast<uchar *>(GST_VIDEO_FRAME_COMP_DATA(&frame, component));
        const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, component);
        for (int y = 0; y < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, component); ++y) {
            for (int x = 0; x < GST_VIDEO_FRAME_COMP_WIDTH(&frame, component); ++x)
                data[y * stride + x] = component == 0 ? static_cast<uchar>(x) : uchar(128);
        }
    }
    gst_video_frame_unmap(&frame);

    QImage image(256, 2, QImage::Format_RGB32);
    const GstVideoInfo out = outputInfo(ramp, image);
    GstVideoConverter *converter =
        gst_video_converter_new(&ramp, const_cast<GstVideoInfo *>(&out), nullptr);
    if (!converter)
        return nullptr;
    const bool ok = convertInto(converter, buffer.get(), ramp, image, out);
    gst_video_converter_free(converter);
    if (!ok)
        return nullptr;
    std::array<uchar, 256> greys{};
    const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(0));
    for (int x = 0; x < 256; ++x)
        greys[static_cast<size_t>(x)] = static_cast<uchar>(qGreen(row[x]));
    return std::make_shared<const SampleLevels>(sampleLevels(greys));
}

bool sameGreyLevels(const GstVideoInfo &a, const GstVideoInfo &b)
{
    return GST_VIDEO_INFO_FORMAT(&a) == GST_VIDEO_INFO_FORMAT(&b) &&
           gst_video_colorimetry_is_equal(&a.colorimetry, &b.colorimetry) &&
           a.chroma_site == b.chroma_site;
}

} // namespace

std::optional<StillPlanes> RgbConverter::planes(GstBuffer *buffer, const GstVideoInfo &in,
                                                qint64 pictureKey)
{
    std::optional<StillPlanes> planes = stillPlanes(buffer, in, pictureKey);
    if (!planes)
        return planes;
    if (!m_greyLevels || !sameGreyLevels(m_greyFor, in)) {
        m_greyLevels = measureGreyLevels(in);
        m_greyFor = in;
    }
    if (!m_greyLevels)
        return std::nullopt; // greys unknown: the picture's own RGB is encoded instead
    planes->greyLevels = m_greyLevels;
    return planes;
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
