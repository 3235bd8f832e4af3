#include "capture/GstCaptureDevice.h"
#include "capture/GstCaptureDevice_p.h"

#include "capture/AviFile.h"
#include "capture/CameraDirectory.h"
#include "capture/CaptureConfig.h"
#include "capture/CaptureDialogs.h"
#include "capture/CaptureSources.h"
#include "capture/CaptureValues.h"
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
#include <optional>
#include <thread>
#include <vector>

namespace {

using CaptureValues::parseSide;
using GstCaptureInternal::kDefaultSize;
using GstCaptureInternal::kGrabWaitMs;
using GstCaptureInternal::kTestCameraSource;
using GstCaptureInternal::kTestSource;

} // namespace

/// A choice that capture.ini cannot keep still holds for this run; the reason is reported.
void GstCaptureDevice::Private::keptOrReported(bool kept)
{
    if (kept)
        return;
    error = QStringLiteral("%1 に書き込めません").arg(config.path());
    qWarning("%s", qPrintable(error));
}

bool GstCaptureDevice::Private::grab()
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

bool GstCaptureDevice::Private::failWith(const QString &reason)
{
    error = reason;
    return false;
}

GstFlowReturn GstCaptureDevice::Private::onNewSample(GstAppSink *sink, gpointer data)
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
void GstCaptureDevice::Private::announceFrame(Tap *tap, bool drawnInWindow)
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

GstFlowReturn GstCaptureDevice::Private::onNewJpeg(GstAppSink *sink, gpointer data)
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
GstPadProbeReturn GstCaptureDevice::Private::onTeeInput(GstPad *, GstPadProbeInfo *info,
                                                        gpointer data)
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

GstBusSyncReply GstCaptureDevice::Private::onBusMessage(GstBus *, GstMessage *message,
                                                        gpointer data)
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
