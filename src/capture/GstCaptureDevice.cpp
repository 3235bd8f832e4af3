#include "capture/GstCaptureDevice.h"

#include "capture/AviFile.h"
#include "capture/CameraDirectory.h"
#include "capture/CaptureConfig.h"
#include "capture/CaptureDialogs.h"
#include "capture/CaptureSources.h"
#include "capture/FrameConversion.h"
#include "capture/GstHandles.h"
#include "capture/JpegDecoding.h"
#include "capture/RecordingBranch.h"
#include "capture/SimulatedCamera.h"
#include "capture/WindowPreview.h"
#include "platform/BuildPaths.h"
#include "platform/Clipboard.h"
#include "platform/Numbers.h"
#include "platform/RecordingFile.h"
#include "platform/SignalFinisher.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTimer>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int kTestPatternFps = 30;
constexpr int kReopenIntervalMs = 1000;
constexpr int kWatchdogIntervalMs = 1000;
constexpr int kSourceSilenceMs = 4000;  // a running source that sends nothing this long failed
constexpr int kFirstFrameWaitMs = 3000; // a source just opened gets this long for its first frame
constexpr int kGrabWaitMs = 3000;       // a grab waits this long for a frame at the capture size
constexpr int kRecordStallMs = 5000;    // a recording that gets no frame this long failed
constexpr int kFinishWaitMs = 10000;    // from the last frame to the file being complete
constexpr int kProgressIntervalMs = 200;
constexpr int kMaxSide = 8192;
const QSize kDefaultSize(640, 480);
const QString kTestSource = CaptureSources::kTestPattern;
const QString kTestCameraSource = CaptureSources::kTestCamera;
constexpr double kPreviewFps = 30; // the rate a mode is chosen for before a recording asks
const QString kNoSource = CaptureSources::kNone;

struct Fraction {
    int num = 0;
    int den = 1;
};

/// A frame rate as text, exactly when it is a plain decimal ("29.97" is 2997/100).
std::optional<Fraction> parseRate(const QString &text)
{
    const auto value = Numbers::toDouble(text);
    if (!value.ok() || !(value.value > 0) || value.value > 1000)
        return std::nullopt;
    static const QRegularExpression plain(QStringLiteral("^\\+?(\\d+)(?:\\.(\\d{0,6}))?$"));
    const auto match = plain.match(text.trimmed());
    Fraction f;
    if (match.hasMatch()) {
        const QString digits = match.captured(1) + match.captured(2);
        f.num = digits.toInt();
        f.den = 1;
        for (int i = 0; i < match.captured(2).size(); ++i)
            f.den *= 10;
        const int g = std::gcd(f.num, f.den);
        f.num /= g;
        f.den /= g;
    } else {
        gst_util_double_to_fraction(value.value, &f.num, &f.den);
    }
    if (f.num <= 0 || f.den <= 0)
        return std::nullopt;
    return f;
}

std::optional<int> parseSide(const QVariant &value)
{
    const auto side = Numbers::toInt32(value.toString());
    if (!side.ok() || side.value < 1 || side.value > kMaxSide)
        return std::nullopt;
    return side.value;
}

using CaptureSources::cameraPath;

GstCaps *rawCaps(const char *format, QSize size, std::optional<Fraction> rate = std::nullopt)
{
    GstCaps *caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width", G_TYPE_INT,
                            size.width(), "height", G_TYPE_INT, size.height(), nullptr);
    if (rate)
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, rate->num, rate->den, nullptr);
    return caps;
}

