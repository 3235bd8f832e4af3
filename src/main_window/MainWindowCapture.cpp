// The captures of the main window: the still button, the movie/burst button, the capture
// shortcuts of the main and clip windows, picture_take, rensya_take, movie_take and the shutter
// sound. The steps themselves live in capture/; here they become messages, captions and the
// status line.

#include "main_window/Tavrelo_main.h"

#include "capture/CaptureShortcuts.h"
#include "capture/CaptureSteps.h"
#include "capture/StillNaming.h"
#include "capture/VideoCap.h"
#include "engine/CaptureDevice.h"
#include "jpeg/JpegWriter.h"
#include "platform/Clipboard.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"
#include "platform/MultimediaControl.h"
#include "platform/Numbers.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

quint8 jpegQuality(const QString &setting)
{
    // Start-up leaves one of 100, 80, 60, 40, 20 here, or a stored quality from 110 up to 130
    // that no list item stands for, which JPEG writers take as their highest, 100. Anything else
    // becomes 0, which the writer refuses, so a bad setting shows as a still that was not saved.
    const Numbers::Converted<qint16> quality = Numbers::toInt16(setting);
    if (!quality.ok() || quality.value < 0 || quality.value > 255)
        return 0;
    return static_cast<quint8>(std::min<qint16>(quality.value, 100));
}

CaptureSteps::Dispatch dispatchOf(VideoCap *control)
{
    return {[control](int id) { return control->get(id); },
            [control](int id, const QVariantList &args) { return control->invoke(id, args); },
            [control] { return control->device().lastError(); },
            [control] { return control->device().takeGrabbedPlanes(); },
            [control] { return control->device().lastSaveFoundNameTaken(); }};
}

// A still not told within this time is late: the status line says that saving waits.
constexpr std::chrono::milliseconds kSaveLate{1000};

const QString kNoDevice = QStringLiteral("ビデオ取込装置の接続を確認下さい");
const QString kStop = QStringLiteral("（停止）");

} // namespace

void Tavrelo_main::wireCaptureCommands()
{
    connect(Command7, &QPushButton::clicked, this, &Tavrelo_main::picture_take);
    connect(Command1, &QPushButton::clicked, this, &Tavrelo_main::Command1_Click);

    auto *preview = new CaptureShortcuts::KeyPreview(
        [this](const QWidget *window) {
            return window == this || (m_clipForm && window == m_clipForm.data());
        },
        [this](int keyCode, int shift) { Form_KeyDown(keyCode, shift); }, this);
    preview->install();

    m_stillWriter = std::make_unique<StillWriter>(this);
    m_saveWaitTimer = new QTimer(this);
    m_saveWaitTimer->setInterval(250);
    connect(m_saveWaitTimer, &QTimer::timeout, this, &Tavrelo_main::showSaveWait);
}

void Tavrelo_main::Form_KeyDown(int KeyCode, int Shift)
{
    using CaptureShortcuts::Action;
    switch (CaptureShortcuts::actionFor(KeyCode, Shift)) {
    case Action::TakeStill:
        picture_take();
        break;
    case Action::StartStop:
        Command1_Click();
        break;
    case Action::Stop:
        // In every state; with no burst running the request waits for the next burst.
        rensya_stop = 1;
        break;
    case Action::None:
        break;
    }
}

void Tavrelo_main::Command1_Click()
{
    m_capture.startStop([this] { movie_take(); }, [this] { rensya_take(); });
}

bool Tavrelo_main::checkDevice()
{
    if (CaptureSteps::deviceAnswers(dispatchOf(VideoCap1)))
        return true;
    m_platform.messages.show(kNoDevice);
    return false;
}

// The closing steps of a burst or a movie end on the caption of the mode in force, as the burst
// mode box's own rule does: a box ticked or cleared during a capture keeps the button, the box
// and the mode in agreement, so that the next command does what the box shows.
void Tavrelo_main::showModeCaption()
{
    Command1->setText(m_capture.mode() == 1 ? QStringLiteral("連写取込")
                                            : QStringLiteral("動画取込"));
}

