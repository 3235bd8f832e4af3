#include "engine/GstCaptureDevice_p.h"

#include "engine/CaptureSources.h"
#include "engine/GstCaptureCaps.h"
#include "engine/SimulatedCamera.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPreviewFps = 30; // the rate a mode is chosen for before a recording asks

using CaptureSources::cameraPath;
using CaptureValues::kMaxSide;
using CaptureValues::parseRate;
using CaptureValues::parseSide;
using GstCaptureCaps::modeCaps;
using GstCaptureCaps::previewCapsFor;
using GstCaptureCaps::rawCaps;
using GstCaptureCaps::setCaps;
using GstCaptureInternal::failed;
using GstCaptureInternal::kTestCameraSource;
using GstCaptureInternal::kTestPatternFps;
using GstCaptureInternal::kTestSource;

} // namespace

/// The rate the camera's mode is chosen for: the next recording's, once it is known.
double GstCaptureDevice::Private::wantedFps() const
{
    const auto rate = parseRate(frameRate.value_or(QString()));
    return rate ? double(rate->num) / rate->den : kPreviewFps;
}

Result<> GstCaptureDevice::Private::buildPipeline()
{
    QString why; // what make() could not make
    Pipeline p;
    p.tap = std::make_unique<Tap>();
    p.tap->d = this;
    p.tap->generation = ++generation;
    p.tap->devicePath = cameraPath(source);
    p.tap->subject = source == kTestSource ? QStringLiteral("映像ソース %1").arg(source)
                                           : QStringLiteral("カメラ %1").arg(cameraLabel());
    p.pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("capture"))));
    QList<GstElement *> chain;
    auto make = [&](const char *factory, const char *name = nullptr) {
        GstElementPtr e = makeElement(factory, name);
        if (!e) {
            why = QStringLiteral("GStreamer の要素 %1 がインストールされていません")
                      .arg(QString::fromLatin1(factory));
            return GstElementPtr();
        }
        gst_bin_add(GST_BIN(p.pipeline.get()), e.get());
        chain << e.get();
        return e;
    };

    if (source == kTestSource) {
        p.source = make("videotestsrc", "source");
        if (!p.source)
            return failed(why);
        // A moving ball and the running time, so that consecutive stills differ.
        g_object_set(p.source.get(), "is-live", TRUE, "pattern", 18, nullptr);
        p.sourceCaps = make("capsfilter", "sourcecaps");
        if (!p.sourceCaps)
            return failed(why);
        setCaps(p.sourceCaps.get(), rawCaps("I420", appliedSize, Fraction{kTestPatternFps, 1}));
        if (!make("timeoverlay"))
            return failed(why);
    } else {
        p.mode = chooseCameraMode(cameraModes, appliedSize, wantedFps(), modePurpose);
        if (source == kTestCameraSource) {
            if (!p.mode) {
                return failed(QStringLiteral("テストカメラに使えるモードがありません"));
            }
            p.source = SimulatedCamera::makeSource(*p.mode);
            if (!p.source) {
                return failed(QStringLiteral("テストカメラを用意できません"));
            }
            gst_bin_add(GST_BIN(p.pipeline.get()), p.source.get());
            chain << p.source.get();
        } else {
            p.source = make("v4l2src", "source");
            if (!p.source)
                return failed(why);
            // The device path is set as a property, never parsed as pipeline text, so
            // whatever capture.ini holds names a device and nothing else.
            g_object_set(p.source.get(), "device", cameraPath(source).toLocal8Bit().constData(),
                         nullptr);
        }
        p.sourceCaps = make("capsfilter", "sourcecaps");
        if (!p.sourceCaps)
            return failed(why);
        setCaps(p.sourceCaps.get(),
                p.mode ? modeCaps(*p.mode) : GstCapsPtr(gst_caps_new_empty_simple("video/x-raw")));
        if (p.mode && p.mode->isMjpeg()) {
            // The camera's own JPEG frames are split off before decoding, so that a
            // movie can store them as they came.
            p.jpegTee = make("tee", "jpegtee");
            if (!p.jpegTee)
                return failed(why);
            if (passThrough && p.mode->size == appliedSize)
                return buildJpegPreview(p, chain, make, why);
            if (!make("jpegdec"))
                return failed(why);
        }
    }
    for (const char *factory : {"videoconvert", "videoscale"}) {
        if (!make(factory))
            return failed(why);
    }
    p.sizeCaps = make("capsfilter", "sizecaps");
    p.tee = make("tee", "tee");
    if (!p.sizeCaps || !p.tee)
        return failed(why);
    setCaps(p.sizeCaps.get(), rawCaps("I420", appliedSize));

    GstElementPtr queue = make("queue", "previewqueue");
    if (!queue)
        return failed(why);
    // The preview only ever wants the newest frame; an old one is dropped, never waited on.
    g_object_set(queue.get(), "leaky", 2, "max-size-buffers", 1, "max-size-bytes", 0,
                 "max-size-time", G_GUINT64_CONSTANT(0), nullptr);
    // The preview is scaled to the control's size here, on a streaming thread and in I420
    // (fewer bytes than RGB), so that painting it is a plain copy; grabs convert the
    // full-size frame kept at the tee. Without borders: the frame is stretched over the
    // control, as it always was.
    GstElementPtr previewScale = make("videoscale", "previewscale");
    if (!previewScale)
        return failed(why);
    g_object_set(previewScale.get(), "add-borders", FALSE, nullptr);
    if (!make("videoconvert", "previewconvert"))
        return failed(why);
    p.previewCaps = make("capsfilter", "previewcaps");
    GstElementPtr sink = make("appsink", "preview");
    if (!p.previewCaps || !sink)
        return failed(why);
    p.previewSize = wantedPreviewSize();
    setCaps(p.previewCaps.get(), previewCapsFor(p.previewSize));
    g_object_set(sink.get(), "max-buffers", 1, "drop", TRUE, "sync", FALSE, "enable-last-sample",
                 FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Private::onNewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, p.tap.get(), nullptr);

    if (Result<> linked = linkChain(chain, p.tee.get()); !linked)
        return linked;
    if (!gst_element_link(p.tee.get(), queue.get())) {
        return failed(QStringLiteral("プレビューの経路をつなげません"));
    }
    GstPadPtr teeSink(gst_element_get_static_pad(p.tee.get(), "sink"));
    gst_pad_add_probe(
        teeSink.get(),
        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        &Private::onTeeInput, p.tap.get(), nullptr);

    keep(p);
    return {};
}

