#pragma once

#include <QImage>

#include <turbojpeg.h>

/// The TurboJPEG pixel format that reads this image's memory as it is, or -1.
inline int turboJpegPixelFormat(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB888:
        return TJPF_RGB;
    case QImage::Format_BGR888:
        return TJPF_BGR;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
        return TJPF_RGBX;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // 0xAARRGGBB words lie in memory as B, G, R, A.
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return TJPF_BGRX;
#else
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return TJPF_XRGB;
#endif
    default:
        return -1;
    }
}
