#pragma once

#include "jpeg/StillPlanes.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>

/// TurboJPEG's instances and memory, held by whoever keeps one from a frame to the next, and
/// the few codec steps that the engine takes; no TurboJPEG header is needed to use them.
namespace TurboJpeg {

struct Destroy {
    void operator()(void *instance) const;
};
/// A compressor or a decompressor, destroyed when it goes.
using Handle = std::unique_ptr<void, Destroy>;

struct Free {
    void operator()(unsigned char *buffer) const;
};
/// Memory TurboJPEG allocated (an encoded JPEG, an output buffer), freed when it goes.
using Buffer = std::unique_ptr<unsigned char, Free>;

/// A new compressor or decompressor; null when TurboJPEG cannot make one.
Handle compressor();
Handle decompressor();

/// The samples across and down of plane `plane` (0 Y, 1 Cb, 2 Cr) of a picture of `width` x
/// `height` with that chroma.
int planeWidth(int plane, int width, StillPlanes::Chroma chroma);
int planeHeight(int plane, int height, StillPlanes::Chroma chroma);

/// The top-left `part` of the picture of `planes` (full-range samples), converted as a JPEG
/// decoder converts them into the top-left corner of `target`, a 32-bit image (also a
/// premultiplied one, whose pixels come out opaque) at least that large. Makes `decoder` when
/// it is null. False on failure.
bool decodePlanesInto(Handle &decoder, const StillPlanes &planes, QImage &target, QSize part);

/// `size` pixels of packed 8-bit R, G, B, encoded as a JPEG of that chroma at `quality`;
/// empty on failure.
QByteArray encodeRgb888(const Handle &compressor, const uchar *rgb, QSize size, int quality,
                        StillPlanes::Chroma chroma);

} // namespace TurboJpeg
