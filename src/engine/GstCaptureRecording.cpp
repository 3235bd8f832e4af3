#include "engine/GstCaptureDevice_p.h"

#include "engine/AviFile.h"
#include "platform/Defaults.h"
#include "platform/Numbers.h"
#include "platform/RecordingFile.h"

#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>

#include <cstdlib>

namespace {

constexpr int kRecordStallMs = 5000; // a recording that gets no frame this long failed
constexpr int kFinishWaitMs = 10000; // from the last frame to the file being complete
constexpr int kProgressIntervalMs = 200;

using CaptureValues::parseRate;
using GstCaptureInternal::failed;
using GstCaptureInternal::kGrabWaitMs;

} // namespace

bool GstCaptureDevice::Private::record()
{
    if (recording.recordLoop)
        return failWith(QStringLiteral("録画中です"));
    // The camera runs in the mode that reaches the movie's rate while the movie is made ready and
    // made; stills and the preview have the mode of their size back afterwards.
    modePurpose = ModePurpose::Movie;
    const auto stillsAgain = qScopeGuard([this] {
        modePurpose = ModePurpose::Stills;
        applySize();
    });
    applySize();
    if (!present())
        return failWith(absentReason());
    const QString rateText = frameRate.value_or(QString::fromLatin1(Defaults::kFrameRateText));
    const QString timeText =
        captureTime.value_or(QString::fromLatin1(Defaults::kCaptureSecondsText));
    const auto rate = parseRate(rateText);
    if (!rate)
        return failWith(QStringLiteral("フレームレート「%1」は数値ではありません").arg(rateText));
    const auto seconds = Numbers::toDouble(timeText);
    if (!seconds.ok() || !(seconds.value > 0))
        return failWith(QStringLiteral("取込時間「%1」は数値ではありません").arg(timeText));
    const double frames = Numbers::roundHalfEven(double(rate->num) / rate->den * seconds.value);
    if (frames < 1)
        return failWith(
            QStringLiteral("%1 秒、毎秒 %2 コマでは 1 コマにもなりません").arg(timeText, rateText));

    recording.recordingReady = false;
    QString why;
    if (const Result<> made = RecordingFile::makeParentFolder(captureFile); !made)
        return failWith(made.failure().reason);
    // Opened once, here, with its checks; the recording is written through this descriptor, so
    // nothing put at the name after the checks is written to. The reason is in the system's
    // words, which a sink would not give.
    Result<RecordingFile::OpenFile> opened = RecordingFile::openCaptureFile(captureFile);
    recording.captureHandle = opened ? std::move(opened).value() : RecordingFile::OpenFile();
    if (!opened)
        return failWith(opened.failure().reason);
    if (!waitForFrame(appliedSize, kGrabWaitMs))
        return failWith(QStringLiteral("%1 x %2 の映像が届きません")
                            .arg(appliedSize.width())
                            .arg(appliedSize.height()));

    if (const Result<> attached = attachRecording(*rate, static_cast<qint64>(frames)); !attached) {
        detachNow();
        removeCaptureFile();
        return failWith(attached.failure().reason);
    }

    QEventLoop loop;
    recording.recordLoop = &loop;
    recording.outcome = Outcome::Running;
    recording.recordReason.clear();
    recording.recordedSize = appliedSize;
    recording.recordRate = *rate;
    recording.recordFrames = static_cast<qint64>(frames);
    recording.askedTime = timeText.trimmed();
    recording.progressText.clear();
    noteRate();
    recording.finisher.arm();
    QMetaObject::Connection onSignal = QObject::connect(
        &recording.finisher, &SignalFinisher::signalled, q, [this] { stopEarly(); });
    QTimer progress;
    progress.setInterval(kProgressIntervalMs);
    QObject::connect(&progress, &QTimer::timeout, q, [this] { watchRecording(); });
    progress.start();
    recording.stallClock.start();
    recording.lastCount = 0;
    showProgress();
    if (recording.outcome == Outcome::Running)
        loop.exec();
    progress.stop();
    QObject::disconnect(onSignal);
    recording.recordLoop = nullptr;

    const bool signalled = recording.finisher.receivedSignal() != 0;
    if (signalled) {
        // The file is as complete as the frames so far make it; now end as asked.
        recording.finisher.endWithSignal();
    }
    recording.finisher.disarm();

    bool ok = recording.outcome == Outcome::Finished;
    if (ok) {
        const Result<> verified = verifyRecording();
        ok = verified.ok();
        if (!ok)
            why = verified.failure().reason;
    } else
        why = recording.recordReason;
    if (ok) {
        showProgress(true);
        recording.recordingReady = true;
    } else {
        // A recording cut short by a shutdown is kept: it is finished and plays, and the
        // station, which handed the signal to its own close, ends with it on the disk.
        if (!signalled)
            removeCaptureFile();
        error = why;
    }
    // What waited for the recording to end: a size put meanwhile, a new source.
    if (sourceSwitchPending) {
        sourceSwitchPending = false;
        openSource();
    }
    applySize();
    return ok;
}

