#pragma once

#include "jpeg/StillPlanes.h"
#include "jpeg/TurboJpeg.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

class ClipPicture;
class Clipboard;

/// Why the JPEG writer stored no still; each is also CliptoJPEG's non-zero result.
enum class JpegFailure : qint32 {
    NoImage = 1,    // the clipboard holds no image
    BadQuality = 2, // quality outside 1 to 100
    EncodeFailed = 3,
    Exists = 4,      // a file of that name exists; it was left alone
    WriteFailed = 5, // the file could not be created or written; none is left
};

/// Results of CliptoJPEG: 0 is success, anything else a failure.
namespace JpegResult {
constexpr qint32 Ok = 0;
constexpr qint32 NoImage = qint32(JpegFailure::NoImage);
constexpr qint32 BadQuality = qint32(JpegFailure::BadQuality);
constexpr qint32 EncodeFailed = qint32(JpegFailure::EncodeFailed);
constexpr qint32 Exists = qint32(JpegFailure::Exists);
constexpr qint32 WriteFailed = qint32(JpegFailure::WriteFailed);
} // namespace JpegResult

using JpegWritten = Result<void, JpegFailure>;

/// Encodes `image` with TurboJPEG (4:2:0) at `quality` and writes it to `path`, which is taken
/// exclusively: an existing file is never replaced (Exists), and a failed write leaves no file.
/// The name appears only once the whole file is on the disk, so a kill during the write leaves
/// nothing under it, and the name in the folder is synced before Ok, so a power cut right after
/// it loses nothing; every still of a burst is synced the same way.
JpegWritten writeJpegFile(const QImage &image, const QString &path, int quality);

/// TurboJPEG's compressor and an output buffer of the size the largest JPEG of a frame can
/// take, kept from one still to the next as a stream encoder keeps them.
/// Its members are the writer's.
struct JpegEncoder {
    JpegEncoder() = default;
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    TurboJpeg::Handle m_compressor;
    TurboJpeg::Buffer m_buffer;
    unsigned long m_capacity = 0;
};

/// writeJpegFile for a frame's own Y'CbCr planes (4:2:0 planes give a 4:2:0 file, 4:2:2 ones a
/// 4:2:2 file), stretched to the file's full range where they are in studio range: the file
/// decodes to the RGB picture that the frame converts to.
JpegWritten writeJpegFile(const StillPlanes &planes, const QString &path, int quality,
                          JpegEncoder *encoder = nullptr);

/// A still's whole JPEG file in memory, or why it could not be made.
using JpegEncoded = Result<QByteArray, JpegFailure>;

/// The bytes writeJpegFile() would write for `image`, made without touching any file.
JpegEncoded encodeJpeg(const QImage &image, int quality);
/// The bytes writeJpegFile() would write for `planes`, made without touching any file.
JpegEncoded encodeJpeg(const StillPlanes &planes, int quality, JpegEncoder *encoder = nullptr);

/// What a still stores: the grab's own planes while they stand for the picture the clipboard
/// holds, otherwise that picture itself.
struct StillPicture {
    std::optional<StillPlanes> planes;
    QImage image; // null when the planes are stored
};

/// The still the clipboard holds, given the planes of the last grab. The planes stand only for
/// the picture of their own grab: once anything else is on the clipboard (a copy from the chart,
/// another program's image), that is what is stored.
StillPicture stillOnClipboard(const ClipPicture &held, std::optional<StillPlanes> planes);

/// The bytes of `picture`'s JPEG file: its planes' encoding when it has them, else its image's.
JpegEncoded encodeJpeg(const StillPicture &picture, int quality, JpegEncoder *encoder = nullptr);

/// The JPEG writer of the still capture: stores the clipboard's image as a JPEG file. Given the
/// planes of the grab that put that image there, it encodes them instead of the image's RGB.
class JpegWriter {
public:
    explicit JpegWriter(Clipboard &clipboard, std::optional<StillPlanes> planes = std::nullopt,
                        JpegEncoder *encoder = nullptr)
        : m_clipboard(clipboard), m_planes(std::move(planes)), m_encoder(encoder)
    {
    }

    /// The clipboard image to `path` at `quality`; `flags` is always 0.
    /// Returns JpegResult::Ok (0) on success, non-zero on any failure.
    qint32 CliptoJPEG(const QString &path, quint8 quality, qint32 flags);

    /// The reason of the last failure, in the platform's words.
    QString lastError() const { return m_lastError; }
    /// True when the last CliptoJPEG encoded the grab's planes, false when the image's RGB.
    bool usedPlanes() const { return m_usedPlanes; }

private:
    Clipboard &m_clipboard;
    std::optional<StillPlanes> m_planes;
    JpegEncoder *m_encoder;
    QString m_lastError;
    bool m_usedPlanes = false;
};
