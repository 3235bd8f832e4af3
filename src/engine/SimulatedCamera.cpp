#include "engine/SimulatedCamera.h"

#include "gstreamer/GstHandles.h"
#include "jpeg/TurboJpeg.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <gst/app/gstappsrc.h>

#include <mutex>

namespace {

constexpr int kFramesPerLoop = 30;
constexpr int kJpegQuality = 80;

QList<CameraMode> buildModes()
{
    using K = CameraMode::Kind;
    QList<CameraMode> modes;
    for (const QSize size : {QSize(320, 240), QSize(640, 480)})
        modes << CameraMode{K::Raw, QStringLiteral("YUY2"), size, 30, 1};
    modes << CameraMode{K::Raw, QStringLiteral("YUY2"), QSize(1280, 720), 10, 1};
    for (const QSize size :
         {QSize(320, 240), QSize(640, 480), QSize(800, 600), QSize(1280, 720), QSize(1920, 1080)})
        modes << CameraMode{K::Mjpeg, QString(), size, 30, 1};
    return modes;
}

/// Frame `index` of the loop: a colour ramp with a bar that moves across and a block whose
/// shade counts the frames, so that no two frames of a loop are alike.
QByteArray encodeFrame(const TurboJpeg::Handle &encoder, QSize size, int index)
{
    const int w = size.width();
    const int h = size.height();
    QByteArray rgb(qsizetype(w) * h * 3, Qt::Uninitialized);
    auto *p = reinterpret_cast<unsigned char *>(rgb.data());
    const int barLeft = index * w / kFramesPerLoop;
    const int barWidth = std::max(8, w / 16);
    const unsigned char shade = static_cast<unsigned char>(index * 255 / (kFramesPerLoop - 1));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x, p += 3) {
            const bool bar = x >= barLeft && x < barLeft + barWidth;
            const bool block = x < w / 8 && y < h / 8;
            p[0] = bar ? 255 : block ? shade : static_cast<unsigned char>(x * 255 / w);
            p[1] = bar ? 255 : block ? shade : static_cast<unsigned char>(y * 255 / h);
            p[2] = bar ? 255 : block ? shade : 128;
        }
    }
    // 4:2:2, as UVC cameras encode.
    return TurboJpeg::encodeRgb888(encoder, reinterpret_cast<const uchar *>(rgb.constData()), size,
                                   kJpegQuality, StillPlanes::Chroma::Half422);
}

/// Where the camera's encoder output is kept between runs: like a real camera's, its frames
/// cost the station nothing but reading them.
QString cacheFolder(QSize size)
{
    return QDir::homePath() + QStringLiteral("/.cache/tavrelo/test-camera-1/%1x%2")
                                  .arg(size.width())
                                  .arg(size.height());
}

QString framePath(const QString &folder, int index)
{
    return folder + QStringLiteral("/f%1.jpg").arg(index, 2, 10, QLatin1Char('0'));
}

/// The loop's frames as kept from an earlier run; empty when any is missing or is no JPEG.
QList<QByteArray> readKept(QSize size)
{
    QList<QByteArray> frames;
    const QString folder = cacheFolder(size);
    constexpr qint64 kMaxFrameBytes = 16 << 20;
    for (int i = 0; i < kFramesPerLoop; ++i) {
        QFile file(framePath(folder, i));
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFrameBytes)
            return {};
        QByteArray frame = file.readAll();
        // Start and end of image: a frame cut short by a full disk is made again.
        if (frame.size() < 4 || !frame.startsWith("\xff\xd8") || !frame.endsWith("\xff\xd9"))
            return {};
        frames << frame;
    }
    return frames;
}

/// Keeps the frames for the next run; a folder that cannot be written only costs encoding.
void keep(QSize size, const QList<QByteArray> &frames)
{
    const QString folder = cacheFolder(size);
    if (!QDir().mkpath(folder))
        return;
    for (int i = 0; i < frames.size(); ++i) {
        QSaveFile file(framePath(folder, i));
        if (!file.open(QIODevice::WriteOnly) || file.write(frames[i]) != frames[i].size() ||
            !file.commit())
            return;
    }
}

/// What the source's streaming thread needs: the frames and where it is in time.
struct Feed {
    std::shared_ptr<const QList<QByteArray>> frames;
    GstClockTime frameTime = GST_SECOND / 30;
    qint64 next = -1; // the next frame's number since the running time 0
};

void holdFrames(gpointer data)
{
    delete static_cast<std::shared_ptr<const QList<QByteArray>> *>(data);
}

