#include "jpeg/JpegWriter.h"

#include "jpeg/TurboJpegFormat.h"
#include "platform/Clipboard.h"
#include "platform/NewFile.h"

#include <turbojpeg.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

/// An encoded JPEG, in TurboJPEG's memory or an encoder's buffer; null bytes and the reason
/// when it could not be made.
struct Encoded {
    TurboJpeg::Buffer data;
    const unsigned char *bytes = nullptr;
    unsigned long size = 0;
    QString error;
};

/// Takes over the buffer TurboJPEG allocated for an encoding, or its reason on failure.
Encoded takeEncoded(Encoded encoded, tjhandle compressor, int status, unsigned char *jpeg)
{
    encoded.data.reset(jpeg);
    if (status != 0) {
        encoded.error = QString::fromLocal8Bit(tjGetErrorStr2(compressor));
        encoded.data.reset();
    }
    encoded.bytes = encoded.data.get();
    return encoded;
}

Encoded encodeImage(const QImage &image, int quality)
{
    Encoded encoded;
    QImage source = image;
    int pixelFormat = turboJpegPixelFormat(source.format());
    if (pixelFormat < 0) {
        // Premultiplied, paletted, grey and deep formats go through one conversion.
        source = source.convertToFormat(QImage::Format_RGB888);
        pixelFormat = TJPF_RGB;
    }
    const TurboJpeg::Handle compressor = TurboJpeg::compressor();
    if (!compressor) {
        encoded.error = QString::fromLocal8Bit(tjGetErrorStr2(nullptr));
        return encoded;
    }
    unsigned char *jpeg = nullptr;
    const int status = tjCompress2(compressor.get(), source.constBits(), source.width(),
                                   static_cast<int>(source.bytesPerLine()), source.height(),
                                   pixelFormat, &jpeg, &encoded.size, TJSAMP_420, quality, 0);
    return takeEncoded(std::move(encoded), compressor.get(), status, jpeg);
}

Encoded encodePlanes(const StillPlanes &planes, int quality, JpegEncoder *encoder)
{
    Encoded encoded;
    const int subsampling = planes.chroma == StillPlanes::Chroma::Half420 ? TJSAMP_420 : TJSAMP_422;
    const unsigned char *data[3] = {planes.data[0], planes.data[1], planes.data[2]};
    int strides[3] = {planes.stride[0], planes.stride[1], planes.stride[2]};
    std::vector<uchar> stretched;
    if (planes.studioRange) {
        // The camera's studio range, stretched to the full range of a JPEG file's samples.
        int widths[3], heights[3];
        size_t total = 0;
        for (int i = 0; i < 3; ++i) {
            widths[i] = tjPlaneWidth(i, planes.width, subsampling);
            heights[i] = tjPlaneHeight(i, planes.height, subsampling);
            total += static_cast<size_t>(widths[i]) * static_cast<size_t>(heights[i]);
        }
        stretched.resize(total);
        uchar *to = stretched.data();
        for (int i = 0; i < 3; ++i) {
            const SampleLevels &levels = i == 0 ? kFullLuma : kFullChroma;
            applySampleLevels(planes.data[i], planes.stride[i], to, widths[i], heights[i], levels);
            data[i] = to;
            strides[i] = widths[i];
            to += static_cast<size_t>(widths[i]) * static_cast<size_t>(heights[i]);
        }
    }
    if (encoder) {
        // Into the encoder's buffer, of the size the worst frame of this shape needs.
        const unsigned long capacity = tjBufSize(planes.width, planes.height, subsampling);
        if (!encoder->m_compressor)
            encoder->m_compressor = TurboJpeg::compressor();
        if (encoder->m_capacity < capacity) {
            encoder->m_buffer.reset(tjAlloc(static_cast<int>(capacity)));
            encoder->m_capacity = encoder->m_buffer ? capacity : 0;
        }
        if (!encoder->m_compressor || !encoder->m_buffer) {
            encoded.error = QString::fromLocal8Bit(tjGetErrorStr2(nullptr));
            return encoded;
        }
        unsigned char *jpeg = encoder->m_buffer.get();
        encoded.size = encoder->m_capacity;
        if (tjCompressFromYUVPlanes(encoder->m_compressor.get(), data, planes.width, strides,
                                    planes.height, subsampling, &jpeg, &encoded.size, quality,
                                    TJFLAG_NOREALLOC) != 0) {
            encoded.error = QString::fromLocal8Bit(tjGetErrorStr2(encoder->m_compressor.get()));
            return encoded;
        }
        encoded.bytes = jpeg;
        return encoded;
    }
    const TurboJpeg::Handle compressor = TurboJpeg::compressor();
    if (!compressor) {
        encoded.error = QString::fromLocal8Bit(tjGetErrorStr2(nullptr));
        return encoded;
    }
    unsigned char *jpeg = nullptr;
    const int status =
        tjCompressFromYUVPlanes(compressor.get(), data, planes.width, strides, planes.height,
                                subsampling, &jpeg, &encoded.size, quality, 0);
    return takeEncoded(std::move(encoded), compressor.get(), status, jpeg);
}

