#pragma once

#include "engine/CameraModes.h"
#include "gstreamer/GstHandles.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>

#include <memory>

/// A typical 1080p USB camera, for tests and the demo run (source "test-camera"): raw YUY2 up
/// to 640 x 480 at 30 fps and 1280 x 720 at 10, Motion JPEG up to 1920 x 1080 at 30. Its JPEG
/// frames are encoded once beforehand, as a camera's own encoder hands them over, so that
/// delivering them costs next to nothing.
namespace SimulatedCamera {

QString name();
QList<CameraMode> modes();

/// The JPEG frames the camera sends at `size`, in the order it sends them, over and over.
/// Encoded on first use and kept for later runs in ~/.cache/tavrelo, as a camera's encoder
/// output that the station does not pay for.
std::shared_ptr<const QList<QByteArray>> frames(QSize size);

/// A live source element delivering `mode` at its frame rate: the caps are fixed by it.
/// nullptr when the elements it needs are not installed.
GstElementPtr makeSource(const CameraMode &mode);

} // namespace SimulatedCamera
