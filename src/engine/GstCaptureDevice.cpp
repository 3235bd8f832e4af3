#include "engine/GstCaptureDevice.h"
#include "engine/GstCaptureDevice_p.h"

#include "engine/CaptureValues.h"
#include "engine/FrameConversion.h"
#include "engine/RecordingBranch.h"
#include "engine/WindowPreview.h"
#include "jpeg/JpegDecoding.h"
#include "platform/BuildPaths.h"
#include "platform/Clipboard.h"

#include <mutex>
#include <optional>

namespace {

using CaptureValues::parseSide;
using GstCaptureInternal::kDefaultSize;
using GstCaptureInternal::kGrabWaitMs;
using GstCaptureInternal::kTestCameraSource;
using GstCaptureInternal::kTestSource;

} // namespace

bool GstCaptureDevice::Private::grab()
{
    // Planes of an earlier frame must never stand for this grab's picture.
    grabbedPlanes.reset();
    applySize();
    if (!present())
        return failWith(absentReason());
    if (!waitForFrame(appliedSize, kGrabWaitMs))
        return failWith(QStringLiteral("%1 x %2 の映像が届きません")
                            .arg(appliedSize.width())
                            .arg(appliedSize.height()));
    FrameStore::Full full = frames.newest();
    const GstBufferPtr newest = std::move(full.buffer);
    const GstVideoInfo info = full.info;
    const bool jpeg = full.jpeg;
    // A picture of its own: the clipboard holds on to no buffer of the pipeline.
    ClipPicture picture;
    std::optional<StillPlanes> planes;
    if (jpeg) {
        MappedBuffer map(newest.get(), GST_MAP_READ);
        if (map)
            picture = ClipPicture(JpegDecoding::decodeJpeg(map.data(), map.size()));
    } else {
        FrameConversion::RgbConverter::Grabbed grabbed = grabConverter.grab(newest.get(), info);
        picture = std::move(grabbed.picture);
        planes = std::move(grabbed.planes);
    }
    if (picture.isNull())
        return failWith(QStringLiteral("映像をクリップボード用に変換できません"));
    clipboard.setPicture(picture);
    grabbedPlanes = std::move(planes);
    return true;
}

bool GstCaptureDevice::Private::failWith(const QString &reason)
{
    error = reason;
    return false;
}

/// A choice that capture.ini cannot keep still holds for this run; the reason is reported.
void GstCaptureDevice::Private::keptOrReported(bool kept)
{
    if (kept)
        return;
    error = QStringLiteral("%1 に書き込めません").arg(config.path());
    qWarning("%s", qPrintable(error));
}

GstCaptureDevice::GstCaptureDevice(const BuildPaths &paths, Clipboard &clipboard, QObject *parent)
    : CaptureDevice(parent), d(std::make_unique<Private>(this, paths, clipboard))
{
}

GstCaptureDevice::~GstCaptureDevice() = default;

GstCaptureDevice::Private &GstCaptureDevice::engine()
{
    d->adoptAhead();
    return *d;
}

void GstCaptureDevice::prepareAhead()
{
    d->prepareAhead();
}

void GstCaptureDevice::openAhead(const QString &width, const QString &height,
                                 std::function<void()> first)
{
    // The sides as setCaptureWidth() and setCaptureHeight() take them: one that is not a size
    // keeps the default.
    QSize captureSize = kDefaultSize;
    if (const auto side = parseSide(width))
        captureSize.setWidth(*side);
    if (const auto side = parseSide(height))
        captureSize.setHeight(*side);
    d->openAhead(captureSize, std::move(first));
}

void GstCaptureDevice::setCaptureFile(const QString &path)
{
    engine().captureFile = BuildPaths::expandHome(path);
}

void GstCaptureDevice::setFrameRate(const QString &rate)
{
    engine().frameRate = rate;
}

void GstCaptureDevice::setCaptureTime(const QString &seconds)
{
    engine().captureTime = seconds;
}

void GstCaptureDevice::setCaptureWidth(const QString &pixels)
{
    engine().putSide(true, pixels);
}

void GstCaptureDevice::setCaptureHeight(const QString &pixels)
{
    engine().putSide(false, pixels);
}

// The sides are at most CaptureValues::kMaxSide, which a 16-bit integer holds.
qint16 GstCaptureDevice::captureWidth()
{
    return qint16(engine().size.width());
}

qint16 GstCaptureDevice::captureHeight()
{
    return qint16(engine().size.height());
}

bool GstCaptureDevice::formatAvailable()
{
    d->ensureOpened(); // takes over an opening ahead first
    return d->present();
}

bool GstCaptureDevice::sourceAvailable()
{
    d->ensureOpened(); // takes over an opening ahead first
    return d->present();
}

bool GstCaptureDevice::grabFrame()
{
    d->error.clear();
    d->ensureOpened();
    return d->grab();
}

bool GstCaptureDevice::record()
{
    d->error.clear();
    d->ensureOpened();
    return d->record();
}

bool GstCaptureDevice::saveRecording(const QString &target)
{
    d->error.clear();
    d->recording.saveFoundNameTaken = false;
    d->ensureOpened();
    return d->save(target);
}

void GstCaptureDevice::formatDialog()
{
    d->error.clear();
    d->ensureOpened();
    d->formatDialog();
}

void GstCaptureDevice::sourceDialog()
{
    d->error.clear();
    d->ensureOpened();
    d->sourceDialog();
}

void GstCaptureDevice::compressionDialog()
{
    d->error.clear();
    d->ensureOpened();
    d->compressionDialog();
}

QString GstCaptureDevice::lastError() const
{
    return d->error;
}

bool GstCaptureDevice::lastSaveFoundNameTaken() const
{
    return d->recording.saveFoundNameTaken;
}

void GstCaptureDevice::putWidth(float pixels)
{
    Private &e = engine();
    e.previewWidth = pixels;
    e.applyPreviewSize();
}

void GstCaptureDevice::putHeight(float pixels)
{
    Private &e = engine();
    e.previewHeight = pixels;
    e.applyPreviewSize();
}

std::optional<StillPlanes> GstCaptureDevice::takeGrabbedPlanes()
{
    std::optional<StillPlanes> planes = std::move(d->grabbedPlanes);
    d->grabbedPlanes.reset();
    return planes;
}

QImage GstCaptureDevice::previewFrame() const
{
    return d->frames.preview();
}

void GstCaptureDevice::setDialogParent(QWidget *parent)
{
    d->dialogParent = parent;
}

void GstCaptureDevice::setPreviewWindow(quintptr window)
{
    d->windowPreview.setWindow(window);
    // The newest frame may have been drawn into the window just before it went: the control
    // paints it from now on.
    if (window == 0) {
        emit previewFrameChanged();
        return;
    }
    // A camera opened ahead has its first frame before the window is shown: it goes into the
    // window now, not with the camera's next frame up to a frame's time later, nor after Qt has
    // painted the whole window around it.
    for (int tries = 0; tries < 2; ++tries) {
        QImage held = previewFrame();
        if (held.isNull() || !d->windowPreview.drawAndWait(held))
            return;
        // A newer frame drawn meanwhile by the streaming thread must not be covered by this one.
        if (previewFrame().cacheKey() == held.cacheKey())
            return;
    }
}

bool GstCaptureDevice::previewDrawnInWindow() const
{
    return d->windowPreview.drawing();
}