JpegWritten qualityFailure(int quality)
{
    return Failure<JpegFailure>{JpegFailure::BadQuality, 0,
                                QStringLiteral("JPEGの画質 %1 は使えません。").arg(quality)};
}

bool validQuality(int quality)
{
    return quality >= 1 && quality <= 100;
}

/// Writes the encoded file under `path`, a name nothing has yet, synced with its folder entry.
JpegWritten writeEncoded(const Encoded &encoded, const QString &path)
{
    if (!encoded.bytes)
        return Failure<JpegFailure>{JpegFailure::EncodeFailed, 0, encoded.error};
    // Never replacing a file, also one another program created a moment ago: the caller picks
    // the next name instead. The name appears only with the whole still under it: a cut-off
    // still would be taken for a saved one. And until the data and the new name are on the disk,
    // a power cut can take the still that the status line has already called saved.
    const Result<void, NewFileFailure> written = writeNewFile(path, encoded.bytes, encoded.size);
    if (written)
        return {};
    const Failure<NewFileFailure> &failure = written.failure();
    return Failure<JpegFailure>{failure.kind == NewFileFailure::Exists ? JpegFailure::Exists
                                                                       : JpegFailure::WriteFailed,
                                failure.error, failure.reason};
}

} // namespace

JpegWritten writeJpegFile(const QImage &image, const QString &path, int quality)
{
    if (image.isNull())
        return Failure<JpegFailure>{JpegFailure::NoImage, 0,
                                    QStringLiteral("クリップボードに画像がありません。")};
    if (!validQuality(quality))
        return qualityFailure(quality);
    // Encoded fully in memory first, so that an encoder failure never creates a file.
    return writeEncoded(encodeImage(image, quality), path);
}

JpegWritten writeJpegFile(const StillPlanes &planes, const QString &path, int quality,
                          JpegEncoder *encoder)
{
    if (!validQuality(quality))
        return qualityFailure(quality);
    return writeEncoded(encodePlanes(planes, quality, encoder), path);
}

namespace {

JpegEncoded bytesOf(const Encoded &encoded)
{
    if (!encoded.bytes)
        return Failure<JpegFailure>{JpegFailure::EncodeFailed, 0, encoded.error};
    return QByteArray(reinterpret_cast<const char *>(encoded.bytes), qsizetype(encoded.size));
}

} // namespace

JpegEncoded encodeJpeg(const QImage &image, int quality)
{
    if (image.isNull())
        return Failure<JpegFailure>{JpegFailure::NoImage, 0,
                                    QStringLiteral("クリップボードに画像がありません。")};
    if (!validQuality(quality))
        return Failure<JpegFailure>{qualityFailure(quality).failure()};
    return bytesOf(encodeImage(image, quality));
}

JpegEncoded encodeJpeg(const StillPlanes &planes, int quality, JpegEncoder *encoder)
{
    if (!validQuality(quality))
        return Failure<JpegFailure>{qualityFailure(quality).failure()};
    return bytesOf(encodePlanes(planes, quality, encoder));
}

StillPicture stillOnClipboard(const ClipPicture &held, std::optional<StillPlanes> planes)
{
    // The picture of the grab is not made for this: the planes are what it would be made from.
    StillPicture picture;
    if (planes && !held.isNull() && held.key() == planes->pictureKey &&
        held.size() == QSize(planes->width, planes->height))
        picture.planes = std::move(planes);
    else
        picture.image = held.image();
    return picture;
}

JpegEncoded encodeJpeg(const StillPicture &picture, int quality, JpegEncoder *encoder)
{
    return picture.planes ? encodeJpeg(*picture.planes, quality, encoder)
                          : encodeJpeg(picture.image, quality);
}

qint32 JpegWriter::CliptoJPEG(const QString &path, quint8 quality, qint32)
{
    m_lastError.clear();
    const StillPicture picture = stillOnClipboard(m_clipboard.picture(), m_planes);
    m_usedPlanes = picture.planes.has_value();
    const JpegWritten written = m_usedPlanes
                                    ? writeJpegFile(*picture.planes, path, quality, m_encoder)
                                    : writeJpegFile(picture.image, path, quality);
    if (written)
        return JpegResult::Ok;
    m_lastError = written.failure().reason;
    return qint32(written.failure().kind);
}
