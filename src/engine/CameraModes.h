#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

/// One way a camera can deliver frames: raw pixels of a format, or its own Motion JPEG, at one
/// frame size and up to a frame rate.
struct CameraMode {
    enum class Kind { Raw, Mjpeg };

    Kind kind = Kind::Raw;
    QString format; // raw pixel format as GStreamer names it ("YUY2", "NV12"); empty for MJPEG
    QSize size;
    int rateNum = 0; // the highest frame rate of the mode; 0 when the camera does not say
    int rateDen = 1;

    double fps() const { return rateNum > 0 && rateDen > 0 ? double(rateNum) / rateDen : 0.0; }
    bool isMjpeg() const { return kind == Kind::Mjpeg; }
    bool operator==(const CameraMode &) const = default;
};

/// What the frames are for. Stills and the preview want the size's own detail; a movie wants its
/// rate first, since a rate the camera does not reach is made up of repeated frames.
enum class ModePurpose { Stills, Movie };

/// The camera's mode for frames of `size` at `fps`: a raw mode of that size that reaches the
/// rate, else a Motion JPEG mode of that size that does, else the nearest larger size that
/// reaches it (scaled down), else for a movie the largest smaller size of the same shape that
/// reaches it (scaled up), else the fastest mode of that size, else the nearest larger size,
/// else the largest smaller one (scaled up). Nothing only when the camera offers no mode.
std::optional<CameraMode> chooseCameraMode(const QList<CameraMode> &modes, QSize size, double fps,
                                           ModePurpose purpose = ModePurpose::Stills);

/// True when `mode` gives at least `fps` frames a second (29.97 counts as 30).
bool reachesRate(const CameraMode &mode, double fps);

/// Each size the camera offers once, smallest first, with its fastest mode (raw on a tie):
/// what the format dialog lists.
QList<CameraMode> bestModePerSize(const QList<CameraMode> &modes);

/// "1280 x 720, 30 fps, MJPEG": a mode as the format dialog shows it.
QString modeLabel(const CameraMode &mode);
