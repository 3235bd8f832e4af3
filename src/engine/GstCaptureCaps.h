#pragma once

// The caps the capture pipeline's filters hold. Only files in src/engine include this header.

#include "engine/CameraModes.h"
#include "engine/CaptureValues.h"

#include <QSize>

#include <gst/gst.h>

#include <optional>

namespace GstCaptureCaps {

/// Raw frames of `format` and `size`, at `rate` when given. The caller owns the caps.
GstCaps *rawCaps(const char *format, QSize size,
                 std::optional<CaptureValues::Fraction> rate = std::nullopt);

/// The frames a camera sends in `mode`; without a frame rate where the camera gives none.
GstCaps *modeCaps(const CameraMode &mode);

/// The preview's frames, at the control's size in the format it paints.
GstCaps *previewCapsFor(QSize size);

/// Gives `capsfilter` the caps, and drops the caller's reference to them.
void setCaps(GstElement *capsfilter, GstCaps *caps);

} // namespace GstCaptureCaps
