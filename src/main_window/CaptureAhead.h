#pragma once

#include <functional>

class CaptureDevice;
class InstanceGuard;
class ProfileStore;

/// The part of the start-up that runs before the window is made. The capture device gets ready
/// while it asks the single-instance question, whose answer the guard keeps for the start-up
/// sequence to act on where it always did; the one running instance then has the capture
/// device open its source at the capture size the profile holds, so that the first frame is on
/// its way while the window is built. A second start never touches the camera. `first` runs
/// before the source is opened, on the device's opening thread. True when the source is being
/// opened.
bool openCaptureAhead(InstanceGuard &instance, const ProfileStore &profile, CaptureDevice &device,
                      std::function<void()> first = {});
