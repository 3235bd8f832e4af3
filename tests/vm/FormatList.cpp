// Prints what the format dialog lists for the camera at a device path, one entry a line, as the
// engine builds that list: the camera as GStreamer's device monitor finds it, its modes, each
// size once with its best mode. The camera lane compares it with the driver's own list.
//
//     tavrelo_vm_formats /dev/videoN

#include "engine/CameraDirectory.h"
#include "engine/CaptureSources.h"

#include <QCoreApplication>

#include <gst/gst.h>

#include <cstdio>

int main(int argc, char **argv)
{
    gst_init(&argc, &argv);
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrelo_vm_formats /dev/videoN\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    for (const CameraInfo &camera : CameraDirectory::findCameras()) {
        if (camera.path != path)
            continue;
        for (const auto &entry :
             CaptureSources::formatEntries(CaptureSources::kCameraPrefix + path, camera.modes))
            std::printf("%s\n", entry.label.toUtf8().constData());
        return 0;
    }
    std::fprintf(stderr, "no camera at %s\n", argv[1]);
    return 1;
}
