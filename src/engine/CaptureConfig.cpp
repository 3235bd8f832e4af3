#include "engine/CaptureConfig.h"

#include "platform/FileCommit.h"
#include "platform/RegularFile.h"
#include "platform/TextCodec.h"
#include "profile/IniDocument.h"

#include <optional>

namespace {
const QString kSection = QStringLiteral("capture");
const QString kSource = QStringLiteral("source");
const QString kQuality = QStringLiteral("quality");
const QString kCompression = QStringLiteral("compression");
const QString kCameraFrames = QStringLiteral("camera");
const QString kReencode = QStringLiteral("jpeg");

// A few lines; a file far larger is none of ours and is not read.
constexpr qint64 kMaxBytes = 64 * 1024;

std::unique_ptr<TextCodec> utf8()
{
    return TextCodec::forName(QStringLiteral("UTF-8"));
}
} // namespace

CaptureConfig::CaptureConfig(const QString &programFolder)
    : m_path(programFolder + QStringLiteral("/capture.ini")), m_codec(utf8())
{
}

CaptureConfig::~CaptureConfig() = default;

std::optional<QByteArray> CaptureConfig::contents() const
{
    // Read as the profile is: never blocked by a FIFO or a device, only a regular file, only
    // a bounded size, and no link another user put there.
    const Result<WholeFile, ReadFailure> file = readWholeFile(m_path, kMaxBytes);
    if (file)
        return file->bytes;
    switch (file.failure().kind) {
    case ReadFailure::Missing:
        return QByteArray();
    case ReadFailure::NotRegular:
        qWarning("%s: not a regular file; its choices are not used", qPrintable(m_path));
        break;
    case ReadFailure::TooLarge:
        qWarning("%s: over %lld bytes; its choices are not used", qPrintable(m_path), kMaxBytes);
        break;
    case ReadFailure::Failed:
        qWarning("%s: %s; its choices are not used", qPrintable(m_path),
                 qPrintable(file.failure().reason));
        break;
    }
    return std::nullopt;
}

QString CaptureConfig::value(const QString &key) const
{
    const std::optional<QByteArray> bytes = contents();
    if (!bytes)
        return QString();
    const std::optional<QByteArray> stored = IniDocument(*bytes, *m_codec).value(kSection, key);
    if (!stored)
        return QString();
    QString text = m_codec->decode(*stored).trimmed();
    // A value the settings writer once quoted (one with a comma or a semicolon) reads unquoted.
    if (text.size() > 1 && text.front() == QLatin1Char('"') && text.back() == QLatin1Char('"'))
        text = text.mid(1, text.size() - 2);
    return text;
}

bool CaptureConfig::setValue(const QString &key, const QString &value)
{
    const std::optional<QByteArray> bytes = contents();
    // A file that could not be read is not replaced by one holding only this key.
    if (!bytes)
        return false;
    IniDocument document(*bytes, *m_codec);
    document.setValue(kSection, key, m_codec->encode(value));
    return commitFile(m_path, document.toBytes()).ok();
}

QString CaptureConfig::source() const
{
    return value(kSource);
}

bool CaptureConfig::setSource(const QString &source)
{
    return setValue(kSource, source);
}

int CaptureConfig::quality() const
{
    bool ok = false;
    const int q = value(kQuality).toInt(&ok);
    return ok && q >= 1 && q <= 100 ? q : kDefaultQuality;
}

bool CaptureConfig::setQuality(int quality)
{
    return setValue(kQuality, QString::number(quality));
}

bool CaptureConfig::passThrough() const
{
    return value(kCompression) != kReencode;
}

bool CaptureConfig::setPassThrough(bool cameraFrames)
{
    return setValue(kCompression, cameraFrames ? kCameraFrames : kReencode);
}
