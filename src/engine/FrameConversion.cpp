#include "engine/FrameConversion.h"

#include "gstreamer/GstHandles.h"
#include "jpeg/TurboJpeg.h"

#include <algorithm>
#include <atomic>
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

/// The chroma of a frame whose planes a JPEG can hold as they are, or none: 8-bit planar
/// Y'CbCr with the BT.601 matrix, which is what a JPEG file's samples are.
std::optional<StillPlanes::Chroma> jpegChroma(const GstVideoInfo &in)
{
    if (in.colorimetry.matrix != GST_VIDEO_COLOR_MATRIX_BT601 || GST_VIDEO_INFO_IS_INTERLACED(&in))
        return std::nullopt;
    switch (GST_VIDEO_INFO_FORMAT(&in)) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
        return StillPlanes::Chroma::Half420;
    case GST_VIDEO_FORMAT_Y42B:
        return StillPlanes::Chroma::Half422;
    default:
        return std::nullopt;
    }
}

} // namespace

RgbConverter::RgbConverter()
    : m_pool(std::make_shared<PicturePool>()), m_planes(PlanesPool::create())
{
}

RgbConverter::Grabbed RgbConverter::grab(GstBuffer *buffer, const GstVideoInfo &in)
{
    Grabbed grabbed;
    const std::optional<StillPlanes::Chroma> chroma = jpegChroma(in);
    if (!chroma) {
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
        widths[i] = TurboJpeg::planeWidth(i, width, *chroma);
        heights[i] = TurboJpeg::planeHeight(i, height, *chroma);
        total += static_cast<size_t>(widths[i]) * static_cast<size_t>(heights[i]);
    }
    std::shared_ptr<std::vector<uchar>> store = m_planes->take(total);
    // The converter reads an unknown range as studio range too.
    const bool studio = in.colorimetry.range != GST_VIDEO_COLOR_RANGE_0_255;
    const int components[3] = {GST_VIDEO_COMP_Y, GST_VIDEO_COMP_U, GST_VIDEO_COMP_V};
    StillPlanes planes;
    planes.width = width;
    planes.height = height;
    planes.chroma = *chroma;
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

std::shared_ptr<PlanesPool> PlanesPool::create()
{
    return std::shared_ptr<PlanesPool>(new PlanesPool());
}

std::shared_ptr<std::vector<uchar>> PlanesPool::take(size_t size)
{
    std::unique_ptr<std::vector<uchar>> store;
    {
        std::lock_guard lock(m_mutex);
        if (!m_free.empty()) {
            store = std::move(m_free.back());
            m_free.pop_back();
        } else {
            ++m_made;
        }
    }
    if (!store)
        store = std::make_unique<std::vector<uchar>>();
    // Of the size of the frames before: a change of the capture size grows it once.
    store->resize(size);
    // A store that outlives the pool (a still filed after the camera went) is simply freed.
    return std::shared_ptr<std::vector<uchar>>(
        store.release(), [pool = std::weak_ptr<PlanesPool>(weak_from_this())](auto *back) {
            if (const std::shared_ptr<PlanesPool> kept = pool.lock())
                kept->giveBack(back);
            else
                delete back;
        });
}

void PlanesPool::giveBack(std::vector<uchar> *store)
{
    std::unique_ptr<std::vector<uchar>> back(store);
    std::lock_guard lock(m_mutex);
    // A writer that fell behind (a share that stalled) gave back more than a steady stream of
    // stills needs again: those are freed.
    if (m_free.size() < kKeptFree)
        m_free.push_back(std::move(back));
}

int PlanesPool::made() const
{
    std::lock_guard lock(m_mutex);
    return m_made;
}

RgbConverter::~RgbConverter() = default;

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
    return TurboJpeg::decodePlanesInto(m_decoder, planes, target, part);
}

QImage PicturePool::freeImage(int width, int height)
{
    const QSize size(width, height);
    // Of the free ones, the one kept last: its memory is the likeliest still in the cache.
    int free = -1;
    for (int i = 0; i < kKept; ++i) {
        const QImage &kept = m_images[i];
        // Detached: no clipboard, window or caller holds a copy, so writing into it changes no
        // picture anyone sees.
        if (kept.size() == size && kept.isDetached() && (free < 0 || m_keptAt[i] > m_keptAt[free]))
            free = i;
    }
    if (free < 0) {
        ++m_made;
        return QImage(size, QImage::Format_RGB32);
    }
    // The last other holder may have let go on another thread (a writer that read the pixels
    // there): its reads come before the writes that refill the picture.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Taken out of the slot, so that writing does not detach it.
    return std::exchange(m_images[free], QImage());
}

void PicturePool::keep(const QImage &image)
{
    int slot = -1;
    for (int i = 0; i < kKept && slot < 0; ++i) {
        if (m_images[i].isNull())
            slot = i;
    }
    // Every kept image is still held: this one takes the place of the one kept longest; its
    // holders keep their copy.
    if (slot < 0)
        slot = int(std::min_element(std::begin(m_keptAt), std::end(m_keptAt)) - m_keptAt);
    m_images[slot] = image;
    m_keptAt[slot] = ++m_kept;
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
