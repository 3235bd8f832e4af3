#include "engine/GstCaptureDevice_p.h"

#include "engine/CameraDirectory.h"
#include "engine/CaptureSources.h"
#include "engine/SimulatedCamera.h"
#include "platform/BuildPaths.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kReopenIntervalMs = 1000;
constexpr int kWatchdogIntervalMs = 1000;
constexpr int kSourceSilenceMs = 4000;  // a running source that sends nothing this long failed
constexpr int kFirstFrameWaitMs = 3000; // a source just opened gets this long for its first frame
constexpr int kNodeGoneWaitMs = 300;    // from a removed camera's error to its node's removal
const QString kNoSource = CaptureSources::kNone;

using CaptureSources::cameraPath;
using GstCaptureInternal::kDefaultSize;
using GstCaptureInternal::kTestCameraSource;
using GstCaptureInternal::kTestSource;

} // namespace

GstCaptureDevice::Private::Private(GstCaptureDevice *q, const BuildPaths &paths,
                                   Clipboard &clipboard)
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
void GstCaptureDevice::Private::ensureOpened()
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

/// Starts GStreamer on a thread of its own, while the caller goes on: an opening that comes
/// while it is under way waits for the rest of it only (gst_init() waits for a start on
/// another thread). Opens nothing.
void GstCaptureDevice::Private::prepareAhead()
{
    if (opened)
        return;
    early.prepare(&Private::startGstreamer);
}

/// Opens the source at `captureSize` on a thread of its own, while the caller goes on.
void GstCaptureDevice::Private::openAhead(QSize captureSize, std::function<void()> first)
{
    if (opened)
        return;
    opened = true;
    size = captureSize;
    appliedSize = size;
    // The streaming threads see the engine as they would after an opening on the
    // user-interface thread.
    early.open([this, first = std::move(first)] {
        startGstreamer();
        if (first)
            first();
        source = resolveSource(config.source());
        return startPipeline();
    });
}

/// Takes over the source opened ahead, once its thread is done: the same state, timers and
/// failure handling as an opening on this thread.
void GstCaptureDevice::Private::adoptAhead()
{
    if (const std::optional<Opening> opening = early.adopt())
        finishOpening(*opening);
    else
        startGstreamer();
}

/// From any thread: a call while another thread starts GStreamer waits until it is done.
void GstCaptureDevice::Private::startGstreamer()
{
    // Never skipped on gst_is_initialized(): GStreamer says it is initialized before it has
    // read its plugin registry, and an element made then is not found. gst_init() itself
    // waits for a start under way on another thread, and returns at once after it.
    gst_init(nullptr, nullptr);
}

GstCaptureDevice::Private::~Private()
{
    early.wait();
    recording.finisher.disarm();
    closePipeline();
}

/// What the source offers, learnt afresh each time it is opened (a camera may have been
/// swapped for another at the same path).
void GstCaptureDevice::Private::learnModes()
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
                cameraIdentityName = camera.name;
                cameraBusInfo = camera.busInfo;
            }
        }
    }
}

/// The camera as a message names it.
QString GstCaptureDevice::Private::cameraLabel() const
{
    if (source == kTestCameraSource)
        return SimulatedCamera::name();
    const QString path = cameraPath(source);
    return cameraName.isEmpty() ? path : QStringLiteral("%1（%2）").arg(cameraName, path);
}

QString GstCaptureDevice::Private::resolveSource(const QString &configured)
{
    return CaptureSources::resolve(configured, &CameraDirectory::findCameras);
}

void GstCaptureDevice::Private::openSource()
{
    closePipeline();
    sourceError.clear();
    finishOpening(startPipeline());
}

/// The GStreamer half of opening the source: builds the pipeline and starts it. Touches no
/// timer and emits nothing, so that it may run before the user-interface thread uses the
/// engine (openAhead); finishOpening() does the rest.
GstCaptureDevice::Private::Opening GstCaptureDevice::Private::startPipeline()
{
    if (source == kNoSource)
        return {};
    learnModes();
    cameraNodePath = cameraPath(source);
    cameraNode = cameraNodePath.isEmpty() ? std::nullopt : DeviceNode::at(cameraNodePath);
    ++openings;
    if (const Result<> built = buildPipeline(); !built)
        return {Opening::Result::Failed, built.failure().reason};
    frames.clearFailure();
    startedAt.start();
    lastSerialSeen = 0;
    if (gst_element_set_state(pipe->pipeline.get(), GST_STATE_PLAYING) ==
        GST_STATE_CHANGE_FAILURE) {
        const QString reason = frames.failureReason();
        return {Opening::Result::Failed,
                reason.isEmpty() ? QStringLiteral("映像ソース %1 が始動しません").arg(source)
                                 : reason};
    }
    return {Opening::Result::Started, {}};
}

