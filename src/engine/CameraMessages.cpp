/*
 * Turns a failing or slow camera into text for the user. A failure takes two steps: faultOfError()
 * reduces a GStreamer error to a Fault, and faultText() words that Fault around the camera's name.
 * rateShortfallText() stands apart from them and compares two frame rates. Nothing here keeps
 * state, so each result depends on the arguments alone.
 */
#include "engine/CameraMessages.h"

#include <gst/gst.h>

#include <cmath>

namespace CameraMessages {

Fault faultOfError(quint32 domain, int code, const QString &debug)
{
    // Every branch of this switch returns, so the "not-negotiated" search further down is reached
    // only by errors of other domains.
    if (domain == GST_RESOURCE_ERROR) {
        switch (code) {
        case GST_RESOURCE_ERROR_BUSY:
            return Fault::Busy;
        case GST_RESOURCE_ERROR_NOT_FOUND:
            return Fault::Unplugged;
        case GST_RESOURCE_ERROR_SETTINGS:
            return Fault::FormatRefused;
        case GST_RESOURCE_ERROR_READ:
            // The driver's own word for a device that went away; any other read error is a
            // camera that stopped sending.
            return debug.contains(QLatin1String("No such device")) ? Fault::Unplugged
                                                                   : Fault::NotAnswering;
        default:
            return Fault::Other;
        }
    }
    if ((domain == GST_CORE_ERROR && code == GST_CORE_ERROR_NEGOTIATION) ||
        (domain == GST_STREAM_ERROR &&
         (code == GST_STREAM_ERROR_FORMAT || code == GST_STREAM_ERROR_WRONG_TYPE)) ||
        debug.contains(QLatin1String("not-negotiated")))
        return Fault::FormatRefused;
    return Fault::Other;
}

QString faultText(Fault fault, const QString &camera, const QString &systemText)
{
    QString text;
    switch (fault) {
    case Fault::Busy:
        text = QStringLiteral("%1 は他のプログラムが使用中です。そのプログラムがカメラを放すと、"
                              "この装置が開きます。")
                   .arg(camera);
        break;
    case Fault::Unplugged:
        text = QStringLiteral("%1 が外されました。つなぎ直すと、この装置が開きます。").arg(camera);
        break;
    case Fault::NotAnswering:
        text = QStringLiteral("%1 から映像が届きません。").arg(camera);
        break;
    case Fault::FormatRefused:
        text = QStringLiteral("%1 が求めた映像の形式を受け付けません。").arg(camera);
        break;
    case Fault::Other:
        text = QStringLiteral("%1 が止まりました。").arg(camera);
        break;
    }
    // The system's text goes into a template of its own: chained onto the first one, it would also
    // replace a "%1" within the camera's name.
    if (!systemText.isEmpty())
        text += QStringLiteral("（%1）").arg(systemText);
    return text;
}

QString rateShortfallText(std::optional<double> cameraFps, double askedFps)
{
    // With 30 asked, 28.5 and above count as keeping up. The form !(x > 0) turns away NaN along
    // with zero and negative rates.
    if (!cameraFps || !(*cameraFps > 0) || *cameraFps >= askedFps * 0.95)
        return {};
    const auto shown = [](double fps) {
        // Rounded to a tenth, and 'g' drops a trailing zero: 14.98 shows as 15, 12.53 as 12.5.
        return QString::number(std::round(fps * 10) / 10, 'g', 5);
    };
    return QStringLiteral("カメラからは毎秒 %1 コマしか届きません（毎秒 %2 コマに足りない分は"
                          "同じコマを繰り返します）")
        .arg(shown(*cameraFps), shown(askedFps));
}

} // namespace CameraMessages