void setCaps(GstElement *capsfilter, GstCaps *caps)
{
    g_object_set(capsfilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

} // namespace

class GstCaptureDevice::Private {
public:
    enum class State { NoSource, Starting, Running, Failed };

    /// What a pipeline's callbacks need: the engine, and which pipeline they belong to.
    struct Tap {
        Private *d;
        quint64 generation;
        // Only the streaming thread that feeds the tee touches these.
        GstVideoInfo teeInfo{};
        bool teeInfoValid = false;
        // Set before the pipeline starts and only read afterwards.
        QString busyText;
        // The preview's size where the engine decodes the camera's JPEG frames itself.
        std::atomic<int> previewWidth{320};
        std::atomic<int> previewHeight{240};
        // Only the preview queue's streaming thread touches these.
        JpegDecoding::PreviewDecoder previewDecoder;
        // The camera's caps as last read, held so that the same caps are known again by
        // their address, and the frame size they give: the same for every frame of a mode.
        GstCapsPtr jpegCaps;
        QSize jpegSize;
        // Set by the first preview frame of this pipeline, which is always announced: it
        // moves the engine from Starting to Running.
        std::atomic<bool> frameSeen{false};
    };

    struct Pipeline {
        GstElementPtr pipeline;
        GstElementPtr source;
        GstElementPtr sourceCaps;       // the test pattern is made at the capture size directly
        GstElementPtr jpegTee;          // with a Motion JPEG mode: the camera's frames, undecoded
        std::optional<CameraMode> mode; // the camera's mode; none for the test pattern
        GstElementPtr sizeCaps;
        GstElementPtr tee;
        GstElementPtr previewCaps;
        QSize previewSize;
        std::unique_ptr<Tap> tap;
    };

    enum class Outcome { Running, Finished, Failed };

    Private(GstCaptureDevice *q, const BuildPaths &paths, Clipboard &clipboard)
        : q(q), clipboard(clipboard), config(paths.programFolder), captureFile(paths.captureFile)
    {
        // GStreamer starts with the first opening (startGstreamer()), on the thread of an
        // opening ahead where there is one: a few milliseconds the window's start does not wait.
        quality = config.quality();
        passThrough = config.passThrough();
        size = kDefaultSize;
        appliedSize = size;

        reopenTimer.setInterval(kReopenIntervalMs);
        QObject::connect(&reopenTimer, &QTimer::timeout, q, [this] { tryReopen(); });
        watchdog.setInterval(kWatchdogIntervalMs);
        QObject::connect(&watchdog, &QTimer::timeout, q, [this] { checkSourceAlive(); });
        sizeTimer.setSingleShot(true);
        QObject::connect(&sizeTimer, &QTimer::timeout, q, [this] { applySize(); });

        // The camera is opened on first use, by then at the size the program asks for: a
        // station that refuses to start twice never touches it.
    }

    /// Opens the source chosen in capture.ini, once, when something first needs it.
    void ensureOpened()
    {
        adoptAhead();
        if (opened)
            return;
        opened = true;
        sizeTimer.stop();
        appliedSize = size;
        source = resolveSource(config.source());
        openSource();
    }

    /// Opens the source at `captureSize` on a thread of its own, while the caller goes on.
    void openAhead(QSize captureSize, std::function<void()> first)
    {
        if (opened)
            return;
        opened = true;
        size = captureSize;
        appliedSize = size;
        // Until adoptAhead() only this thread touches the engine: every entry point of the
        // user-interface thread adopts first. The streaming threads see the engine as they
        // would after an opening on the user-interface thread.
        ahead = std::thread([this, first = std::move(first)] {
            startGstreamer();
            if (first)
                first();
            source = resolveSource(config.source());
            aheadOpening = startPipeline();
        });
    }

    /// Takes over the source opened ahead, once its thread is done: the same state, timers and
    /// failure handling as an opening on this thread.
    void adoptAhead()
    {
        if (!ahead.joinable()) {
            startGstreamer();
            return;
        }
        ahead.join();
        finishOpening(aheadOpening);
    }

    /// From any thread: a call while another thread starts GStreamer waits until it is done.
    static void startGstreamer()
    {
        // Never skipped on gst_is_initialized(): GStreamer says it is initialized before it has
        // read its plugin registry, and an element made then is not found. gst_init() itself
        // waits for a start under way on another thread, and returns at once after it.
        gst_init(nullptr, nullptr);
    }

    ~Private()
    {
        if (ahead.joinable())
            ahead.join();
        finisher.disarm();
        closePipeline();
    }

    /// The rate the camera's mode is chosen for: the next recording's, once it is known.
    double wantedFps() const
    {
        const auto rate = parseRate(props.value(DispatchId::FrameRate).toString());
        return rate ? double(rate->num) / rate->den : kPreviewFps;
    }

    static GstCaps *modeCaps(const CameraMode &mode)
    {
        GstCaps *caps =
            mode.isMjpeg()
                ? gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, mode.size.width(),
                                      "height", G_TYPE_INT, mode.size.height(), nullptr)
                : rawCaps(mode.format.toUtf8().constData(), mode.size);
        if (mode.rateNum > 0)
            gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, mode.rateNum, mode.rateDen,
                                nullptr);
        return caps;
    }

    /// What the source offers, learnt afresh each time it is opened (a camera may have been
    /// swapped for another at the same path).
    void learnModes()
    {
        cameraModes.clear();
        cameraName.clear();
        if (source == kTestCameraSource) {
            cameraModes = SimulatedCamera::modes();
            cameraName = SimulatedCamera::name();
        } else if (!cameraPath(source).isEmpty()) {
            for (const CameraInfo &camera : CameraDirectory::findCameras()) {
                if (camera.path == cameraPath(source)) {
                    cameraModes = camera.modes;
                    cameraName = camera.name;
                }
            }
        }
    }

    /// The camera as a message names it.
    QString cameraLabel() const
    {
        if (source == kTestCameraSource)
            return SimulatedCamera::name();
        const QString path = cameraPath(source);
        return cameraName.isEmpty() ? path : QStringLiteral("%1（%2）").arg(cameraName, path);
    }

    static QString resolveSource(const QString &configured)
    {
        return CaptureSources::resolve(configured, &CameraDirectory::findCameras);
    }

    bool buildPipeline(QString *why)
    {
        Pipeline p;
        p.tap = std::make_unique<Tap>();
        p.tap->d = this;
        p.tap->generation = ++generation;
        p.tap->busyText =
            QStringLiteral(
                "カメラ %1 は他のプログラムが使用中です。そのプログラムがカメラを放すと、"
                "この装置が開きます。")
                .arg(cameraLabel());
        p.pipeline.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("capture"))));
        QList<GstElement *> chain;
        auto make = [&](const char *factory, const char *name = nullptr) {
            GstElementPtr e = makeElement(factory, name);
            if (!e) {
                *why = QStringLiteral("GStreamer の要素 %1 がインストールされていません")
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
                return false;
            // A moving ball and the running time, so that consecutive stills differ.
            g_object_set(p.source.get(), "is-live", TRUE, "pattern", 18, nullptr);
            p.sourceCaps = make("capsfilter", "sourcecaps");
            if (!p.sourceCaps)
                return false;
            setCaps(p.sourceCaps.get(), rawCaps("I420", appliedSize, Fraction{kTestPatternFps, 1}));
            if (!make("timeoverlay"))
                return false;
        } else {
            p.mode = chooseCameraMode(cameraModes, appliedSize, wantedFps());
            if (source == kTestCameraSource) {
                if (!p.mode) {
                    *why = QStringLiteral("テストカメラに使えるモードがありません");
                    return false;
                }
                p.source.reset(SimulatedCamera::makeSource(*p.mode));
                if (!p.source) {
                    *why = QStringLiteral("テストカメラを用意できません");
                    return false;
                }
                gst_object_ref_sink(p.source.get());
                gst_bin_add(GST_BIN(p.pipeline.get()), p.source.get());
                chain << p.source.get();
            } else {
                p.source = make("v4l2src", "source");
                if (!p.source)
                    return false;
                // The device path is set as a property, never parsed as pipeline text, so
                // whatever capture.ini holds names a device and nothing else.
                g_object_set(p.source.get(), "device", cameraPath(source).toLocal8Bit().constData(),
                             nullptr);
            }
            p.sourceCaps = make("capsfilter", "sourcecaps");
            if (!p.sourceCaps)
                return false;
            setCaps(p.sourceCaps.get(),
                    p.mode ? modeCaps(*p.mode) : gst_caps_new_empty_simple("video/x-raw"));
            if (p.mode && p.mode->isMjpeg()) {
                // The camera's own JPEG frames are split off before decoding, so that a
                // movie can store them as they came.
                p.jpegTee = make("tee", "jpegtee");
                if (!p.jpegTee)
                    return false;
                if (passThrough && p.mode->size == appliedSize)
                    return buildJpegPreview(p, chain, make, why);
                if (!make("jpegdec"))
                    return false;
            }
        }
        for (const char *factory : {"videoconvert", "videoscale"}) {
            if (!make(factory))
                return false;
        }
        p.sizeCaps = make("capsfilter", "sizecaps");
        p.tee = make("tee", "tee");
        if (!p.sizeCaps || !p.tee)
            return false;
        setCaps(p.sizeCaps.get(), rawCaps("I420", appliedSize));

        GstElementPtr queue = make("queue", "previewqueue");
        if (!queue)
            return false;
        // The preview only ever wants the newest frame; an old one is dropped, never waited on.
        g_object_set(queue.get(), "leaky", 2, "max-size-buffers", 1, "max-size-bytes", 0,
                     "max-size-time", G_GUINT64_CONSTANT(0), nullptr);
        // The preview is scaled to the control's size here, on a streaming thread and in I420
        // (fewer bytes than RGB), so that painting it is a plain copy; grabs convert the
        // full-size frame kept at the tee. Without borders: the frame is stretched over the
        // control, as it always was.
        GstElementPtr previewScale = make("videoscale", "previewscale");
        if (!previewScale)
            return false;
        g_object_set(previewScale.get(), "add-borders", FALSE, nullptr);
        if (!make("videoconvert", "previewconvert"))
            return false;
        p.previewCaps = make("capsfilter", "previewcaps");
        GstElementPtr sink = make("appsink", "preview");
        if (!p.previewCaps || !sink)
            return false;
        p.previewSize = wantedPreviewSize();
        setCaps(p.previewCaps.get(), previewCapsFor(p.previewSize));
        g_object_set(sink.get(), "max-buffers", 1, "drop", TRUE, "sync", FALSE,
                     "enable-last-sample", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Private::onNewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, p.tap.get(), nullptr);

        if (!linkChain(chain, p.tee.get(), why))
            return false;
        if (!gst_element_link(p.tee.get(), queue.get())) {
            *why = QStringLiteral("プレビューの経路をつなげません");
            return false;
        }
        GstPadPtr teeSink(gst_element_get_static_pad(p.tee.get(), "sink"));
        gst_pad_add_probe(
            teeSink.get(),
            GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
            &Private::onTeeInput, p.tap.get(), nullptr);

        keep(p);
        return true;
    }

    static bool linkChain(const QList<GstElement *> &chain, GstElement *tee, QString *why)
    {
        for (int i = 0; i + 1 < chain.size(); ++i) {
            if (chain[i] == tee)
                continue; // the tee's branches are linked through request pads
            if (!gst_element_link(chain[i], chain[i + 1])) {
                *why = QStringLiteral("%1 を %2 につなげません")
                           .arg(QString::fromUtf8(GST_ELEMENT_NAME(chain[i])),
                                QString::fromUtf8(GST_ELEMENT_NAME(chain[i + 1])));
                return false;
            }
        }
        return true;
    }

    void keep(Pipeline &p)
    {
        GstBusPtr bus(gst_element_get_bus(p.pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), &Private::onBusMessage, p.tap.get(), nullptr);
        pipe = std::move(p);
    }

    /// The preview of a camera whose JPEG frames go into the movie as they are: nothing is
    /// decoded at full size on every frame. The preview decodes each frame at a fraction of
    /// its size; the newest frame is kept as the camera sent it and decoded in full only when
    /// it is grabbed.
    bool buildJpegPreview(Pipeline &p, QList<GstElement *> &chain, auto &make, QString *why)
    {
        GstElementPtr queue = make("queue", "previewqueue");
        GstElementPtr sink = make("appsink", "preview");
        if (!queue || !sink)
            return false;
        g_object_set(queue.get(), "leaky", 2, "max-size-buffers", 1, "max-size-bytes", 0,
                     "max-size-time", G_GUINT64_CONSTANT(0), nullptr);
        g_object_set(sink.get(), "max-buffers", 1, "drop", TRUE, "sync", FALSE,
                     "enable-last-sample", FALSE, nullptr);
        p.previewSize = wantedPreviewSize();
        p.tap->previewWidth = p.previewSize.width();
        p.tap->previewHeight = p.previewSize.height();
        // Pictures the window is drawn from where they are decoded, without a copy.
        p.tap->previewDecoder.setPictureSource(&WindowPreview::sharedPicture);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &Private::onNewJpeg;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, p.tap.get(), nullptr);
        if (!linkChain(chain, nullptr, why))
            return false;
        keep(p);
        return true;
    }

    QSize wantedPreviewSize() const
    {
        return QSize(std::clamp<long>(std::lround(previewWidth), 1, kMaxSide),
                     std::clamp<long>(std::lround(previewHeight), 1, kMaxSide));
    }

    static GstCaps *previewCapsFor(QSize size)
    {
        return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                   FrameConversion::kPreviewFormat, "width", G_TYPE_INT,
                                   size.width(), "height", G_TYPE_INT, size.height(), nullptr);
    }

    /// The control was resized: the preview branch renegotiates to the new size.
    void applyPreviewSize()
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

    void openSource()
    {
        closePipeline();
        sourceError.clear();
        finishOpening(startPipeline());
    }

    /// How far an opening of the source came.
    struct Opening {
        enum class Result { NoSource, Failed, Started } result = Result::NoSource;
        QString why; // with Failed
    };

    /// The GStreamer half of opening the source: builds the pipeline and starts it. Touches no
    /// timer and emits nothing, so that it may run before the user-interface thread uses the
    /// engine (openAhead); finishOpening() does the rest.
    Opening startPipeline()
    {
        if (source == kNoSource)
            return {};
        learnModes();
        ++openings;
        QString why;
        if (!buildPipeline(&why))
            return {Opening::Result::Failed, why};
        {
            std::lock_guard lock(frameMutex);
            failedGeneration = 0;
        }
        startedAt.start();
        lastSerialSeen = 0;
        if (gst_element_set_state(pipe->pipeline.get(), GST_STATE_PLAYING) ==
            GST_STATE_CHANGE_FAILURE) {
            QString reason;
            {
                std::lock_guard lock(frameMutex);
                reason = pendingSourceError;
            }
            return {Opening::Result::Failed,
                    reason.isEmpty() ? QStringLiteral("映像ソース %1 が始動しません").arg(source)
                                     : reason};
        }
        return {Opening::Result::Started, {}};
    }

    void finishOpening(const Opening &opening)
    {
        switch (opening.result) {
        case Opening::Result::NoSource:
            setState(State::NoSource);
            return;
        case Opening::Result::Failed:
            closePipeline();
            fail(opening.why);
            return;
        case Opening::Result::Started:
            break;
        }
        setState(State::Starting);
        watchdog.start();
        if (source == kTestCameraSource && fault == Fault::Busy)
            postSourceError(GST_RESOURCE_ERROR_BUSY, "Device is busy");
    }

    /// Fails the running source as the camera itself would, through the pipeline's bus.
    void postSourceError(GstResourceError code, const char *text)
    {
        if (!pipe)
            return;
        GstElement *src = pipe->source.get();
        GError *err = g_error_new_literal(GST_RESOURCE_ERROR, code, text);
        gst_element_post_message(src,
                                 gst_message_new_error(GST_OBJECT(src), err, "fault injection"));
        g_error_free(err);
    }

    void closePipeline()
    {
        watchdog.stop();
        if (!pipe)
            return;
        // Setting the pipeline to NULL joins every streaming thread, so no callback runs past
        // this point with the objects freed below.
        gst_element_set_state(pipe->pipeline.get(), GST_STATE_NULL);
        if (rec) {
            {
                std::lock_guard lock(recMutex);
                rec.reset();
            }
            endRecording(Outcome::Failed,
                         sourceError.isEmpty()
                             ? QStringLiteral("映像ソースが閉じられました")
                             : QStringLiteral("映像ソースが止まりました: %1").arg(sourceError));
        }
        GstBusPtr bus(gst_element_get_bus(pipe->pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        pipe.reset();
        {
            std::lock_guard lock(frameMutex);
            frame = QImage();
            fullFrame.reset();
            fullSize = QSize();
            frameGeneration = 0;
        }
        emit q->previewFrameChanged();
    }

    void setState(State s)
    {
        state = s;
        if (s == State::Failed)
            reopenTimer.start();
        else
            reopenTimer.stop();
    }

    void fail(const QString &reason)
    {
        sourceError = reason;
        setState(State::Failed);
    }

    void tryReopen()
    {
        if (state != State::Failed || recordLoop)
            return;
        if ((source == kTestSource || source == kTestCameraSource) && fault == Fault::Unplugged)
            return;
        const QString path = cameraPath(source);
        if (!path.isEmpty() && !QFile::exists(path))
            return; // still unplugged
        openSource();
    }

    void checkSourceAlive()
    {
        if (state == State::Starting && startedAt.elapsed() > kSourceSilenceMs) {
            sourceFailed(pipe->tap->generation, QStringLiteral("映像ソースから映像が届きません"));
            return;
        }
        if (state != State::Running)
            return;
        quint64 serial;
        {
            std::lock_guard lock(frameMutex);
            serial = frameSerial;
        }
        if (serial != lastSerialSeen) {
            lastSerialSeen = serial;
            silence.start();
        } else if (silence.isValid() && silence.elapsed() > kSourceSilenceMs) {
            sourceFailed(pipe ? pipe->tap->generation : 0,
                         QStringLiteral("映像ソースから映像が届きません"));
        }
    }

    // Runs on the user-interface thread.
    void sourceFailed(quint64 gen, const QString &reason)
    {
        adoptAhead();
        if (!pipe || pipe->tap->generation != gen)
            return;
        sourceError = reason;
        qWarning("capture source %s failed: %s", qPrintable(source), qPrintable(reason));
        closePipeline();
        fail(reason);
        // A camera that stays busy fails again at every attempt to reopen it; the user reads
        // the reason once, and again when it changes.
        if (reason != announcedFailure) {
            announcedFailure = reason;
            emit q->statusMessage(reason);
        }
    }

    void frameArrived(quint64 gen)
    {
        adoptAhead();
        notifyPending.store(false);
        if (!pipe || pipe->tap->generation != gen)
            return;
        if (state == State::Starting) {
            setState(State::Running);
            silence.start();
            announceRecovery();
        }
        emit q->previewFrameChanged();
    }

    /// Waits, without running window events, for a frame of the current pipeline (of `wanted`
    /// size when valid). False when none comes in `ms` or the source fails meanwhile.
    bool waitForFrame(QSize wanted, qint64 ms)
    {
        if (!pipe)
            return false;
        const quint64 gen = pipe->tap->generation;
        std::unique_lock lock(frameMutex);
        const bool got = frameCondition.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            return failedGeneration == gen || (frameGeneration == gen && fullFrame &&
                                               (!wanted.isValid() || fullSize == wanted));
        });
        return got && failedGeneration != gen;
    }

    /// After a failure the user was told about, says that the source works again.
    void announceRecovery()
    {
        if (announcedFailure.isEmpty())
            return;
        announcedFailure.clear();
        emit q->statusMessage(QStringLiteral("映像ソース %1 が使えるようになりました")
                                  .arg(cameraLabel().isEmpty() ? source : cameraLabel()));
    }

    bool present()
    {
        if (state == State::NoSource || state == State::Failed)
            return false;
        // Right after start-up the program asks at once; a source that is coming up is given
        // the time for its first frame before it is called absent.
        if (state == State::Starting &&
            waitForFrame(QSize(), std::max<qint64>(0, kFirstFrameWaitMs - startedAt.elapsed()))) {
            setState(State::Running);
            silence.start();
            announceRecovery();
        }
        if (actOnReportedFailure())
            return false;
        return state == State::Running;
    }

    /// When the bus has reported a failure of the source, acts on it now rather than when its
    /// queued report arrives, so that every answer from here on agrees.
    bool actOnReportedFailure()
    {
        if (!pipe)
            return false;
        const quint64 gen = pipe->tap->generation;
        QString failure;
        {
            std::lock_guard lock(frameMutex);
            if (failedGeneration != gen)
                return false;
            failure = pendingSourceError;
        }
        sourceFailed(gen, failure);
        return true;
    }

    QString absentReason() const
    {
        switch (state) {
        case State::NoSource:
            return QStringLiteral("映像ソースが選ばれていません");
        case State::Failed:
            return QStringLiteral("映像ソースが使えません: %1").arg(sourceError);
        default:
            return QStringLiteral("映像ソースから映像が届きません");
        }
    }

    /// A choice that capture.ini cannot keep still holds for this run; the reason is reported.
    void keptOrReported(bool kept)
    {
        if (kept)
            return;
        error = QStringLiteral("%1 に書き込めません").arg(config.path());
        qWarning("%s", qPrintable(error));
    }

    void switchSource(const QString &next)
    {
        keptOrReported(config.setSource(next));
        if (next == source && state != State::Failed)
            return;
        source = next;
        if (recordLoop) {
            sourceSwitchPending = true; // the recording keeps its source to the end
            return;
        }
        openSource();
    }

    // ---- size ----------------------------------------------------------------------------

    void putSide(bool width, const QVariant &value)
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
    bool modeChangeWanted() const
    {
        if (!pipe || !pipe->mode)
            return false;
        return chooseCameraMode(cameraModes, size, wantedFps()) != pipe->mode;
    }

    void applySize()
    {
        sizeTimer.stop();
        if (recordLoop || !opened)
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

    // ---- grab ----------------------------------------------------------------------------

    bool grab()
    {
        // Planes of an earlier frame must never stand for this grab's picture.
        grabbedPlanes.reset();
        applySize();
        if (!present())
            return failWith(absentReason());
        if (!waitForFrame(appliedSize, kGrabWaitMs))
            return failWith(QStringLiteral("%1 x %2 の映像が届きません")
                                .arg(appliedSize.width())
                                .arg(appliedSize.height()));
        GstBufferPtr newest;
        GstVideoInfo info;
        bool jpeg = false;
        {
            std::lock_guard lock(frameMutex);
            newest.reset(gst_buffer_ref(fullFrame.get()));
            info = fullInfo;
            jpeg = fullIsJpeg;
        }
        // A picture of its own: the clipboard holds on to no buffer of the pipeline.
        ClipPicture picture;
        std::optional<StillPlanes> planes;
        if (jpeg) {
            GstMapInfo map;
            if (gst_buffer_map(newest.get(), &map, GST_MAP_READ)) {
                picture = ClipPicture(JpegDecoding::decodeJpeg(map.data, map.size));
                gst_buffer_unmap(newest.get(), &map);
            }
        } else {
            FrameConversion::RgbConverter::Grabbed grabbed = grabConverter.grab(newest.get(), info);
            picture = std::move(grabbed.picture);
            planes = std::move(grabbed.planes);
        }
        if (picture.isNull())
            return failWith(QStringLiteral("映像をクリップボード用に変換できません"));
        clipboard.setPicture(picture);
        grabbedPlanes = std::move(planes);
        return true;
    }

    bool failWith(const QString &reason)
    {
        error = reason;
        return false;
    }

    // ---- recording -----------------------------------------------------------------------

    bool record()
    {
        if (recordLoop)
            return failWith(QStringLiteral("録画中です"));
        applySize();
        if (!present())
            return failWith(absentReason());
        const QString rateText =
            props.value(DispatchId::FrameRate, QStringLiteral("15")).toString();
        const QString timeText =
            props.value(DispatchId::CaptureTime, QStringLiteral("10")).toString();
        const auto rate = parseRate(rateText);
        if (!rate)
            return failWith(
                QStringLiteral("フレームレート「%1」は数値ではありません").arg(rateText));
        const auto seconds = Numbers::toDouble(timeText);
        if (!seconds.ok() || !(seconds.value > 0))
            return failWith(QStringLiteral("取込時間「%1」は数値ではありません").arg(timeText));
        const double frames = Numbers::roundHalfEven(double(rate->num) / rate->den * seconds.value);
        if (frames < 1)
            return failWith(QStringLiteral("%1 秒、毎秒 %2 コマでは 1 コマにもなりません")
                                .arg(timeText, rateText));

        recordingReady = false;
        QString why;
        if (!RecordingFile::makeParentFolder(captureFile, &why))
            return failWith(why);
        // Opening it here gives the reason in the system's words; the file sink would only
        // say that it cannot open the resource.
        if (!RecordingFile::prepareCaptureFile(captureFile, &why))
            return failWith(why);
        if (!waitForFrame(appliedSize, kGrabWaitMs))
            return failWith(QStringLiteral("%1 x %2 の映像が届きません")
                                .arg(appliedSize.width())
                                .arg(appliedSize.height()));

        if (!attachRecording(*rate, static_cast<qint64>(frames), &why)) {
            detachNow();
            removeCaptureFile();
            return failWith(why);
        }

        QEventLoop loop;
        recordLoop = &loop;
        outcome = Outcome::Running;
        recordReason.clear();
        recordedSize = appliedSize;
        recordRate = *rate;
        recordFrames = static_cast<qint64>(frames);
        askedTime = timeText.trimmed();
        progressText.clear();
        finisher.arm();
        QMetaObject::Connection onSignal =
            QObject::connect(&finisher, &SignalFinisher::signalled, q, [this] { stopEarly(); });
        QTimer progress;
        progress.setInterval(kProgressIntervalMs);
        QObject::connect(&progress, &QTimer::timeout, q, [this] { watchRecording(); });
        progress.start();
        stallClock.start();
        lastCount = 0;
        showProgress();
        if (outcome == Outcome::Running)
            loop.exec();
        progress.stop();
        QObject::disconnect(onSignal);
        recordLoop = nullptr;

        const bool signalled = finisher.receivedSignal() != 0;
        if (signalled) {
            // The file is as complete as the frames so far make it; now end as asked.
            finisher.endWithSignal();
        }
        finisher.disarm();

        bool ok = outcome == Outcome::Finished;
        if (ok)
            ok = verifyRecording(&why);
        else
            why = recordReason;
        if (ok) {
            showProgress(true);
            recordingReady = true;
        } else {
            // A recording cut short by a shutdown is kept: it is finished and plays, and the
            // station, which handed the signal to its own close, ends with it on the disk.
            if (!signalled)
                removeCaptureFile();
            error = why;
        }
        // What waited for the recording to end: a size put meanwhile, a new source.
        if (sourceSwitchPending) {
            sourceSwitchPending = false;
            openSource();
        }
        applySize();
        return ok;
    }

    /// True when the movie stores the camera's own JPEG frames: a Motion JPEG mode at the
    /// capture size, and the compression dialog's choice.
    bool recordsCameraFrames() const
    {
        return passThrough && pipe && pipe->jpegTee && pipe->mode &&
               pipe->mode->size == appliedSize;
    }

    bool attachRecording(Fraction rate, qint64 frames, QString *why)
    {
        RecordingBranch::Options options;
        options.rateNum = rate.num;
        options.rateDen = rate.den;
        options.frames = frames;
        options.cameraFrames = recordsCameraFrames();
        options.quality = quality;
        options.file = captureFile;
        const quint64 gen = pipe->tap->generation;
        auto r = std::make_unique<RecordingBranch>(gen, options, [this, gen] {
            QMetaObject::invokeMethod(
                q, [this, gen] { recordingReachedFile(gen); }, Qt::QueuedConnection);
        });
        {
            // Set before the branch joins the pipeline, so that its errors are known as its own.
            std::lock_guard lock(recMutex);
            rec = std::move(r);
        }
        return rec->attach(pipe->pipeline.get(),
                           options.cameraFrames ? pipe->jpegTee.get() : pipe->tee.get(), why);
    }

    /// Takes the recording branch out of the running pipeline at once.
    void detachNow()
    {
        if (!rec || !pipe)
            return;
        rec->detach(pipe->pipeline.get());
        std::lock_guard lock(recMutex);
        rec.reset();
    }

    void endRecording(Outcome result, const QString &reason = {})
    {
        if (outcome != Outcome::Running)
            return;
        outcome = result;
        recordReason = reason;
        if (recordLoop)
            recordLoop->quit();
    }

    // Runs on the user-interface thread once end of stream has reached the file.
    void recordingReachedFile(quint64 gen)
    {
        if (!rec || rec->generation != gen)
            return;
        detachNow(); // the file sink closes the file as it stops
        endRecording(Outcome::Finished);
    }

    void recordingError(quint64 gen, const QString &reason)
    {
        if (!rec || rec->generation != gen)
            return;
        detachNow();
        endRecording(Outcome::Failed, QStringLiteral("録画に失敗しました: %1").arg(reason));
    }

    void stopEarly()
    {
        if (!rec)
            return;
        // End of stream goes out with the next frame; the file is then complete.
        rec->stopEarly();
    }

    void watchRecording()
    {
        if (!rec)
            return;
        const qint64 count = rec->count.load();
        if (count != lastCount) {
            lastCount = count;
            stallClock.start();
        }
        const int allowed = rec->eosSent ? kFinishWaitMs : kRecordStallMs;
        if (stallClock.elapsed() > allowed) {
            const QString reason =
                rec->eosSent ? QStringLiteral("録画ファイルが完成しませんでした")
                             : QStringLiteral("%2 コマ中 %1 コマで録画の映像が途絶えました")
                                   .arg(count)
                                   .arg(recordFrames);
            detachNow();
            endRecording(Outcome::Failed, reason);
            return;
        }
        showProgress();
    }

    void showProgress(bool done = false)
    {
        const qint64 count = rec ? rec->count.load() : 0;
        const QString doneText =
            done ? askedTime : QString::number(qint64(count * recordRate.den / recordRate.num));
        const QString text = QStringLiteral("動画取込中 %1 / %2 秒").arg(doneText, askedTime);
        if (text != progressText) {
            progressText = text;
            emit q->statusMessage(text);
        }
    }

    bool verifyRecording(QString *why)
    {
        const AviInfo info = readAviFile(captureFile, false);
        if (!info.ok()) {
            *why = QStringLiteral("録画が AVI として読めません: %1").arg(info.error);
            return false;
        }
        const qint64 frames = info.indexedFrames();
        if (frames != recordFrames) {
            *why = QStringLiteral("録画のコマ数が %1 で、%2 ではありません")
                       .arg(frames)
                       .arg(recordFrames);
            return false;
        }
        if (qint64(info.rate) * recordRate.den != qint64(info.scale) * recordRate.num ||
            info.bitmapWidth != recordedSize.width() ||
            std::abs(info.bitmapHeight) != recordedSize.height()) {
            *why = QStringLiteral("録画のヘッダーが指定と合いません");
            return false;
        }
        return true;
    }

    void removeCaptureFile()
    {
        // Only a file of our own making goes; the capture file may name a device.
        if (RecordingFile::isRegularFile(captureFile))
            QFile::remove(captureFile);
    }

    bool save(const QVariantList &args)
    {
        const QString target = args.value(0).toString();
        if (target.isEmpty())
            return failWith(QStringLiteral("保存先が指定されていません"));
        if (recordLoop)
            return failWith(QStringLiteral("録画中です"));
        if (!recordingReady)
            return failWith(QStringLiteral("保存できる録画がありません"));
        QString why;
        if (!RecordingFile::moveWithoutReplacing(captureFile, target, &why))
            return failWith(why);
        recordingReady = false;
        return true;
    }

    // ---- dialogs -------------------------------------------------------------------------

    void formatDialog()
    {
        const QList<CaptureDialogs::FormatEntry> entries =
            CaptureSources::formatEntries(source, cameraModes);
        const auto chosen = CaptureDialogs::chooseFormat(dialogParent, entries, size);
        if (!chosen)
            return;
        // The size goes to the profile's settings through 22 and 23, read right after.
        size = *chosen;
        applySize();
    }

    QList<CaptureDialogs::SourceEntry> sourceEntries() const
    {
        return CaptureSources::sourceEntries(CameraDirectory::findCameras(), source);
    }

    void sourceDialog()
    {
        // A camera plugged in or out while the dialog is open shows up in its list.
        GstDeviceMonitorPtr monitor(gst_device_monitor_new());
        gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
        const bool watching = gst_device_monitor_start(monitor.get());
        GstBusPtr bus(gst_device_monitor_get_bus(monitor.get()));
        auto changes = [&]() -> std::optional<QList<CaptureDialogs::SourceEntry>> {
            bool changed = false;
            while (GstMessage *m = gst_bus_pop_filtered(
                       bus.get(),
                       GstMessageType(GST_MESSAGE_DEVICE_ADDED | GST_MESSAGE_DEVICE_REMOVED))) {
                gst_message_unref(m);
                changed = true;
            }
            if (!changed)
                return std::nullopt;
            return sourceEntries();
        };
        const auto chosen = CaptureDialogs::chooseSource(
            dialogParent, sourceEntries(), source, watching ? std::function(changes) : nullptr);
        if (watching)
            gst_device_monitor_stop(monitor.get());
        if (chosen)
            switchSource(*chosen);
    }

    void compressionDialog()
    {
        const auto chosen = CaptureDialogs::chooseCompression(dialogParent, {passThrough, quality});
        if (!chosen)
            return;
        quality = chosen->quality;
        const bool changed = passThrough != chosen->cameraFrames;
        passThrough = chosen->cameraFrames;
        keptOrReported(config.setQuality(quality) && config.setPassThrough(passThrough));
        // A camera sending JPEG runs its preview differently for each choice.
        if (changed && pipe && pipe->mode && pipe->mode->isMjpeg()) {
            if (recordLoop)
                sourceSwitchPending = true;
            else
                openSource();
        }
    }

    // ---- streaming-thread callbacks --------------------------------------------------------

    static GstFlowReturn onNewSample(GstAppSink *sink, gpointer data)
    {
        auto *tap = static_cast<Tap *>(data);
        Private *d = tap->d;
        GstSample *sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        // The image shares the buffer's pixels; the buffer goes when the last copy does.
        QImage image = FrameConversion::sharedImage(sample);
        if (image.isNull())
            return GST_FLOW_OK;
        const bool drawn = d->windowPreview.draw(image);
        QImage previous;
        {
            std::lock_guard lock(d->frameMutex);
            previous = std::move(d->frame); // released outside the lock
            d->frame = std::move(image);
        }
        d->announceFrame(tap, drawn);
        return GST_FLOW_OK;
    }

    /// Tells the user-interface thread of a new preview frame where it needs to know: the
    /// pipeline's first frame, and every frame not drawn into the control's window, which
    /// the control paints. Runs on the preview's streaming thread.
    void announceFrame(Tap *tap, bool drawnInWindow)
    {
        const quint64 gen = tap->generation;
        auto arrived = [this, gen] { frameArrived(gen); };
        if (!tap->frameSeen.exchange(true)) {
            // Not folded into an announcement still queued: that one may be of the pipeline
            // before, and would be dropped.
            notifyPending.store(true);
            QMetaObject::invokeMethod(q, arrived, Qt::QueuedConnection);
        } else if (!drawnInWindow && !notifyPending.exchange(true)) {
            QMetaObject::invokeMethod(q, arrived, Qt::QueuedConnection);
        }
    }

    static GstFlowReturn onNewJpeg(GstAppSink *sink, gpointer data)
    {
        auto *tap = static_cast<Tap *>(data);
        Private *d = tap->d;
        GstSamplePtr sample(gst_app_sink_pull_sample(sink));
        if (!sample)
            return GST_FLOW_OK;
        GstBuffer *buffer = gst_sample_get_buffer(sample.get());
        GstCaps *caps = gst_sample_get_caps(sample.get());
        if (!buffer || !caps)
            return GST_FLOW_OK;
        if (caps != tap->jpegCaps.get()) {
            int width = 0;
            int height = 0;
            if (!gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &width) ||
                !gst_structure_get_int(gst_caps_get_structure(caps, 0), "height", &height))
                return GST_FLOW_OK;
            tap->jpegCaps.reset(gst_caps_ref(caps));
            tap->jpegSize = QSize(width, height);
        }
        const QSize preview(tap->previewWidth.load(), tap->previewHeight.load());
        QImage image;
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            image = tap->previewDecoder.decode(map.data, map.size, preview);
            gst_buffer_unmap(buffer, &map);
        }
        if (image.isNull())
            return GST_FLOW_OK; // a damaged frame: the preview keeps the last good one
        // Copied into the window while this thread alone holds the picture, which the decoder
        // writes again once nobody else does.
        const bool drawn = d->windowPreview.draw(image);
        QImage previous;
        GstBufferPtr previousFull;
        {
            std::lock_guard lock(d->frameMutex);
            previous = std::move(d->frame);
            d->frame = std::move(image);
            previousFull = std::move(d->fullFrame);
            d->fullFrame.reset(gst_buffer_ref(buffer));
            d->fullIsJpeg = true;
            d->fullSize = tap->jpegSize;
            d->frameGeneration = tap->generation;
            ++d->frameSerial;
        }
        d->frameCondition.notify_all();
        d->announceFrame(tap, drawn);
        return GST_FLOW_OK;
    }

    /// Keeps the newest frame at the capture size for grabs: the tee's buffer itself, shared
    /// and never copied, since most frames are never grabbed.
    static GstPadProbeReturn onTeeInput(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        auto *tap = static_cast<Tap *>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                GstCaps *caps = nullptr;
                gst_event_parse_caps(event, &caps);
                tap->teeInfoValid = caps && gst_video_info_from_caps(&tap->teeInfo, caps);
            }
            return GST_PAD_PROBE_OK;
        }
        GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer || !tap->teeInfoValid)
            return GST_PAD_PROBE_OK;
        Private *d = tap->d;
        GstBufferPtr previous;
        {
            std::lock_guard lock(d->frameMutex);
            previous = std::move(d->fullFrame); // released outside the lock
            d->fullFrame.reset(gst_buffer_ref(buffer));
            d->fullIsJpeg = false;
            d->fullInfo = tap->teeInfo;
            d->fullSize =
                QSize(GST_VIDEO_INFO_WIDTH(&tap->teeInfo), GST_VIDEO_INFO_HEIGHT(&tap->teeInfo));
            d->frameGeneration = tap->generation;
            ++d->frameSerial;
        }
        d->frameCondition.notify_all();
        return GST_PAD_PROBE_OK;
    }

    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data)
    {
        // A sync handler that drops a message owns it: each one kept would hold its element,
        // so every recording branch, with its buffers, would outlive its movie.
        const GstMessagePtr owned(message);
        if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
            return GST_BUS_DROP;
        auto *tap = static_cast<Tap *>(data);
        Private *d = tap->d;
        GError *raw = nullptr;
        gchar *debug = nullptr;
        gst_message_parse_error(message, &raw, &debug);
        GErrorPtr err(raw);
        GCharPtr debugText(debug);
        const bool busy =
            err && err->domain == GST_RESOURCE_ERROR && err->code == GST_RESOURCE_ERROR_BUSY;
        const QString text =
            busy ? tap->busyText
                 : QStringLiteral("%1（%2）")
                       .arg(QString::fromUtf8(err ? err->message : "原因不明のエラー"),
                            QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))));
        const quint64 gen = tap->generation;
        bool inRecording = false;
        {
            std::lock_guard lock(d->recMutex);
            if (d->rec && d->rec->generation == gen && d->rec->contains(GST_MESSAGE_SRC(message))) {
                d->rec->markFailed();
                inRecording = true;
            }
        }
        if (inRecording) {
            QMetaObject::invokeMethod(
                d->q, [d, gen, text] { d->recordingError(gen, text); }, Qt::QueuedConnection);
        } else {
            {
                std::lock_guard lock(d->frameMutex);
                d->failedGeneration = gen;
                d->pendingSourceError = text;
            }
            d->frameCondition.notify_all();
            QMetaObject::invokeMethod(
                d->q, [d, gen, text] { d->sourceFailed(gen, text); }, Qt::QueuedConnection);
        }
        return GST_BUS_DROP;
    }

    GstCaptureDevice *q;
    Clipboard &clipboard;
    CaptureConfig config;
    QString captureFile;
    QHash<int, QVariant> props;
    QString error;
    // Set by the control that shows the dialogs, which takes it back when it goes.
    QWidget *dialogParent = nullptr;
    float previewWidth = 320;
    float previewHeight = 240;

    QString source;
    State state = State::NoSource;
    QString sourceError;
    Fault fault = Fault::None;
    bool opened = false;
    int openings = 0;
    std::thread ahead;    // the opening started by openAhead(), until it is adopted
    Opening aheadOpening; // what it came to
    bool passThrough = true;
    QList<CameraMode> cameraModes; // what the source offers
    QString cameraName;
    QString announcedFailure; // the failure last shown in the status line
    bool sourceSwitchPending = false;
    QSize size;
    QSize appliedSize;
    int quality = CaptureConfig::kDefaultQuality;
    quint64 generation = 0;
    std::optional<Pipeline> pipe;
    QTimer reopenTimer;
    QTimer watchdog;
    QTimer sizeTimer;
    QElapsedTimer silence;
    QElapsedTimer startedAt;
    quint64 lastSerialSeen = 0;

    FrameConversion::RgbConverter grabConverter; // grabs, on the user-interface thread
    std::optional<StillPlanes> grabbedPlanes;    // of the last grab's frame, until taken

    // Shared with the streaming threads.
    mutable std::mutex frameMutex;
    std::condition_variable frameCondition;
    QImage frame;           // the newest preview frame, at the control's size
    GstBufferPtr fullFrame; // the newest frame at the capture size, for grabs
    GstVideoInfo fullInfo{};
    bool fullIsJpeg = false; // fullFrame is the camera's JPEG frame, not decoded pixels
    QSize fullSize;
    quint64 frameGeneration = 0;
    quint64 frameSerial = 0;
    quint64 failedGeneration = 0;
    QString pendingSourceError;
    std::atomic<bool> notifyPending{false};
    WindowPreview windowPreview; // the control's window, drawn into by the preview's thread
    std::mutex recMutex;
    std::unique_ptr<RecordingBranch> rec;

    // The recording in progress.
    QEventLoop *recordLoop = nullptr;
    Outcome outcome = Outcome::Finished;
    QString recordReason;
    QSize recordedSize;
    Fraction recordRate;
    qint64 recordFrames = 0;
    QString askedTime;
    QString progressText;
    QElapsedTimer stallClock;
    qint64 lastCount = 0;
    bool recordingReady = false;
    SignalFinisher finisher;
};