/// True when the movie stores the camera's own JPEG frames: a Motion JPEG mode at the
/// capture size, and the compression dialog's choice.
bool GstCaptureDevice::Private::recordsCameraFrames() const
{
    return passThrough && pipe && pipe->jpegTee && pipe->mode && pipe->mode->size == appliedSize;
}

Result<> GstCaptureDevice::Private::attachRecording(Fraction rate, qint64 frames)
{
    RecordingBranch::Options options;
    options.rateNum = rate.num;
    options.rateDen = rate.den;
    options.frames = frames;
    options.cameraFrames = recordsCameraFrames();
    options.quality = quality;
    options.fd = recording.captureHandle.fd();
    const quint64 gen = pipe->tap->generation;
    auto r = std::make_unique<RecordingBranch>(gen, options, [this, gen] {
        QMetaObject::invokeMethod(
            q, [this, gen] { recordingReachedFile(gen); }, Qt::QueuedConnection);
    });
    {
        // Set before the branch joins the pipeline, so that its errors are known as its own.
        std::lock_guard lock(recording.branchMutex);
        recording.rec = std::move(r);
    }
    return recording.rec->attach(pipe->pipeline.get(),
                                 options.cameraFrames ? pipe->jpegTee.get() : pipe->tee.get());
}

/// Takes the recording branch out of the running pipeline at once.
void GstCaptureDevice::Private::detachNow()
{
    if (!recording.rec || !pipe)
        return;
    recording.rec->detach(pipe->pipeline.get());
    std::lock_guard lock(recording.branchMutex);
    recording.rec.reset();
}

void GstCaptureDevice::Private::endRecording(Outcome result, const QString &reason)
{
    if (recording.outcome != Outcome::Running)
        return;
    recording.outcome = result;
    recording.recordReason = reason;
    if (recording.recordLoop)
        recording.recordLoop->quit();
}

// Runs on the user-interface thread once end of stream has reached the file.
void GstCaptureDevice::Private::recordingReachedFile(quint64 gen)
{
    if (!recording.rec || recording.rec->generation != gen)
        return;
    detachNow(); // the sink has written everything before the end of stream; it stops
    endRecording(Outcome::Finished);
}

void GstCaptureDevice::Private::recordingError(quint64 gen, const QString &reason)
{
    if (!recording.rec || recording.rec->generation != gen)
        return;
    detachNow();
    endRecording(Outcome::Failed, QStringLiteral("録画に失敗しました: %1").arg(reason));
}

void GstCaptureDevice::Private::stopEarly()
{
    if (!recording.rec)
        return;
    // End of stream goes out with the next frame; the file is then complete.
    recording.rec->stopEarly();
}