/// Links each element of the chain to the next. An element's plain "src" pad goes to the next
/// one's plain "sink" pad without the caps check of gst_element_link(), which asks the caps of
/// the whole chain linked so far again for every link: milliseconds at each opening, for
/// chains that are built to fit. The check could not see a camera's own limits anyway (a source
/// that is not started answers with all it might do); what does not fit shows when the
/// pipeline starts. Other pads are chosen and checked as gst_element_link() does.
Result<> GstCaptureDevice::Private::linkChain(const QList<GstElement *> &chain, GstElement *tee)
{
    for (int i = 0; i + 1 < chain.size(); ++i) {
        if (chain[i] == tee)
            continue; // the tee's branches are linked through request pads
        const GstPadPtr src(gst_element_get_static_pad(chain[i], "src"));
        const GstPadPtr sink(gst_element_get_static_pad(chain[i + 1], "sink"));
        bool linked = false;
        if (src && sink) {
            const GstPadLinkReturn result =
                gst_pad_link_full(src.get(), sink.get(), GST_PAD_LINK_CHECK_HIERARCHY);
            linked = GST_PAD_LINK_SUCCESSFUL(result);
        } else {
            linked = gst_element_link(chain[i], chain[i + 1]);
        }
        if (!linked) {
            return failed(QStringLiteral("%1 を %2 につなげません")
                              .arg(QString::fromUtf8(GST_ELEMENT_NAME(chain[i])),
                                   QString::fromUtf8(GST_ELEMENT_NAME(chain[i + 1]))));
        }
    }
    return {};
}