GstCaptureDevice::GstCaptureDevice(const BuildPaths &paths, Clipboard &clipboard, WindowHandles &,
                                   QObject *parent)
    : CaptureDevice(parent), d(std::make_unique<Private>(this, paths, clipboard))
{
}

GstCaptureDevice::~GstCaptureDevice() = default;

void GstCaptureDevice::openAhead(const QString &width, const QString &height,
                                 std::function<void()> first)
{
    // The sides as puts 22 and 23 take them: one that is not a size keeps the default.
    QSize captureSize = kDefaultSize;
    if (const auto side = parseSide(width))
        captureSize.setWidth(*side);
    if (const auto side = parseSide(height))
        captureSize.setHeight(*side);
    d->openAhead(captureSize, std::move(first));
}

void GstCaptureDevice::put(int id, const QVariant &value)
{
    d->adoptAhead();
    d->props.insert(id, value);
    switch (id) {
    case DispatchId::CaptureFile:
        d->captureFile = BuildPaths::expandHome(value.toString());
        break;
    case DispatchId::CaptureWidth:
        d->putSide(true, value);
        break;
    case DispatchId::CaptureHeight:
        d->putSide(false, value);
        break;
    default:
        break;
    }
}

QVariant GstCaptureDevice::get(int id)
{
    d->adoptAhead();
    if (id == DispatchId::FormatAvailable || id == DispatchId::SourceAvailable)
        d->ensureOpened();
    switch (id) {
    case DispatchId::FormatAvailable:
    case DispatchId::SourceAvailable:
        return d->present();
    case DispatchId::CaptureWidth:
        return d->size.width();
    case DispatchId::CaptureHeight:
        return d->size.height();
    default:
        return d->props.value(id);
    }
}

