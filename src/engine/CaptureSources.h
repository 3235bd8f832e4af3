#pragma once

#include "engine/CameraDirectory.h"
#include "engine/CaptureDialogs.h"

#include <QList>
#include <QString>

#include <functional>

/// The sources capture.ini can name, and what the source and format dialogs list for them.
namespace CaptureSources {

inline const QString kTestPattern = QStringLiteral("test");
inline const QString kTestCamera = QStringLiteral("test-camera");
inline const QString kNone = QStringLiteral("none");
inline const QString kCameraPrefix = QStringLiteral("v4l2:");

/// The device path of a "v4l2:/dev/videoN" source; empty for any other.
QString cameraPath(const QString &source);

/// The source to use for what capture.ini says: a known value as it stands, with nothing
/// said the first camera `cameras` finds, else (and for anything unknown) "none". The test
/// pattern is never chosen by itself.
QString resolve(const QString &configured, const std::function<QList<CameraInfo>()> &cameras);

/// The path of the camera known by its `name` and `busInfo` among `cameras`: where a camera that
/// went away is back, whatever node it got. Empty when it is not among them, or is known by
/// neither.
QString pathOfCamera(const QList<CameraInfo> &cameras, const QString &name, const QString &busInfo);

/// The source dialog's list: each camera by name and path, the chosen one also while it is
/// unplugged, then the simulated camera, the test pattern and none.
QList<CaptureDialogs::SourceEntry> sourceEntries(const QList<CameraInfo> &cameras,
                                                 const QString &current);

/// The test pattern's modes: the common sizes, raw I420 at 30 fps.
QList<CameraMode> testPatternModes();

/// The format dialog's list for `source` offering `modes`: each size once with its best mode;
/// a camera that lists no modes is offered the common sizes.
QList<CaptureDialogs::FormatEntry> formatEntries(const QString &source,
                                                 const QList<CameraMode> &modes);

} // namespace CaptureSources
