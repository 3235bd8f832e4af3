/*
 * Translates between the configured source text, the cameras found and the lists the dialogs show.
 * A camera source is the prefix followed by a device path, and cameraPath() is the test for it
 * that resolve(), sourceEntries() and formatEntries() share. No state is kept: the caller hands in
 * the cameras and their modes.
 */
#include "engine/CaptureSources.h"

#include "engine/SimulatedCamera.h"

#include <algorithm>

namespace CaptureSources {

QString cameraPath(const QString &source)
{
    return source.startsWith(kCameraPrefix) ? source.mid(kCameraPrefix.size()) : QString();
}

QString resolve(const QString &configured, const std::function<QList<CameraInfo>()> &cameras)
{
    if (configured == kTestPattern || configured == kNone || configured == kTestCamera)
        return configured;
    // A named camera is kept without looking whether it is connected. The bare prefix has an empty
    // path and falls through to the warning.
    if (!cameraPath(configured).isEmpty())
        return configured;
    if (configured.isEmpty()) {
        // The search for cameras runs only when nothing is configured; an empty function counts as
        // finding none.
        const QList<CameraInfo> found = cameras ? cameras() : QList<CameraInfo>();
        return found.isEmpty() ? kNone : kCameraPrefix + found.first().path;
    }
    qWarning("capture.ini: unknown source \"%s\"; no source is used", qPrintable(configured));
    return kNone;
}

QString pathOfCamera(const QList<CameraInfo> &cameras, const QString &name, const QString &busInfo)
{
    // Without this, two empty values would match a camera that reports neither.
    if (name.isEmpty() && busInfo.isEmpty())
        return {};
    for (const CameraInfo &camera : cameras) {
        if (camera.name == name && camera.busInfo == busInfo)
            return camera.path;
    }
    return {};
}

QList<CaptureDialogs::SourceEntry> sourceEntries(const QList<CameraInfo> &cameras,
                                                 const QString &current)
{
    QList<CaptureDialogs::SourceEntry> entries;
    for (const CameraInfo &camera : cameras)
        entries.append({kCameraPrefix + camera.path,
                        QStringLiteral("%1（%2）").arg(camera.name, camera.path)});
    // Only the path is known of a camera that is not in the list, so the label shows it in place
    // of a name.
    if (!cameraPath(current).isEmpty() &&
        std::none_of(entries.cbegin(), entries.cend(),
                     [&](const auto &e) { return e.id == current; }))
        entries.append({current, QStringLiteral("%1（未接続）").arg(cameraPath(current))});
    entries.append({kTestCamera, SimulatedCamera::name()});
    entries.append({kTestPattern, QStringLiteral("テストパターン")});
    entries.append({kNone, QStringLiteral("なし")});
    return entries;
}

QList<CameraMode> testPatternModes()
{
    QList<CameraMode> modes;
    for (const QSize size : CameraDirectory::commonSizes())
        modes << CameraMode{CameraMode::Kind::Raw, QStringLiteral("I420"), size, 30, 1};
    return modes;
}

QList<CaptureDialogs::FormatEntry> formatEntries(const QString &source,
                                                 const QList<CameraMode> &modes)
{
    QList<CaptureDialogs::FormatEntry> entries;
    if (source == kNone)
        return entries;
    for (const CameraMode &mode :
         bestModePerSize(source == kTestPattern ? testPatternModes() : modes))
        entries.append({mode.size, modeLabel(mode)});
    // Only a source with a device path gets this fallback, and its labels carry the size alone, as
    // no rate or format is known. The simulated camera without modes keeps an empty list.
    if (entries.isEmpty() && !cameraPath(source).isEmpty()) {
        for (const QSize size : CameraDirectory::commonSizes())
            entries.append({size, QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())});
    }
    return entries;
}

} // namespace CaptureSources