QVariant GstCaptureDevice::invoke(int id, const QVariantList &args)
{
    d->error.clear();
    d->ensureOpened();
    switch (id) {
    case DispatchId::GrabFrame:
        return d->grab();
    case DispatchId::Record:
        return d->record();
    case DispatchId::SaveRecording:
        return d->save(args);
    case DispatchId::FormatDialog:
        d->formatDialog();
        return {};
    case DispatchId::SourceDialog:
        d->sourceDialog();
        return {};
    case DispatchId::CompressionDialog:
        d->compressionDialog();
        return {};
    default:
        return {};
    }
}

QString GstCaptureDevice::lastError() const
{
    return d->error;
}

void GstCaptureDevice::putWidth(float pixels)
{
    d->adoptAhead();
    d->previewWidth = pixels;
    d->applyPreviewSize();
}

void GstCaptureDevice::putHeight(float pixels)
{
    d->adoptAhead();
    d->previewHeight = pixels;
    d->applyPreviewSize();
}

std::optional<StillPlanes> GstCaptureDevice::takeGrabbedPlanes()
{
    std::optional<StillPlanes> planes = std::move(d->grabbedPlanes);
    d->grabbedPlanes.reset();
    return planes;
}

QImage GstCaptureDevice::previewFrame() const
{
    std::lock_guard lock(d->frameMutex);
    return d->frame;
}

