#include "main_window/CaptureAhead.h"

#include "engine/CaptureDevice.h"
#include "platform/InstanceGuard.h"
#include "profile/AppSettings.h"
#include "profile/ProfileStore.h"

bool openCaptureAhead(InstanceGuard &instance, const ProfileStore &profile, CaptureDevice &device,
                      std::function<void()> first)
{
    // GStreamer starts beside the instance check, whose lock file is synced to disk.
    device.prepareAhead();
    if (instance.anotherInstanceRunning())
        return false;
    // The size the start-up puts (22, 23) a moment later, from the same settings: the source
    // opened now is the one it keeps. A profile changed in between only costs a reopening.
    const AppSettings settings = profile.LoadSettings();
    device.openAhead(settings.VideoWidth, settings.VideoHeight, std::move(first));
    return true;
}
