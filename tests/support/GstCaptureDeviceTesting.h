#pragma once

// What the tests read of the GStreamer capture device beside its surface, and the camera
// faults they inject on the simulated sources.

#include "engine/CameraModes.h"

#include <QString>

#include <optional>

class GstCaptureDevice;

struct GstCaptureDeviceTesting {
    /// Faults of a camera on the simulated sources.
    enum class Fault {
        None,
        Busy,      // another program holds the camera: it cannot be opened
        Unplugged, // the camera goes away, and stays away until the fault is cleared
    };

    GstCaptureDevice &device;

    /// The source in use: "v4l2:/dev/videoN", "test-camera", "test" or "none".
    QString source() const;
    /// The movie's JPEG quality, 1 to 100, where it is encoded again.
    int quality() const;
    /// True when movies store the camera's own JPEG frames where it sends them.
    bool passThrough() const;
    /// The camera's mode in use; nothing for the test pattern or without a source.
    std::optional<CameraMode> cameraMode() const;
    /// True when the next movie would store the camera's frames without encoding them again.
    bool recordsCameraFrames() const;
    /// How many times a source has been opened.
    int sourceOpenings() const;
    /// Recording branches whose pipeline objects still exist: one while a movie records, none
    /// once it is over, however many movies came before.
    static int recordingBranchesAlive();
    /// The test pattern fails as an unplugged camera does (an error on the pipeline's bus) and
    /// stays failed until this is called with false.
    void setTestPatternFailing(bool failing);
    /// On "test" and "test-camera": the fault holds from now until it is cleared with
    /// Fault::None, through the camera's own error path.
    void setSourceFault(Fault fault);
};

inline GstCaptureDeviceTesting inside(GstCaptureDevice &device)
{
    return {device};
}
/// For a device made for one look only.
inline GstCaptureDeviceTesting inside(GstCaptureDevice &&device)
{
    return {device};
}