void GstCaptureDevice::setDialogParent(QWidget *parent)
{
    d->dialogParent = parent;
}

void GstCaptureDevice::setPreviewWindow(quintptr window)
{
    d->windowPreview.setWindow(window);
    // The newest frame may have been drawn into the window just before it went: the control
    // paints it from now on.
    if (window == 0) {
        emit previewFrameChanged();
        return;
    }
    // A camera opened ahead has its first frame before the window is shown: it goes into the
    // window now, not with the camera's next frame up to a frame's time later, nor after Qt has
    // painted the whole window around it.
    for (int tries = 0; tries < 2; ++tries) {
        QImage held = previewFrame();
        if (held.isNull() || !d->windowPreview.drawAndWait(held))
            return;
        // A newer frame drawn meanwhile by the streaming thread must not be covered by this one.
        if (previewFrame().cacheKey() == held.cacheKey())
            return;
    }
}

bool GstCaptureDevice::previewDrawnInWindow() const
{
    return d->windowPreview.drawing();
}

QString GstCaptureDevice::source() const
{
    d->adoptAhead();
    return d->opened ? d->source : Private::resolveSource(d->config.source());
}

void GstCaptureDevice::chooseSource(const QString &source)
{
    d->ensureOpened();
    d->switchSource(source);
}