void GstCaptureDevice::Private::keep(Pipeline &p)
{
    p.busHandler = BusSyncHandler(p.pipeline.get(), &Private::onBusMessage, p.tap.get());
    pipe = std::move(p);
}

/// The preview of a camera whose JPEG frames go into the movie as they are: nothing is
/// decoded at full size on every frame. The preview decodes each frame at a fraction of
/// its size; the newest frame is kept as the camera sent it and decoded in full only when
/// it is grabbed.
Result<> GstCaptureDevice::Private::buildJpegPreview(Pipeline &p, QList<GstElement *> &chain,
                                                     auto &make, const QString &why)
{
    // The queue keeps the camera's thread clear of the X server: while the preview waits for
    // the server, the queue drops the preview's old frames and the camera goes on.
    GstElementPtr queue = make("queue", "previewqueue");
    GstElementPtr sink = make("appsink", "preview");
    if (!queue || !sink)
        return failed(why);
    g_object_set(queue.get(), "leaky", 2, "max-size-buffers", 1, "max-size-bytes", 0,
                 "max-size-time", G_GUINT64_CONSTANT(0), nullptr);
    g_object_set(sink.get(), "max-buffers", 1, "drop", TRUE, "sync", FALSE, "enable-last-sample",
                 FALSE, nullptr);
    p.previewSize = wantedPreviewSize();
    p.tap->previewWidth = p.previewSize.width();
    p.tap->previewHeight = p.previewSize.height();
    // Pictures the window is drawn from where they are decoded, without a copy.
    p.tap->previewDecoder.setPictureSource(&WindowPreview::sharedPicture);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Private::onNewJpeg;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, p.tap.get(), nullptr);
    if (Result<> linked = linkChain(chain, nullptr); !linked)
        return linked;
    keep(p);
    return {};
}

QSize GstCaptureDevice::Private::wantedPreviewSize() const
{
    return QSize(std::clamp<long>(std::lround(previewWidth), 1, kMaxSide),
                 std::clamp<long>(std::lround(previewHeight), 1, kMaxSide));
}

/// The control was resized: the preview branch renegotiates to the new size.
void GstCaptureDevice::Private::applyPreviewSize()
{
    const QSize wanted = wantedPreviewSize();
    if (!pipe || pipe->previewSize == wanted)
        return;
    pipe->previewSize = wanted;
    pipe->tap->previewWidth = wanted.width();
    pipe->tap->previewHeight = wanted.height();
    if (pipe->previewCaps)
        setCaps(pipe->previewCaps.get(), previewCapsFor(wanted));
}

void GstCaptureDevice::Private::putSide(bool width, const QVariant &value)
{
    const auto side = parseSide(value);
    if (!side)
        return; // not a size: the size in force stays
    (width ? size.rwidth() : size.rheight()) = *side;
    // 22 and 23 come one after the other: renegotiate once, for both.
    sizeTimer.start(0);
}

/// True when the camera should run in another mode for the size and the next
/// recording's rate: a 5 fps movie may use a raw mode that 30 fps could not.
bool GstCaptureDevice::Private::modeChangeWanted() const
{
    if (!pipe || !pipe->mode)
        return false;
    return chooseCameraMode(cameraModes, size, wantedFps(), modePurpose) != pipe->mode;
}

void GstCaptureDevice::Private::applySize()
{
    sizeTimer.stop();
    if (recording.recordLoop || !opened)
        return; // a recording keeps its size to the end
    if (size == appliedSize && !modeChangeWanted())
        return;
    appliedSize = size;
    // Changing the caps of a running pipeline races with its negotiation (a change while
    // the source is still starting ends in a not-negotiated error), and a camera may not
    // renegotiate at all: the pipeline is rebuilt at the new size instead.
    if (pipe)
        openSource();
}