// Runs on the source's streaming thread whenever it wants a frame: waits for the frame's time,
// as a camera's frames arrive, and hands over the prepared JPEG without a copy.
void onNeedData(GstAppSrc *src, guint, gpointer data)
{
    auto *feed = static_cast<Feed *>(data);
    GstClockPtr clock(gst_element_get_clock(GST_ELEMENT(src)));
    if (!clock) {
        gst_app_src_end_of_stream(src);
        return;
    }
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(src));
    const GstClockTime now = gst_clock_get_time(clock.get());
    const GstClockTime running = now > base ? now - base : 0;
    if (feed->next < 0)
        feed->next = qint64((running + feed->frameTime - 1) / feed->frameTime);
    const GstClockTime due = GstClockTime(feed->next) * feed->frameTime;
    if (due > running) {
        GstClockIdPtr id(gst_clock_new_single_shot_id(clock.get(), base + due));
        gst_clock_id_wait(id.get(), nullptr);
    }
    clock.reset();
    const auto &frames = *feed->frames;
    const QByteArray &jpeg = frames.at(feed->next % frames.size());
    auto *keep = new std::shared_ptr<const QList<QByteArray>>(feed->frames);
    GstBuffer *buffer =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<char *>(jpeg.constData()),
                                    gsize(jpeg.size()), 0, gsize(jpeg.size()), keep, &holdFrames);
    GST_BUFFER_PTS(buffer) = due;
    GST_BUFFER_DURATION(buffer) = feed->frameTime;
    ++feed->next;
    gst_app_src_push_buffer(src, buffer);
}

void freeFeed(gpointer data)
{
    delete static_cast<Feed *>(data);
}

} // namespace

namespace SimulatedCamera {

QString name()
{
    return QStringLiteral("テストカメラ");
}

QList<CameraMode> modes()
{
    static const QList<CameraMode> all = buildModes();
    return all;
}

std::shared_ptr<const QList<QByteArray>> frames(QSize size)
{
    static std::mutex mutex;
    static QHash<QSize, std::shared_ptr<const QList<QByteArray>>> prepared;
    std::lock_guard lock(mutex);
    auto &entry = prepared[size];
    if (!entry) {
        auto list = std::make_shared<QList<QByteArray>>(readKept(size));
        if (!list->isEmpty()) {
            entry = list;
            return entry;
        }
        const TurboJpeg::Handle encoder = TurboJpeg::compressor();
        for (int i = 0; encoder && i < kFramesPerLoop; ++i) {
            QByteArray frame = encodeFrame(encoder, size, i);
            if (frame.isEmpty()) {
                list->clear();
                break;
            }
            *list << frame;
        }
        if (list->isEmpty())
            return nullptr;
        keep(size, *list);
        entry = list;
    }
    return entry;
}

GstElementPtr makeSource(const CameraMode &mode)
{
    const int num = mode.rateNum > 0 ? mode.rateNum : 30;
    const int den = mode.rateNum > 0 ? mode.rateDen : 1;
    if (!mode.isMjpeg()) {
        GstElementPtr bin = sinkElement(gst_bin_new("source"));
        GstElementPtr pattern = makeElement("videotestsrc");
        GstElementPtr caps = makeElement("capsfilter");
        if (!pattern || !caps)
            return nullptr;
        g_object_set(pattern.get(), "is-live", TRUE, "pattern", 18, nullptr);
        GstCapsPtr c(gst_caps_new_simple(
            "video/x-raw", "format", G_TYPE_STRING, mode.format.toUtf8().constData(), "width",
            G_TYPE_INT, mode.size.width(), "height", G_TYPE_INT, mode.size.height(), "framerate",
            GST_TYPE_FRACTION, num, den, nullptr));
        g_object_set(caps.get(), "caps", c.get(), nullptr);
        gst_bin_add_many(GST_BIN(bin.get()), pattern.get(), caps.get(), nullptr);
        gst_element_link(pattern.get(), caps.get());
        GstPadPtr out(gst_element_get_static_pad(caps.get(), "src"));
        gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", out.get()));
        return bin;
    }
    auto prepared = frames(mode.size);
    GstElementPtr src = makeElement("appsrc", "source");
    if (!src || !prepared)
        return nullptr;
    GstCapsPtr c(gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, mode.size.width(), "height",
                                     G_TYPE_INT, mode.size.height(), "framerate", GST_TYPE_FRACTION,
                                     num, den, nullptr));
    g_object_set(src.get(), "caps", c.get(), "is-live", TRUE, "format", GST_FORMAT_TIME, "block",
                 FALSE, "max-buffers", G_GUINT64_CONSTANT(2), nullptr);
    auto *feed = new Feed;
    feed->frames = prepared;
    feed->frameTime = gst_util_uint64_scale_int(GST_SECOND, den, num);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = &onNeedData;
    gst_app_src_set_callbacks(GST_APP_SRC(src.get()), &callbacks, feed, &freeFeed);
    return src;
}

} // namespace SimulatedCamera
