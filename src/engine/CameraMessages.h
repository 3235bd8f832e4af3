#pragma once

#include <QString>

#include <optional>

/// What the user reads about a camera that fails or falls behind: always Japanese first, the
/// system's own words after it, so that a clinic's staff can tell what happened and a
/// technician still sees what the driver said.
namespace CameraMessages {

enum class Fault {
    Busy,          // another program holds the camera
    Unplugged,     // the camera went away (unplugged, driver unbound)
    NotAnswering,  // the camera is there but sends no frames
    FormatRefused, // the camera refuses the mode asked of it
    Other,
};

/// The fault a GStreamer error of the camera's pipeline stands for: its domain and code, and the
/// debug text (where a refused format shows as a stream that stopped "not-negotiated").
Fault faultOfError(quint32 domain, int code, const QString &debug);

/// The status line's text for a fault of `camera` (as a message names it), with the system's
/// text after it in parentheses when there is one.
QString faultText(Fault fault, const QString &camera, const QString &systemText = {});

/// What the status line adds while a movie records when the camera gives fewer frames a second
/// than the movie's rate; nothing when it keeps up (to within 5 %) or its rate is not known.
QString rateShortfallText(std::optional<double> cameraFps, double askedFps);

} // namespace CameraMessages
