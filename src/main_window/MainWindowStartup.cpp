#include "main_window/Tavrelo_main.h"

#include "capture/CaptureSteps.h"
#include "capture/VideoCap.h"
#include "engine/CaptureDevice.h"
#include "main_window/CheckBox3.h"
#include "main_window/HandoffFile.h"
#include "main_window/QualityIndex.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/InstanceGuard.h"
#include "platform/MessageBoxes.h"
#include "platform/Numbers.h"
#include "platform/RecordingFile.h"
#include "platform/TextCodec.h"
#include "platform/WindowHandles.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QVariant int16(qint16 value)
{
    return QVariant::fromValue(value);
}

} // namespace

void Tavrelo_main::load()
{
    // The exam clock runs from the window's load, also while the start-up's messages are open.
    Timer1->start();

    // Settings and the window's placement first; applying the placement shows the window.
    const QString profileProblem = m_profile.LoadSettingsAndPlacement(this, m_settings);
    if (!profileProblem.isEmpty()) {
        // The station still works on the defaults; the file stays as it is for someone to look at.
        m_profileUnsaved = true;
        m_platform.messages.show(QStringLiteral("設定ファイルを読めませんでした。") + kCrLf +
                                 m_profile.IniFileName() + kCrLf + profileProblem + kCrLf +
                                 QStringLiteral("既定の設定で起動します。設定は保存されません。"));
    }

    // One station, one instance: a second start says so and ends, writing back what it read.
    if (m_platform.instance.anotherInstanceRunning()) {
        m_platform.messages.show(QStringLiteral("このプログラムは既に起動しています。"));
        unload();
        return;
    }

    // The sending to the PACS picks up what earlier runs left in the spool.
    startDicom();

    // The capture control, before any setting reaches it.
    VideoCap1->put(14, int16(83));
    VideoCap1->put(DispatchId::CaptureFile, m_paths.captureFile);
    VideoCap1->put(2, int16(1));
    VideoCap1->put(7, int16(1));
    VideoCap1->put(6, int16(0));
    VideoCap1->put(9, int16(0));
    VideoCap1->put(12, int16(1));
    VideoCap1->put(13, int16(1));
    VideoCap1->setWidth(320.0f);
    VideoCap1->setHeight(240.0f);
    VideoCap1->put(10, int16(15));
    // The window is on the screen and the control is configured: the preview goes into the
    // window now, and with it the first frame where the camera has one, not after the rest of
    // the start-up.
    VideoCap1->handOverWindow();

    douga = 0;
    rensya_stop = 0;

    // The file-system object lives for the save-folder check only.
    objFileSystem = m_platform.fileSystems.create();

    // Each assignment runs the control's own rule when the value changes, so the
    // rules store and push the values as they arrive.
    Text5->setText(m_settings.My_Save_Path_root);
    setCheckValue(Check1, checkBoxSetting(m_settings.rensya, QStringLiteral("0")));
    setCheckValue(Check2, checkBoxSetting(m_settings.KVT_open_on_off, QStringLiteral("1")));
    VideoCap1->put(DispatchId::CaptureWidth, m_settings.VideoWidth);
    VideoCap1->put(DispatchId::CaptureHeight, m_settings.VideoHeight);
    Text2->setText(m_settings.Frame_Rate);
    Text1->setText(m_settings.VideoWidth);
    Text10->setText(m_settings.VideoHeight);
    VideoCap1->put(DispatchId::CaptureTime, m_settings.capture_time);
    Text11->setText(m_settings.capture_time);
    setCheckValue(Check6, checkBoxSetting(m_settings.sound_off, QStringLiteral("0")));
    setCheckValue(Check7, checkBoxSetting(m_settings.clip_open_on_off, QStringLiteral("1")));
    Text8->setVisible(true);
    std::optional<int> quality = QualityIndex::indexOf(m_settings.jpeg_q);
    if (!quality) {
        // A quality no item stands for: the default quality, as on a first start.
        m_settings.jpeg_q = QStringLiteral("80");
        quality = QualityIndex::indexOf(m_settings.jpeg_q);
    }
    setList1Index(*quality);
    Text12->setVisible(true);

    if (!objFileSystem->folderExists(m_settings.My_Save_Path_root))
        askToCreateSaveFolder();
    else
        finishInterruptedMovies();

    objFileSystem.reset();
    // From here on any failure ends the program: the station cannot work without the chart.
    if (!loadPatientAndHandOver()) {
        m_platform.messages.show(QStringLiteral("電子カルテとの連繋に必要な") + kCrLf +
                                 m_paths.handoffFile + QStringLiteral("がみつかりません。") +
                                 kCrLf + QStringLiteral("終了します。"));
        unload();
        return;
    }
}