void GstCaptureDevice::Private::finishOpening(const Opening &opening)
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
    if (source == kTestCameraSource && injected == InjectedFault::Busy)
        postSourceError(GST_RESOURCE_ERROR_BUSY, "Device is busy");
}

/// Fails the running source as the camera itself would, through the pipeline's bus.
void GstCaptureDevice::Private::postSourceError(GstResourceError code, const char *text,
                                                const char *debug)
{
    if (!pipe)
        return;
    GstElement *src = pipe->source.get();
    GErrorPtr err(g_error_new_literal(GST_RESOURCE_ERROR, code, text));
    gst_element_post_message(src, gst_message_new_error(GST_OBJECT(src), err.get(), debug));
}

void GstCaptureDevice::Private::closePipeline()
{
    watchdog.stop();
    if (!pipe)
        return;
    // Setting the pipeline to NULL joins every streaming thread, so no callback runs past
    // this point with the objects freed below.
    gst_element_set_state(pipe->pipeline.get(), GST_STATE_NULL);
    if (recording.rec) {
        {
            std::lock_guard lock(recording.branchMutex);
            recording.rec.reset();
        }
        endRecording(Outcome::Failed, sourceError.isEmpty()
                                          ? QStringLiteral("映像ソースが閉じられました")
                                          : sourceError);
    }
    pipe.reset();
    frames.clearFrames();
    letGoOfRemovedCamera();
    emit q->previewFrameChanged();
}

/// GStreamer's camera source keeps its buffer pool, with a descriptor and the mappings of the
/// device, when the device is removed while it streams: its driver refuses to stop a device that
/// is gone. As long as they are held the kernel keeps the node's number, so the camera plugged
/// back in would get another one. Once the pipeline is down, nothing of the station streams
/// from it any more: they are let go here.
void GstCaptureDevice::Private::letGoOfRemovedCamera()
{
    if (!cameraNode)
        return;
    if (pipe)
        return; // it streams from it
    if (DeviceNode::at(cameraNodePath) == cameraNode)
        return; // still there: the pipeline let go of it itself
    const int released = RemovedDevice::letGo(*cameraNode);
    if (released > 0)
        qWarning("capture source %s was removed: %d descriptors and mappings of it let go",
                 qPrintable(source), released);
    cameraNode.reset();
}

void GstCaptureDevice::Private::setState(State s)
{
    state = s;
    if (s == State::Failed)
        reopenTimer.start();
    else
        reopenTimer.stop();
}

void GstCaptureDevice::Private::fail(const QString &reason)
{
    sourceError = reason;
    setState(State::Failed);
}

void GstCaptureDevice::Private::tryReopen()
{
    if (state != State::Failed || recording.recordLoop)
        return;
    // The node may go only a moment after the camera's error, once the pipeline is down.
    letGoOfRemovedCamera();
    if ((source == kTestSource || source == kTestCameraSource) &&
        injected == InjectedFault::Unplugged)
        return;
    const QString path = cameraPath(source);
    if (!path.isEmpty() && !QFile::exists(path)) {
        const QString returned = returnedCameraPath();
        if (returned.isEmpty())
            return; // still unplugged
        // Back under another node: the camera is followed there for this run; capture.ini keeps
        // the user's choice.
        qWarning("capture source %s is back as %s", qPrintable(source), qPrintable(returned));
        source = CaptureSources::kCameraPrefix + returned;
    }
    openSource();
}

/// Where the camera that went away is now, known by its name and where it is plugged in; empty
/// while it is not back, or when it was never known by more than its path.
QString GstCaptureDevice::Private::returnedCameraPath() const
{
    if (cameraIdentityName.isEmpty() && cameraBusInfo.isEmpty())
        return {};
    return CaptureSources::pathOfCamera(CameraDirectory::findCameras(), cameraIdentityName,
                                        cameraBusInfo);
}