void Tavrelo_main::picture_take()
{
    using CaptureSteps::StillOutcome;
    MessageBoxes &messages = m_platform.messages;
    const CaptureSteps::Dispatch control = dispatchOf(VideoCap1);
    if (!CaptureSteps::deviceAnswers(control)) {
        messages.show(kNoDevice);
        return;
    }
    // The grab comes before the folder test: the frame is on the clipboard, for pasting into the
    // chart, also when the folder is missing. A grab that found no frame leaves whatever the
    // clipboard held before, which must never be filed as this patient's still.
    if (!control.invoke(DispatchId::GrabFrame, {}).toBool()) {
        messages.show(
            QStringLiteral(
                "ビデオ取込装置から画像を取り込めませんでした。保存しませんでした。\n（") +
            control.lastError() + QStringLiteral("）"));
        return;
    }
    // Taken at once, so that the device holds no frame of the pipeline beyond this still.
    std::optional<StillPlanes> planes = control.grabbedPlanes();

    StillJob job;
    job.folder = Text5->text();
    job.clockText = Text9->text();
    job.quality = jpegQuality(m_settings.jpeg_q);
    objFileSystem = m_platform.fileSystems.create();
    // A folder the writer put a still into a moment ago is there: on a share the question is a
    // round trip on every still of a burst. Should it have gone since, the writer finds it gone
    // and the still gets the same message when it is told.
    const bool folderThere =
        m_stillWriter->folderJustWritten(job.folder) || objFileSystem->folderExists(job.folder);
    objFileSystem.reset();
    if (!folderThere) {
        messages.show(job.folder + QStringLiteral("がありません。確認お願いします。"));
        return;
    }
    strFolderName = job.folder;
    strFolderNameSuper = job.folder;

    // What the frame holds in memory until it is encoded: its planes, or the picture's pixels.
    const QSize frameSize = m_platform.clipboard.picture().size();
    const qint64 frameBytes = planes ? qint64(planes->width) * planes->height * 2
                                     : qint64(frameSize.width()) * frameSize.height() * 4;
    if (!m_stillWriter->hasRoom(frameBytes)) {
        // The folder has taken nothing for so long that the stills waiting for it fill the
        // memory set aside for them: this one is refused aloud rather than lost.
        messages.show(QStringLiteral("保存先への書き込みが滞っているため、この静止画は保存し"
                                     "ませんでした（書き込み待ち %1 枚）。")
                          .arg(m_stillsUnreported.size()));
        return;
    }

    const Numbers::Converted<bool> clipOn = Numbers::toBool(m_settings.clip_open_on_off);
    if (clipOn.ok() && clipOn.value)
        showStillInClipWindow();

    job.picture = stillOnClipboard(m_platform.clipboard.picture(), std::move(planes));

    const std::optional<dicom::CaptureIdentity> identity = stillIdentityForPacs(job.clockText);
    if (identity)
        job.afterSync = stillFiling(*identity);
    // The mode and the stop flag as they are at the key follow the path, as digits.
    const QString digits = m_settings.rensya + QString::number(rensya_stop);
    job.report = [this, folder = job.folder, clockText = job.clockText, digits,
                  identity](const StillSaved &saved) {
        stillReported(saved, folder, clockText, digits, identity);
    };
    m_stillsUnreported.push_back(std::chrono::steady_clock::now());
    m_stillWriter->queue(std::move(job));
    m_saveWaitTimer->start();
}

void Tavrelo_main::stillReported(const StillSaved &saved, const QString &folder,
                                 const QString &clockText, const QString &digits,
                                 const std::optional<dicom::CaptureIdentity> &identity)
{
    using CaptureSteps::StillOutcome;
    if (!m_stillsUnreported.empty())
        m_stillsUnreported.pop_front();
    if (m_stillsUnreported.empty())
        m_saveWaitTimer->stop();
    // A station whose display is gone tells the failures on the standard error.
    const auto tell = [this](const QString &text) {
        if (m_displayLost)
            qWarning("%s", qUtf8Printable(text));
        else
            m_platform.messages.show(text);
    };
    switch (saved.outcome) {
    case StillOutcome::Saved:
        Text4->setText(saved.path + QStringLiteral("を保存しました。") + digits);
        if (identity)
            stillFiledInPacs(saved.path, *identity, saved.filed);
        shutter_sound();
        break;
    case StillOutcome::NoFolder:
        tell(folder + QStringLiteral("がありません。確認お願いします。"));
        break;
    case StillOutcome::NoFreeName:
        tell(folder + QStringLiteral("には時刻") + StillNaming::timePart(clockText) +
             QStringLiteral("の静止画のファイル名がもうありません。保存しませんでした。"));
        break;
    default:
        tell(saved.path + QStringLiteral("を保存できませんでした。確認お願いします。\n（") +
             saved.reason + QStringLiteral("）"));
        break;
    }
    if (m_exitWaiting)
        showSaveWait();
}

void Tavrelo_main::showSaveWait()
{
    if (m_stillsUnreported.empty())
        return;
    const auto late = std::chrono::steady_clock::now() - m_stillsUnreported.front();
    if (!m_exitWaiting && late < kSaveLate)
        return;
    const QString count = QString::number(m_stillsUnreported.size());
    Text4->setText(
        m_exitWaiting
            ? QStringLiteral("終了する前に、保存先への書き込みを待っています（%1 枚）").arg(count)
            : QStringLiteral("保存先への書き込みを待っています（%1 枚）").arg(count));
}

void Tavrelo_main::waitForSaves()
{
    while (!m_stillsUnreported.empty()) {
        (void)m_stillWriter->waitUntilWritten(std::chrono::milliseconds(50));
        QCoreApplication::sendPostedEvents(this);
        QCoreApplication::processEvents();
    }
}

