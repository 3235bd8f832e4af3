#include "engine/GstCaptureDevice_p.h"

#include "engine/FrameConversion.h"
#include "engine/RecordingBranch.h"
#include "engine/WindowPreview.h"
#include "gstreamer/VectorState.h"
#include "jpeg/JpegDecoding.h"

#include <QFile>

GstFlowReturn GstCaptureDevice::Private::onNewSample(GstAppSink *sink, gpointer data)
{
    auto *tap = static_cast<Tap *>(data);
    Private *d = tap->d;
    GstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample)
        return GST_FLOW_OK;
    // The image shares the buffer's pixels; the buffer goes when the last copy does.
    QImage image = FrameConversion::sharedImage(std::move(sample));
    if (image.isNull())
        return GST_FLOW_OK;
    const bool drawn = d->windowPreview.draw(image);
    const QImage previous = d->frames.putPreview(std::move(image)); // released outside the lock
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
    if (MappedBuffer map(buffer, GST_MAP_READ); map)
        image = tap->previewDecoder.decode(map.data(), map.size(), preview);
    if (image.isNull())
        return GST_FLOW_OK; // a damaged frame: the preview keeps the last good one
    // Copied into the window while this thread alone holds the picture, which the decoder
    // writes again once nobody else does.
    const bool drawn = d->windowPreview.draw(image);
    const auto previous = d->frames.putJpeg(std::move(image), buffer, tap->jpegSize,
                                            tap->generation); // released outside the lock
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
    const GstBufferPtr previous = d->frames.putRaw(buffer, tap->teeInfo, tap->generation);
    return GST_PAD_PROBE_OK;
}

/// A camera whose node is gone was unplugged, whatever the driver's last words were.
QString GstCaptureDevice::Private::faultReason(const Tap &tap, CameraMessages::Fault fault,
                                               const QString &systemText)
{
    if (!tap.devicePath.isEmpty() && !QFile::exists(tap.devicePath))
        fault = CameraMessages::Fault::Unplugged;
    return CameraMessages::faultText(fault, tap.subject, systemText);
}

GstBusSyncReply GstCaptureDevice::Private::onBusMessage(GstBus *, GstMessage *message,
                                                        gpointer data)
{
    // A sync handler that drops a message owns it: each one kept would hold its element,
    // so every recording branch, with its buffers, would outlive its movie.
    const GstMessagePtr owned(message);
    VectorState::clearOnThreadEntry(message);
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return GST_BUS_DROP;
    auto *tap = static_cast<Tap *>(data);
    Private *d = tap->d;
    GError *raw = nullptr;
    gchar *debug = nullptr;
    gst_message_parse_error(message, &raw, &debug);
    GErrorPtr err(raw);
    GCharPtr debugText(debug);
    const QString systemText = QString::fromUtf8(err ? err->message : "原因不明のエラー");
    const quint64 gen = tap->generation;
    bool inRecording = false;
    {
        std::lock_guard lock(d->recording.branchMutex);
        if (d->recording.rec && d->recording.rec->generation == gen &&
            d->recording.rec->contains(GST_MESSAGE_SRC(message))) {
            d->recording.rec->markFailed();
            inRecording = true;
        }
    }
    if (inRecording) {
        const QString text =
            QStringLiteral("%1（%2）")
                .arg(systemText, QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))));
        QMetaObject::invokeMethod(
            d->q, [d, gen, text] { d->recordingError(gen, text); }, Qt::QueuedConnection);
        return GST_BUS_DROP;
    }
    const QString details = QString::fromUtf8(debugText ? debugText.get() : "");
    qWarning("capture source error: %s (%s)", qPrintable(systemText), qPrintable(details));
    const CameraMessages::Fault fault =
        CameraMessages::faultOfError(err ? err->domain : 0, err ? err->code : 0, details);
    d->frames.reportFailure(gen, fault, systemText,
                            [&] { return faultReason(*tap, fault, systemText); });
    QMetaObject::invokeMethod(
        d->q, [d, gen] { d->sourceFailed(gen); }, Qt::QueuedConnection);
    return GST_BUS_DROP;
}