void GstCaptureDevice::Private::checkSourceAlive()
{
    if (state == State::Starting && startedAt.elapsed() > kSourceSilenceMs) {
        sourceFailed(
            pipe->tap->generation,
            CameraMessages::faultText(CameraMessages::Fault::NotAnswering, pipe->tap->subject));
        return;
    }
    if (state != State::Running)
        return;
    const quint64 serial = frames.serial();
    if (serial != lastSerialSeen) {
        lastSerialSeen = serial;
        silence.start();
    } else if (silence.isValid() && silence.elapsed() > kSourceSilenceMs) {
        sourceFailed(pipe ? pipe->tap->generation : 0,
                     pipe ? CameraMessages::faultText(CameraMessages::Fault::NotAnswering,
                                                      pipe->tap->subject)
                          : QString());
    }
}

// Runs on the user-interface thread.
void GstCaptureDevice::Private::sourceFailed(quint64 gen, const QString &told)
{
    adoptAhead();
    if (!pipe || pipe->tap->generation != gen)
        return;
    QString reason = told;
    if (reason.isEmpty()) {
        const auto [fault, systemText] = frames.failure();
        // A camera pulled out fails its reads a moment before the kernel removes its node.
        const QString node = pipe->tap->devicePath;
        if (!node.isEmpty() && (fault == CameraMessages::Fault::NotAnswering ||
                                fault == CameraMessages::Fault::Other)) {
            for (int waited = 0; waited < kNodeGoneWaitMs && QFile::exists(node); waited += 10)
                QThread::msleep(10);
        }
        reason = faultReason(*pipe->tap, fault, systemText);
    }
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

void GstCaptureDevice::Private::frameArrived(quint64 gen)
{
    adoptAhead();
    notifyPending.store(false);
    if (!pipe || pipe->tap->generation != gen)
        return;
    if (state == State::Starting)
        becameRunning();
    emit q->previewFrameChanged();
}

/// Waits, without running window events, for a frame of the current pipeline (of `wanted`
/// size when valid). False when none comes in `ms` or the source fails meanwhile.
bool GstCaptureDevice::Private::waitForFrame(QSize wanted, qint64 ms)
{
    if (!pipe)
        return false;
    return frames.waitForFrame(pipe->tap->generation, wanted, ms);
}

void GstCaptureDevice::Private::becameRunning()
{
    setState(State::Running);
    silence.start();
    announceRecovery();
    // Queued: this may run inside a get of 18 or 19, which the window answers by reading them.
    QMetaObject::invokeMethod(
        q, [q = q] { emit q->sourceAnswering(); }, Qt::QueuedConnection);
}

/// After a failure the user was told about, says that the source works again.
void GstCaptureDevice::Private::announceRecovery()
{
    if (announcedFailure.isEmpty())
        return;
    announcedFailure.clear();
    emit q->statusMessage(QStringLiteral("映像ソース %1 が使えるようになりました")
                              .arg(cameraLabel().isEmpty() ? source : cameraLabel()));
}

bool GstCaptureDevice::Private::present()
{
    if (state == State::NoSource || state == State::Failed)
        return false;
    // Right after start-up the program asks at once; a source that is coming up is given
    // the time for its first frame before it is called absent.
    if (state == State::Starting &&
        waitForFrame(QSize(), std::max<qint64>(0, kFirstFrameWaitMs - startedAt.elapsed())))
        becameRunning();
    if (actOnReportedFailure())
        return false;
    return state == State::Running;
}

/// When the bus has reported a failure of the source, acts on it now rather than when its
/// queued report arrives, so that every answer from here on agrees.
bool GstCaptureDevice::Private::actOnReportedFailure()
{
    if (!pipe)
        return false;
    const quint64 gen = pipe->tap->generation;
    if (!frames.failedIn(gen))
        return false;
    sourceFailed(gen);
    return true;
}

QString GstCaptureDevice::Private::absentReason() const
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

void GstCaptureDevice::Private::switchSource(const QString &next)
{
    keptOrReported(config.setSource(next));
    if (next == source && state != State::Failed)
        return;
    source = next;
    cameraIdentityName.clear();
    cameraBusInfo.clear();
    if (recording.recordLoop) {
        sourceSwitchPending = true; // the recording keeps its source to the end
        return;
    }
    openSource();
}
