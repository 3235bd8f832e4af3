/*
 * Each getter and setter opens the ini file through a QSettings object of its own, so the path is
 * the only state here. The setters store what they are given unchecked; quality() and
 * passThrough() fall back to a default on text they do not accept.
 */
#include "capture/CaptureConfig.h"

#include <QSettings>

namespace {
const QString kSource = QStringLiteral("capture/source");
const QString kQuality = QStringLiteral("capture/quality");
const QString kCompression = QStringLiteral("capture/compression");
const QString kCameraFrames = QStringLiteral("camera");
const QString kReencode = QStringLiteral("jpeg");

bool written(QSettings &settings)
{
    // QSettings delays its writes, so without the sync the status would not yet show a failed one.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
} // namespace

CaptureConfig::CaptureConfig(const QString &programFolder)
    : m_path(programFolder + QStringLiteral("/capture.ini"))
{
}

QString CaptureConfig::source() const
{
    return QSettings(m_path, QSettings::IniFormat).value(kSource).toString().trimmed();
}

bool CaptureConfig::setSource(const QString &source)
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(kSource, source);
    return written(settings);
}

int CaptureConfig::quality() const
{
    bool ok = false;
    const int q = QSettings(m_path, QSettings::IniFormat).value(kQuality).toString().toInt(&ok);
    // A missing key, "abc", 0 and 101 all give 85; 1 and 100 are kept.
    return ok && q >= 1 && q <= 100 ? q : kDefaultQuality;
}

bool CaptureConfig::setQuality(int quality)
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(kQuality, quality);
    return written(settings);
}

bool CaptureConfig::passThrough() const
{
    const QString value =
        QSettings(m_path, QSettings::IniFormat).value(kCompression).toString().trimmed();
    // Only the exact text "jpeg" turns pass-through off; a missing key or "JPEG" leaves it on.
    return value != kReencode;
}

bool CaptureConfig::setPassThrough(bool cameraFrames)
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(kCompression, cameraFrames ? kCameraFrames : kReencode);
    return written(settings);
}