void Tavrelo_main::rensya_take()
{
    m_settings.rensya = QStringLiteral("2");
    if (!checkDevice()) {
        m_settings.rensya = QStringLiteral("1");
        return;
    }
    Command1->setText(kStop);
    // The capture time box's range rule keeps it a number from 1 to 9000; it is read once, so
    // an edit during the burst leaves its deadline alone.
    const Numbers::Converted<double> seconds = Numbers::toDouble(Text11->text());
    m_capture.burstPasses(seconds.ok() ? static_cast<float>(seconds.value) : 0.0f,
                          [this] { picture_take(); });
    m_capture.endBurst();
    showModeCaption();
}

void Tavrelo_main::movie_take()
{
    using CaptureSteps::MovieOutcome;
    MessageBoxes &messages = m_platform.messages;
    if (!checkDevice())
        return;
    douga = 1;
    Command1->setText(kStop);
    const auto endMovie = [this] {
        douga = 0;
        showModeCaption();
    };

    VideoCap1->put(DispatchId::FrameRate, m_settings.Frame_Rate);

    // The movie keeps its own file-system object: a still taken while it records makes and
    // releases objFileSystem, which must not take this one from under it.
    strFolderName = Text5->text();
    objFileSystem = m_platform.fileSystems.create();
    std::unique_ptr<FileSystem> fileSystem = std::move(objFileSystem);
    if (!fileSystem->folderExists(strFolderName)) {
        messages.show(Text5->text() + QStringLiteral("がありません。確認お願いします。"));
        endMovie();
        return;
    }
    strFolderNameSuper = Text5->text();

    const QString clockText = Text9->text();
    // The engine shows its progress in the status line while it records. A movie that was not
    // saved puts back what the line said before, so that it never reads as a recording still
    // under way, nor as anything saved that was not.
    const QString statusBefore = Text4->text();
    const CaptureSteps::MovieResult movie = CaptureSteps::recordMovie(
        dispatchOf(VideoCap1), *fileSystem, strFolderNameSuper, clockText);
    fileSystem.reset();
    if (movie.outcome != MovieOutcome::Saved)
        Text4->setText(statusBefore);
    switch (movie.outcome) {
    case MovieOutcome::Saved:
        break;
    case MovieOutcome::NoFreeName:
        messages.show(
            strFolderNameSuper + QStringLiteral("には時刻") + StillNaming::timePart(clockText) +
            QStringLiteral("の動画のファイル名がもうありません。動画は保存していません。"));
        endMovie();
        return;
    case MovieOutcome::RecordFailed:
        messages.show(QStringLiteral("動画を録画できませんでした。") + movie.path +
                      QStringLiteral("は保存していません。\n（") + movie.reason +
                      QStringLiteral("）"));
        endMovie();
        return;
    case MovieOutcome::SaveFailed:
        messages.show(movie.path +
                      QStringLiteral("に動画を保存できませんでした。動画は保存していません。\n（") +
                      movie.reason + QStringLiteral("）"));
        endMovie();
        return;
    }

    Text4->setText(movie.path + QStringLiteral("を保存しました。"));
    fileMovieInPacs(movie.path, clockText);
    shutter_sound();
    Wait(1000);
    endMovie();
}

void Tavrelo_main::shutter_sound()
{
    const Numbers::Converted<double> off = Numbers::toDouble(m_settings.sound_off);
    if (!off.ok() || off.value != 0)
        return;
    MultimediaControl &sound = m_platform.sound;
    // Closed and opened again for every sound, so that a sound still playing is cut off and
    // the next one starts from its beginning.
    sound.setCommand(QStringLiteral("Close"));
    sound.setDeviceType(QStringLiteral("WaveAudio"));
    sound.setFileName(m_paths.programFolder + QStringLiteral("/シャッター音.wav"));
    sound.setCommand(QStringLiteral("Open"));
    sound.setCommand(QStringLiteral("Play"));
}

void Tavrelo_main::loadClipWindow()
{
    m_clipForm = new ClipForm(*this, m_platform.clipboard, m_profile, m_loadedWindows);
    connect(m_clipForm, &ClipForm::stopRequested, this, [this] { rensya_stop = 1; });
}

void Tavrelo_main::showStillInClipWindow()
{
    const bool clipLoaded = m_clipForm && m_loadedWindows.isLoaded(m_clipForm);
    if (m_loadedWindows.count() == 1) {
        // The main window alone: restoring the placement loads the clip window and shows it at
        // its saved place, with the capture size as its outer size.
        loadClipWindow();
        m_profile.LoadClipPlacement(m_clipForm, m_settings);
    } else if (!clipLoaded) {
        // Another window (the folder chooser) is open: shown at its design placement.
        loadClipWindow();
    }
    m_clipForm->show();
    m_clipForm->GetClipBoard();
}
