/*
 * Shows the format, source and compression dialogs and carries an accepted choice into the engine;
 * a dialog that returns nothing changes nothing. A new size goes through applySize(), a new source
 * through switchSource(), and the compression choice into the settings. The pipeline is rebuilt
 * for a compression choice only where a running Motion JPEG mode depends on it.
 */
#include "engine/GstCaptureDevice_p.h"

#include "engine/CameraDirectory.h"
#include "engine/CaptureDialogs.h"
#include "engine/CaptureSources.h"

#include <functional>
#include <optional>

void GstCaptureDevice::Private::formatDialog()
{
    const QList<CaptureDialogs::FormatEntry> entries =
        CaptureSources::formatEntries(source, cameraModes);
    const auto chosen = CaptureDialogs::chooseFormat(dialogParent, entries, size);
    if (!chosen)
        return;
    // The size goes to the profile's settings through 22 and 23, read right after.
    size = *chosen;
    // During a recording this returns without effect; size keeps the choice, and record() applies
    // it when it ends.
    applySize();
}

QList<CaptureDialogs::SourceEntry> GstCaptureDevice::Private::sourceEntries() const
{
    return CaptureSources::sourceEntries(CameraDirectory::findCameras(), source);
}

void GstCaptureDevice::Private::sourceDialog()
{
    // A camera plugged in or out while the dialog is open shows up in its list.
    GstDeviceMonitorPtr monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    const bool watching = gst_device_monitor_start(monitor.get());
    GstBusPtr bus(gst_device_monitor_get_bus(monitor.get()));
    auto changes = [&]() -> std::optional<QList<CaptureDialogs::SourceEntry>> {
        bool changed = false;
        // Drains the bus, so that several cameras plugged in together cost one new listing.
        while (GstMessagePtr(gst_bus_pop_filtered(
            bus.get(), GstMessageType(GST_MESSAGE_DEVICE_ADDED | GST_MESSAGE_DEVICE_REMOVED))))
            changed = true;
        if (!changed)
            return std::nullopt;
        return sourceEntries();
    };
    // If the monitor did not start, the dialog gets no callback.
    const auto chosen = CaptureDialogs::chooseSource(dialogParent, sourceEntries(), source,
                                                     watching ? std::function(changes) : nullptr);
    if (watching)
        gst_device_monitor_stop(monitor.get());
    if (chosen)
        switchSource(*chosen);
}

void GstCaptureDevice::Private::compressionDialog()
{
    const auto chosen = CaptureDialogs::chooseCompression(dialogParent, {passThrough, quality});
    if (!chosen)
        return;
    // Needs no rebuild: attachRecording() reads the quality for each recording.
    quality = chosen->quality;
    const bool changed = passThrough != chosen->cameraFrames;
    passThrough = chosen->cameraFrames;
    // If storing the quality fails, passThrough is not stored either, though both already apply in
    // memory.
    keptOrReported(config.setQuality(quality) && config.setPassThrough(passThrough));
    // A camera sending JPEG runs its preview differently for each choice.
    if (changed && pipe && pipe->mode && pipe->mode->isMjpeg()) {
        // Reopening now would replace the pipeline being recorded from; record() reopens once its
        // loop ends.
        if (recording.recordLoop)
            sourceSwitchPending = true;
        else
            openSource();
    }
}