void Tavrelo_main::finishInterruptedMovies()
{
    // A save that ended as it should left no capture file, so only a capture file still there
    // makes the start look through the save folder, which may hold many thousands of stills.
    if (!RecordingFile::isRegularFile(m_paths.captureFile))
        return;
    // A movie whose save a kill cut short is given its name now; the status line tells where
    // it went, since its name may be another than the one it was meant for.
    const QStringList named =
        CaptureSteps::finishInterruptedMovies(*objFileSystem, m_settings.My_Save_Path_root);
    if (!named.isEmpty())
        Text4->setText(named.join(QStringLiteral("、")) + QStringLiteral("を保存しました。"));
}

int Tavrelo_main::checkBoxSetting(QString &setting, const QString &defaultValue)
{
    const Numbers::Converted<qint16> value = Numbers::toInt16(setting);
    if (value.ok() && CheckBox3::isValue(value.value))
        return value.value;
    setting = defaultValue;
    return Numbers::toInt16(defaultValue).value;
}

void Tavrelo_main::askToCreateSaveFolder()
{
    const QString folder = m_settings.My_Save_Path_root;
    const MessageAnswer answer =
        m_platform.messages.show(QStringLiteral("指定の画像保存フォルダーが存在いたしません。") +
                                     kCrLf + folder + QStringLiteral("を作製しますか？"),
                                 MessageButtons::OkCancel);
    if (answer != MessageAnswer::Ok) {
        m_platform.messages.show(
            QStringLiteral("予めファイル保管フォルダーを作成し指定ください。") + kCrLf +
            QStringLiteral("ネットワーク上のフォルダーも指定可能です。"));
        return;
    }
    if (const Result<> created = objFileSystem->CreateFolder(folder); !created) {
        const QString &reason = created.failure().reason;
        // The start-up goes on without the folder; each capture reports it missing.
        m_platform.messages.show(QStringLiteral("画像保存フォルダーを作製できませんでした。") +
                                 kCrLf + folder + kCrLf + reason);
    }
}

bool Tavrelo_main::loadPatientAndHandOver()
{
    const Result<HandoffRecord> record = readHandoffFile(m_paths.handoffFile, m_platform.codec);
    if (!record)
        return false;
    strPatientID = record->patientId;
    strPatientName = record->patientName;

    // The ID box rule finds the box equal to strPatientID and leaves the name shown.
    Text3->setText(strPatientID);
    Text8->setText(strPatientName);

    Text9->setText(examClockText());

    // The dialog buttons only while a device answers. One that answers later (a camera another
    // program held at start) enables them then.
    Command3->setEnabled(VideoCap1->get(DispatchId::FormatAvailable).toBool());
    Command4->setEnabled(VideoCap1->get(DispatchId::SourceAvailable).toBool());
    connect(VideoCap1, &VideoCap::answering, this, &Tavrelo_main::enableDeviceButtons,
            Qt::UniqueConnection);

    // The device reports its recording progress in the status line.
    VideoCap1->put(DispatchId::StatusLine,
                   QVariant::fromValue<qint32>(m_platform.handles.handleOf(Text4)));
    return true;
}

void Tavrelo_main::enableDeviceButtons()
{
    // Only ever enabled here: a camera that goes away leaves the user the choice of another.
    if (!Command3->isEnabled() && VideoCap1->get(DispatchId::FormatAvailable).toBool())
        Command3->setEnabled(true);
    if (!Command4->isEnabled() && VideoCap1->get(DispatchId::SourceAvailable).toBool())
        Command4->setEnabled(true);
}

void Tavrelo_main::Text3_Change()
{
    if (Text3->text() == strPatientID)
        return;
    // The name belongs to the handed-over patient only: once the ID is edited it goes for good.
    Text12->setVisible(false);
    Text8->setVisible(false);
    strPatientID = Text3->text();
    Text8->setText(QString());
}

QString Tavrelo_main::examClockText() const
{
    return m_platform.clock.localDateTime().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
}

void Tavrelo_main::Timer1_Timer()
{
    Text9->setText(examClockText());
}
