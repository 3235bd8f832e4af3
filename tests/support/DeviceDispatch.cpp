#include "support/DeviceDispatch.h"

#include "engine/CaptureDevice.h"
#include "capture/CaptureDispatch.h"

#include <memory>

CaptureSteps::Dispatch dispatchTo(CaptureDevice &device)
{
    // Shared by the copies of the Dispatch, so that all of them see the same kept values.
    auto control = std::make_shared<CaptureDispatch>(device);
    return {[control](int id) { return control->get(id); },
            [control](int id, const QVariantList &args) { return control->invoke(id, args); },
            [&device] { return device.lastError(); },
            [&device] { return device.takeGrabbedPlanes(); },
            [&device] { return device.lastSaveFoundNameTaken(); }};
}
