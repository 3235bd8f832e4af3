/*
 * Reads the engine's private state for tests and plants faults in it. Most readers go through
 * device.engine(), while quality and pass-through come straight from the device's private data. A
 * fault takes effect in two ways: a value kept in the engine, and, on a simulated source that
 * already has a pipe, an error posted through postSourceError().
 */
#include "support/GstCaptureDeviceTesting.h"

#include "engine/GstCaptureDevice_p.h"
#include "engine/RecordingBranch.h"

using GstCaptureInternal::kTestCameraSource;
using GstCaptureInternal::kTestSource;

QString GstCaptureDeviceTesting::source() const
{
    auto &d = device.engine();
    // Before a source is opened the answer is resolved from the configuration, so it tells which
    // source would be taken.
    return d.opened ? d.source : GstCaptureDevice::Private::resolveSource(d.config.source());
}

int GstCaptureDeviceTesting::quality() const
{
    return device.d->quality;
}

bool GstCaptureDeviceTesting::passThrough() const
{
    return device.d->passThrough;
}

std::optional<CameraMode> GstCaptureDeviceTesting::cameraMode() const
{
    auto &d = device.engine();
    return d.pipe ? d.pipe->mode : std::nullopt;
}

bool GstCaptureDeviceTesting::recordsCameraFrames() const
{
    return device.engine().recordsCameraFrames();
}

int GstCaptureDeviceTesting::sourceOpenings() const
{
    return device.engine().openings;
}

int GstCaptureDeviceTesting::recordingBranchesAlive()
{
    return RecordingBranch::binsAlive();
}

void GstCaptureDeviceTesting::setTestPatternFailing(bool failing)
{
    setSourceFault(failing ? Fault::Unplugged : Fault::None);
}

void GstCaptureDeviceTesting::setSourceFault(Fault fault)
{
    using Injected = GstCaptureDevice::Private::InjectedFault;
    auto &d = device.engine();
    d.injected = fault == Fault::Busy        ? Injected::Busy
                 : fault == Fault::Unplugged ? Injected::Unplugged
                                             : Injected::None;
    // The fault is already stored by now, whatever the source; only a simulated source with a pipe
    // is also sent an error. Fault::None posts nothing, and Busy on the test pattern stays a
    // stored value alone.
    const bool simulated = d.source == kTestSource || d.source == kTestCameraSource;
    if (!simulated || !d.pipe)
        return;
    if (fault == Fault::Unplugged)
        // As v4l2src reports a camera that went away.
        d.postSourceError(GST_RESOURCE_ERROR_READ, "Could not read from resource.",
                          "poll error 1: No such device (19)");
    else if (fault == Fault::Busy && d.source == kTestCameraSource)
        d.postSourceError(GST_RESOURCE_ERROR_BUSY, "Device is busy");
}
