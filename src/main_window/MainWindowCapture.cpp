// The still capture of the main window: the still button, the capture shortcuts of the main
// and clip windows, picture_take and the shutter sound.

#include "main_window/Tavrelo_main.h"

#include "capture/CaptureDevice.h"
#include "capture/CaptureShortcuts.h"
#include "capture/JpegWriter.h"
#include "capture/StillNaming.h"
#include "capture/VideoCap.h"
#include "platform/FileSystem.h"
#include "platform/MessageBoxes.h"
#include "platform/MultimediaControl.h"
#include "platform/Numbers.h"

#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

/// Releases the capture's file-system object however the capture ends.
class ReleaseAtEnd {
public:
    explicit ReleaseAtEnd(std::unique_ptr<FileSystem> &object) : m_object(object) {}
    ~ReleaseAtEnd() { m_object.reset(); }
    ReleaseAtEnd(const ReleaseAtEnd &) = delete;
    ReleaseAtEnd &operator=(const ReleaseAtEnd &) = delete;

private:
    std::unique_ptr<FileSystem> &m_object;
};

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

} // namespace

void Tavrelo_main::wireCaptureCommands()
{
    connect(Command7, &QPushButton::clicked, this, &Tavrelo_main::picture_take);

    auto *preview = new CaptureShortcuts::KeyPreview(
        [this](const QWidget *window) {
            return window == this || (m_clipForm && window == m_clipForm.data());
        },
        [this](int keyCode, int shift) { Form_KeyDown(keyCode, shift); }, this);
    preview->install();
}

void Tavrelo_main::Form_KeyDown(int KeyCode, int Shift)
{
    using CaptureShortcuts::Action;
    switch (CaptureShortcuts::actionFor(KeyCode, Shift)) {
    case Action::TakeStill:
        picture_take();
        break;
    case Action::StartStop: // the movie and burst commands come with their capture
    case Action::Stop:
    case Action::None:
        break;
    }
}

void Tavrelo_main::picture_take()
{
    MessageBoxes &messages = m_platform.messages;

    // 1. A device answers when it offers its source or its format.
    const bool source = VideoCap1->get(DispatchId::SourceAvailable).toBool();
    const bool format = VideoCap1->get(DispatchId::FormatAvailable).toBool();
    if (!source && !format) {
        messages.show(QStringLiteral("ビデオ取込装置の接続を確認下さい"));
        return;
    }

    // 2. The grab comes before the folder test: the frame is on the clipboard, for pasting
    // into the chart, also when the folder is missing. A grab that found no frame leaves
    // whatever the clipboard held before, which must never be filed as this patient's still.
    if (!VideoCap1->invoke(DispatchId::GrabFrame).toBool()) {
        messages.show(
            QStringLiteral(
                "ビデオ取込装置から画像を取り込めませんでした。保存しませんでした。\n（") +
            VideoCap1->device().lastError() + QStringLiteral("）"));
        return;
    }

    // 3. The file-system object lives for this one still.
    objFileSystem = m_platform.fileSystems.create();
    const ReleaseAtEnd release(objFileSystem);
    const QString folder = Text5->text();
    if (!objFileSystem->folderExists(folder)) {
        messages.show(folder + QStringLiteral("がありません。確認お願いします。"));
        return;
    }

    // 4.
    strFolderName = folder;
    strFolderNameSuper = folder;

    // 5. The first free name of this second.
    std::optional<QString> path =
        StillNaming::firstFreeStillPath(*objFileSystem, strFolderNameSuper, Text9->text());
    const auto noFreeName = [&] {
        messages.show(strFolderNameSuper + QStringLiteral("には時刻") +
                      StillNaming::timePart(Text9->text()) +
                      QStringLiteral("の静止画のファイル名がもうありません。保存しませんでした。"));
    };
    if (!path) {
        noFreeName();
        return;
    }

    // 6.
    const Numbers::Converted<bool> clipOn = Numbers::toBool(m_settings.clip_open_on_off);
    if (clipOn.ok() && clipOn.value)
        showStillInClipWindow();

    // 7. The writer creates the file exclusively. A name that another program took since the
    // search fails with Exists, and the search goes on after it: a still never replaces a file.
    JpegWriter writer(m_platform.clipboard);
    const quint8 quality = jpegQuality(m_settings.jpeg_q);
    qint32 result = writer.CliptoJPEG(*path, quality, 0);
    while (result == JpegResult::Exists) {
        path = StillNaming::firstFreeStillPathAfter(*objFileSystem, strFolderNameSuper,
                                                    Text9->text(), *path);
        if (!path) {
            noFreeName();
            return;
        }
        result = writer.CliptoJPEG(*path, quality, 0);
    }
    if (result != JpegResult::Ok) {
        messages.show(*path + QStringLiteral("を保存できませんでした。確認お願いします。\n（") +
                      writer.lastError() + QStringLiteral("）"));
        return;
    }

    // 8. The mode and the stop flag follow the path, as digits.
    Text4->setText(*path + QStringLiteral("を保存しました。") + m_settings.rensya +
                   QString::number(rensya_stop));

    // 9.
    shutter_sound();
    // 10. objFileSystem is released by `release`.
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

void Tavrelo_main::showStillInClipWindow()
{
    const bool clipLoaded = m_clipForm && m_loadedWindows.isLoaded(m_clipForm);
    if (m_loadedWindows.count() == 1) {
        // The main window alone: restoring the placement loads the clip window and shows it at
        // its saved place, with the capture size as its outer size.
        m_clipForm = new ClipForm(*this, m_platform.clipboard, m_profile, m_loadedWindows);
        m_profile.LoadClipPlacement(m_clipForm, m_settings);
    } else if (!clipLoaded) {
        // Another window (the folder chooser) is open: shown at its design placement.
        m_clipForm = new ClipForm(*this, m_platform.clipboard, m_profile, m_loadedWindows);
    }
    m_clipForm->show();
    m_clipForm->GetClipBoard();
}
