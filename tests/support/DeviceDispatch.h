#pragma once

#include "capture/CaptureSteps.h"

class CaptureDevice;

/// The dispatch surface of an engine reached directly, its ids decoded as the capture control
/// decodes them: the capture steps on a device without the window's control.
CaptureSteps::Dispatch dispatchTo(CaptureDevice &device);
