#include "main_window/Tavrelo_main.h"

#include "platform/EventPump.h"
#include "platform/FileCommit.h"
#include "platform/InstanceGuard.h"
#include "platform/Launcher.h"
#include "platform/MessageBoxes.h"
#include "platform/Numbers.h"
#include "platform/ProcessControl.h"
#include "platform/TextCodec.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>

#include <chrono>

QString Tavrelo_main::chartAddress(const QString &chartUrl, const QString &patientId,
                                   const TextCodec &codec)
{
    // Unreserved characters stay, every other byte of the ID in the chart system's code page
    // becomes %XX: "&", "#", "?" and blanks cannot end the value or add to the query.
    const QByteArray encoded = codec.encode(patientId).toPercentEncoding();
    return chartUrl + QString::fromLatin1(encoded);
}

void Tavrelo_main::Command6_Click()
{
    const Numbers::Converted<double> kvt = Numbers::toDouble(m_settings.KVT_open_on_off);
    if (kvt.ok() && kvt.value == 1)
        openChartPage();
    m_platform.events.processPendingEvents();
    unload();
}

void Tavrelo_main::openChartPage()
{
    // The station ends either way; a chart page that did not open is said, so that nobody
    // goes on believing the chart shows this patient.
    const QString address = chartAddress(m_paths.chartUrl, strPatientID, m_platform.codec);
    const qsizetype bytes = address.toLocal8Bit().size() + 1;
    QString reason;
    if (bytes > Launcher::kMaxArgumentBytes) {
        reason = QStringLiteral("患者IDが長すぎます（カルテ画面のアドレスが %1 バイトで、"
                                "ブラウザーに渡せるのは %2 バイトまでです）。")
                     .arg(bytes)
                     .arg(Launcher::kMaxArgumentBytes);
    } else if (const Result<> started = m_platform.launcher.start(m_paths.browser, address);
               !started) {
        const QString why = started.failure().reason;
        reason = QStringLiteral("ブラウザー %1 を起動できませんでした。").arg(m_paths.browser);
        if (!why.isEmpty())
            reason += QStringLiteral("\r\n") + why;
    }
    if (!reason.isEmpty())
        m_platform.messages.show(QStringLiteral("カルテ画面を開けませんでした。\r\n") + reason);
}

void Tavrelo_main::queryUnload()
{
    if (m_closeRequested)
        return;
    m_closeRequested = true;
    const QList<std::pair<QString, QString>> notKept = m_profile.settingsNotKept(m_settings);
    FileCommit saved = m_profile.SaveSettingsAndPlacement(this, m_settings);
    // Only a clip window that is on screen has a placement worth keeping; one merely loaded
    // has never been placed.
    if (m_clipForm && m_loadedWindows.isLoaded(m_clipForm) && m_clipForm->isVisible()) {
        const FileCommit clip = m_profile.SaveClipPlacement(m_clipForm);
        if (saved.ok())
            saved = clip;
    }
    // The user's changes of this run are lost: said once, and the station still ends. A start-up
    // that could not read the profile has said so already, and that it would not save.
    if (m_profileUnsaved)
        return;
    if (saved.ok()) {
        if (!notKept.isEmpty())
            tellSettingsNotKept(notKept);
        return;
    }
    QString text = QStringLiteral("設定を保存できませんでした。\r\n") + m_profile.IniFileName();
    if (!saved.failure().reason.isEmpty())
        text += QStringLiteral("\r\n") + saved.failure().reason;
    if (m_displayLost)
        qWarning("%s", qUtf8Printable(text));
    else
        m_platform.messages.show(text);
}

void Tavrelo_main::tellSettingsNotKept(const QList<std::pair<QString, QString>> &settings)
{
    // A folder typed into the save folder box may hold a character that the profile's code
    // page keeps as another one; stored, it would send the next start to another folder.
    QString text = QStringLiteral("次の設定には設定ファイルに保存できない文字が含まれているため、"
                                  "保存されませんでした。");
    for (const auto &[key, value] : settings) {
        const QString name =
            key == QLatin1String("My_Save_Path_root") ? QStringLiteral("保存先") : key;
        text += QStringLiteral("\r\n") + name + QStringLiteral("：") + value;
    }
    text += QStringLiteral("\r\n次回の起動では前回保存された値（なければ既定値）を使います。");
    if (m_displayLost)
        qWarning("%s", qUtf8Printable(text));
    else
        m_platform.messages.show(text);
}

bool Tavrelo_main::waitForSavesAtExit()
{
    // Every still the user was not yet told of is still on its way to the save folder: the
    // exit waits for it, with the window live (preview, clock) and the line saying why. A share
    // that never comes back must not hold the station for ever: after a while the user is
    // asked, and a still given up on was never reported saved.
    m_exitWaiting = true;
    showSaveWait();
    auto askAt = std::chrono::steady_clock::now() + m_exitPatience;
    while (!m_stillsUnreported.empty()) {
        (void)m_stillWriter->waitUntilWritten(std::chrono::milliseconds(50));
        // The reports come as posted calls; with the display gone nothing else can run.
        QCoreApplication::sendPostedEvents(this);
        if (!m_displayLost)
            m_platform.events.processPendingEvents();
        if (m_stillsUnreported.empty() || std::chrono::steady_clock::now() < askAt)
            continue;
        if (m_displayLost)
            break;
        const MessageAnswer answer = m_platform.messages.show(
            QStringLiteral("保存先への書き込みが終わっていない静止画が %1 枚あります。\r\n"
                           "OK で書き込みを待ち続けます。キャンセルで終了すると、これらの静止画は"
                           "保存されません。")
                .arg(m_stillsUnreported.size()),
            MessageButtons::OkCancel);
        if (answer == MessageAnswer::Cancel)
            break;
        askAt = std::chrono::steady_clock::now() + m_exitPatience;
    }
    m_exitWaiting = false;
    return m_stillsUnreported.empty();
}

void Tavrelo_main::unload()
{
    if (m_exitWaiting)
        return; // a second end asked for while the first one waits on the stills
    if (!m_unloading && !m_stillsUnreported.empty())
        (void)waitForSavesAtExit();
    if (!m_unloading && !m_displayLost) {
        // A window moved just before the end (a shutdown right after a drag) is stored where
        // it was left: the window system's last events are taken in first. A second end asked
        // for meanwhile waits, as during the wait for the stills.
        m_exitWaiting = true;
        QGuiApplication::sync();
        m_exitWaiting = false;
    }
    queryUnload();
    if (m_unloading)
        return;
    m_unloading = true;
    // The process ends without running destructors: the lock file goes now, so that the next
    // start finds the station free instead of taking over a lock left behind.
    m_platform.instance.release();
    m_platform.process.exitNow();
}

void Tavrelo_main::unloadWithoutDisplay()
{
    m_displayLost = true;
    unload();
}

void Tavrelo_main::closeEvent(QCloseEvent *event)
{
    if (m_exitWaiting) {
        // The exit under way already waits on the stills; the window stays until it ends.
        event->ignore();
        return;
    }
    event->accept();
    unload();
}
