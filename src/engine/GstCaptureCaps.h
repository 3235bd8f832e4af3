#pragma once

// The caps the capture pipeline's filters hold. Only files in src/engine include this header.

#include "engine/CameraModes.h"
#include "engine/CaptureValues.h"

#include <QSize>

#include "gstreamer/GstHandles.h"

#include <optional>

namespace GstCaptureCaps {

/// Raw frames of `format` and `size`, at `rate` when given.
GstCapsPtr rawCaps(const char *format, QSize size,
                   std::optional<CaptureValues::Fraction> rate = std::nullopt);

/// The frames a camera sends in `mode`; without a frame rate where the camera gives none.
GstCapsPtr modeCaps(const CameraMode &mode);

/// The preview's frames, at the control's size in the format it paints.
GstCapsPtr previewCapsFor(QSize size);

/// Gives `capsfilter` the caps.
void setCaps(GstElement *capsfilter, const GstCapsPtr &caps);

} // namespace GstCaptureCaps
