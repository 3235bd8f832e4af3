#include "capture/JpegWriter.h"

#include "platform/Clipboard.h"

#include <QFile>

#include <turbojpeg.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

struct TjHandleDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

struct TjBufferDeleter {
    void operator()(unsigned char *buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferDeleter>;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

/// The TurboJPEG pixel format that reads this image's memory as it is, or -1.
int pixelFormatOf(QImage::Format format)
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

bool writeAll(int fd, const unsigned char *data, unsigned long size, int *failure)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *failure = errno;
            return false;
        }
        data += written;
        size -= static_cast<unsigned long>(written);
    }
    return true;
}

// A folder's entries are synced through the folder itself; some file systems cannot sync
// a folder and say so, which leaves nothing more to do.
bool syncFolderOf(const QByteArray &nativePath, int *failure)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : nativePath.left(slash);
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *failure = errno;
        return false;
    }
    bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    if (!ok)
        *failure = errno;
    ::close(fd);
    return ok;
}

bool syncData(int fd, int *failure)
{
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EINVAL || errno == ENOTSUP)
            return true; // a file system without durable storage to sync to
        *failure = errno;
        return false;
    }
    return true;
}

} // namespace

qint32 writeJpegFile(const QImage &image, const QString &path, int quality, QString *error)
{
    if (image.isNull()) {
        setError(error, QStringLiteral("クリップボードに画像がありません。"));
        return JpegResult::NoImage;
    }
    if (quality < 1 || quality > 100) {
        setError(error, QStringLiteral("JPEGの画質 %1 は使えません。").arg(quality));
        return JpegResult::BadQuality;
    }

    QImage source = image;
    int pixelFormat = pixelFormatOf(source.format());
    if (pixelFormat < 0) {
        // Premultiplied, paletted, grey and deep formats go through one conversion.
        source = source.convertToFormat(QImage::Format_RGB888);
        pixelFormat = TJPF_RGB;
    }

    // Encode fully in memory first, so that an encoder failure never creates a file.
    TjHandle compressor(tjInitCompress());
    if (!compressor) {
        setError(error, QString::fromLocal8Bit(tjGetErrorStr2(nullptr)));
        return JpegResult::EncodeFailed;
    }
    unsigned char *jpeg = nullptr;
    unsigned long jpegSize = 0;
    const int status = tjCompress2(compressor.get(), source.constBits(), source.width(),
                                   static_cast<int>(source.bytesPerLine()), source.height(),
                                   pixelFormat, &jpeg, &jpegSize, TJSAMP_420, quality, 0);
    TjBuffer jpegOwner(jpeg);
    if (status != 0) {
        setError(error, QString::fromLocal8Bit(tjGetErrorStr2(compressor.get())));
        return JpegResult::EncodeFailed;
    }

    // O_EXCL: a file that exists, also one another program created a moment ago, is never
    // replaced; the caller picks the next name instead.
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int failure = errno;
        setError(error, systemError(failure));
        return failure == EEXIST ? JpegResult::Exists : JpegResult::WriteFailed;
    }
    int failure = 0;
    bool ok = writeAll(fd, jpeg, jpegSize, &failure);
    // Until the data and the new name are on the disk, a power cut can take the still that
    // the status line has already called saved.
    if (ok)
        ok = syncData(fd, &failure) && syncFolderOf(nativePath, &failure);
    if (::close(fd) != 0 && ok) {
        failure = errno;
        ok = false;
    }
    if (!ok) {
        // The file is ours (created exclusively above): a cut-off JPEG is worse than none.
        ::unlink(nativePath.constData());
        setError(error, systemError(failure));
        return JpegResult::WriteFailed;
    }
    return JpegResult::Ok;
}

qint32 JpegWriter::CliptoJPEG(const QString &path, quint8 quality, qint32)
{
    m_lastError.clear();
    return writeJpegFile(m_clipboard.image(), path, quality, &m_lastError);
}