int GstCaptureDevice::quality() const
{
    return d->quality;
}

void GstCaptureDevice::setTestPatternFailing(bool failing)
{
    setSourceFault(failing ? Fault::Unplugged : Fault::None);
}

void GstCaptureDevice::setSourceFault(Fault fault)
{
    d->adoptAhead();
    d->fault = fault;
    const bool simulated = d->source == kTestSource || d->source == kTestCameraSource;
    if (!simulated || !d->pipe)
        return;
    if (fault == Fault::Unplugged)
        d->postSourceError(GST_RESOURCE_ERROR_READ, "the device went away");
    else if (fault == Fault::Busy && d->source == kTestCameraSource)
        d->postSourceError(GST_RESOURCE_ERROR_BUSY, "Device is busy");
}

bool GstCaptureDevice::passThrough() const
{
    return d->passThrough;
}

std::optional<CameraMode> GstCaptureDevice::cameraMode() const
{
    d->adoptAhead();
    return d->pipe ? d->pipe->mode : std::nullopt;
}

bool GstCaptureDevice::recordsCameraFrames() const
{
    d->adoptAhead();
    return d->recordsCameraFrames();
}

int GstCaptureDevice::sourceOpenings() const
{
    d->adoptAhead();
    return d->openings;
}

int GstCaptureDevice::recordingBranchesAlive()
{
    return RecordingBranch::binsAlive();
}
