#include "jpeg/TurboJpeg.h"

#include "jpeg/TurboJpegFormat.h"

#include <turbojpeg.h>

namespace TurboJpeg {

namespace {

int subsamplingOf(StillPlanes::Chroma chroma)
{
    return chroma == StillPlanes::Chroma::Half420 ? TJSAMP_420 : TJSAMP_422;
}

/// The TurboJPEG pixel format that decodes into this image's memory as it is, or -1. A
/// window's memory takes premultiplied pixels (X11's backing store): the decoder's formats with
/// alpha make every pixel opaque, whose premultiplied bytes are their plain ones.
int decodedPixelFormat(QImage::Format format)
{
    if (format != QImage::Format_ARGB32_Premultiplied)
        return turboJpegPixelFormat(format);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return TJPF_BGRA;
#else
    return TJPF_ARGB;
#endif
}

} // namespace

void Destroy::operator()(void *instance) const
{
    tjDestroy(instance);
}

void Free::operator()(unsigned char *buffer) const
{
    tjFree(buffer);
}

Handle compressor()
{
    return Handle(tjInitCompress());
}

Handle decompressor()
{
    return Handle(tjInitDecompress());
}

int planeWidth(int plane, int width, StillPlanes::Chroma chroma)
{
    return tjPlaneWidth(plane, width, subsamplingOf(chroma));
}

int planeHeight(int plane, int height, StillPlanes::Chroma chroma)
{
    return tjPlaneHeight(plane, height, subsamplingOf(chroma));
}

bool decodePlanesInto(Handle &decoder, const StillPlanes &planes, QImage &target, QSize part)
{
    const int format = decodedPixelFormat(target.format());
    if (format < 0 || target.depth() != 32 || part.isEmpty() ||
        part != part.boundedTo(QSize(planes.width, planes.height)).boundedTo(target.size()))
        return false;
    if (!decoder)
        decoder = decompressor();
    if (!decoder)
        return false;
    // A part is the planes' first rows and columns: the decoder takes each chroma sample for
    // the pixels it covers alone (it does not blend neighbours), so the part's pixels are
    // those of the whole picture.
    const unsigned char *sources[3] = {planes.data[0], planes.data[1], planes.data[2]};
    int strides[3] = {planes.stride[0], planes.stride[1], planes.stride[2]};
    return tjDecodeYUVPlanes(decoder.get(), sources, strides, subsamplingOf(planes.chroma),
                             target.bits(), part.width(), static_cast<int>(target.bytesPerLine()),
                             part.height(), format, 0) == 0;
}

QByteArray encodeRgb888(const Handle &compressor, const uchar *rgb, QSize size, int quality,
                        StillPlanes::Chroma chroma)
{
    unsigned char *jpeg = nullptr;
    unsigned long jpegSize = 0;
    const int status = tjCompress2(compressor.get(), rgb, size.width(), 0, size.height(), TJPF_RGB,
                                   &jpeg, &jpegSize, subsamplingOf(chroma), quality, 0);
    const Buffer encoded(jpeg);
    if (status != 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(encoded.get()), qsizetype(jpegSize));
}

} // namespace TurboJpeg
