#include "capture/CaptureConfig.h"

#include <QSettings>

namespace {
const QString kSource = QStringLiteral("capture/source");
const QString kQuality = QStringLiteral("capture/quality");
const QString kWidth = QStringLiteral("capture/width");
const QString kHeight = QStringLiteral("capture/height");

bool written(QSettings &settings)
{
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
    return ok && q >= 1 && q <= 100 ? q : kDefaultQuality;
}

bool CaptureConfig::setQuality(int quality)
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(kQuality, quality);
    return written(settings);
}

QSize CaptureConfig::size() const
{
    QSettings settings(m_path, QSettings::IniFormat);
    bool okW = false;
    bool okH = false;
    const int w = settings.value(kWidth).toString().toInt(&okW);
    const int h = settings.value(kHeight).toString().toInt(&okH);
    return okW && okH && w > 0 && h > 0 ? QSize(w, h) : QSize();
}

bool CaptureConfig::setSize(QSize size)
{
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(kWidth, size.width());
    settings.setValue(kHeight, size.height());
    return written(settings);
}