void GstCaptureDevice::Private::watchRecording()
{
    if (!recording.rec)
        return;
    const qint64 count = recording.rec->count.load();
    if (count != recording.lastCount) {
        recording.lastCount = count;
        recording.stallClock.start();
    }
    noteRate();
    const int allowed = recording.rec->eosSent ? kFinishWaitMs : kRecordStallMs;
    if (recording.stallClock.elapsed() > allowed) {
        const QString reason = recording.rec->eosSent
                                   ? QStringLiteral("録画ファイルが完成しませんでした")
                                   : QStringLiteral("%2 コマ中 %1 コマで録画の映像が途絶えました")
                                         .arg(count)
                                         .arg(recording.recordFrames);
        detachNow();
        endRecording(Outcome::Failed, reason);
        return;
    }
    showProgress();
}

void GstCaptureDevice::Private::showProgress(bool done)
{
    const qint64 count = recording.rec ? recording.rec->count.load() : 0;
    const QString doneText =
        done ? recording.askedTime
             : QString::number(qint64(count * recording.recordRate.den / recording.recordRate.num));
    QString text = QStringLiteral("動画取込中 %1 / %2 秒").arg(doneText, recording.askedTime);
    if (!recording.rateNote.isEmpty())
        text += QStringLiteral("　") + recording.rateNote;
    if (text != recording.progressText) {
        recording.progressText = text;
        emit q->statusMessage(text);
    }
}

/// The movie keeps the rate asked; a camera that gives fewer frames has them repeated, which the
/// user is told. Before a second of the movie's frames the camera's mode says its rate; after it,
/// the frames' own times do (a camera may give less than its mode in poor light).
void GstCaptureDevice::Private::noteRate()
{
    const double asked = double(recording.recordRate.num) / recording.recordRate.den;
    std::optional<double> given = recording.rec ? recording.rec->sourceFps() : std::nullopt;
    if (!given && pipe) {
        if (pipe->mode && pipe->mode->fps() > 0)
            given = pipe->mode->fps();
        else if (source == GstCaptureInternal::kTestSource)
            given = GstCaptureInternal::kTestPatternFps;
    }
    recording.rateNote = CameraMessages::rateShortfallText(given, asked);
}

Result<> GstCaptureDevice::Private::verifyRecording()
{
    const AviInfo info = readAviFile(recording.captureHandle.fd(), false);
    if (!info.ok()) {
        return failed(QStringLiteral("録画が AVI として読めません: %1").arg(info.error));
    }
    const qint64 frames = info.indexedFrames();
    if (frames != recording.recordFrames) {
        return failed(QStringLiteral("録画のコマ数が %1 で、%2 ではありません")
                          .arg(frames)
                          .arg(recording.recordFrames));
    }
    if (qint64(info.rate) * recording.recordRate.den !=
            qint64(info.scale) * recording.recordRate.num ||
        info.bitmapWidth != recording.recordedSize.width() ||
        std::abs(info.bitmapHeight) != recording.recordedSize.height()) {
        return failed(QStringLiteral("録画のヘッダーが指定と合いません"));
    }
    return {};
}

void GstCaptureDevice::Private::removeCaptureFile()
{
    recording.captureHandle.close();
    // Only a file of our own making goes; the capture file may name a device.
    if (RecordingFile::isRegularFile(captureFile))
        QFile::remove(captureFile);
}

bool GstCaptureDevice::Private::save(const QString &target)
{
    if (target.isEmpty())
        return failWith(QStringLiteral("保存先が指定されていません"));
    if (recording.recordLoop)
        return failWith(QStringLiteral("録画中です"));
    if (!recording.recordingReady)
        return failWith(QStringLiteral("保存できる録画がありません"));
    const Result<void, RecordingFile::MoveFailure> moved =
        RecordingFile::moveWithoutReplacing(captureFile, target, recording.captureHandle.fd());
    recording.saveFoundNameTaken =
        !moved && moved.failure().kind == RecordingFile::MoveFailure::NameTaken;
    if (!moved)
        return failWith(moved.failure().reason);
    recording.recordingReady = false;
    recording.captureHandle.close();
    return true;
}
