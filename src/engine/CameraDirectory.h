#pragma once

#include "engine/CameraModes.h"

#include <QList>
#include <QString>

typedef struct _GstCaps GstCaps;

/// A camera as the system lists it: its device path, its name and the modes it offers.
struct CameraInfo {
    QString path;
    QString name;
    QString busInfo; // where the camera is plugged in ("usb-0000:00:14.0-2"): with the name, which
                     // camera it is, whatever node it gets
    QList<CameraMode> modes;
};

namespace CameraDirectory {

/// The cameras GStreamer's device monitor finds, each with its modes.
QList<CameraInfo> findCameras();

/// The modes a camera's caps describe: raw formats and Motion JPEG, at each size with its
/// highest frame rate. A size range counts the common sizes inside it.
QList<CameraMode> modesFromCaps(const GstCaps *caps);

/// The common frame sizes, smallest first: what a source of any size is offered at.
QList<QSize> commonSizes();

} // namespace CameraDirectory
