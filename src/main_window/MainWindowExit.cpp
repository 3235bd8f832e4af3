#include "main_window/Tavrelo_main.h"

#include "platform/EventPump.h"
#include "platform/Launcher.h"
#include "platform/Numbers.h"
#include "platform/ProcessControl.h"
#include "platform/TextCodec.h"

#include <QByteArray>
#include <QCloseEvent>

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
    if (kvt.ok() && kvt.value == 1) {
        // Whether the browser came up is not the station's concern: it ends either way.
        m_platform.launcher.start(m_paths.browser,
                                  chartAddress(m_paths.chartUrl, strPatientID, m_platform.codec));
    }
    m_platform.events.processPendingEvents();
    unload();
}

void Tavrelo_main::queryUnload()
{
    if (m_closeRequested)
        return;
    m_closeRequested = true;
    m_profile.SaveSettingsAndPlacement(this, m_settings);
    // Only a clip window that is on screen has a placement worth keeping; one merely loaded
    // has never been placed.
    if (m_clipForm && m_loadedWindows.isLoaded(m_clipForm) && m_clipForm->isVisible())
        m_profile.SaveClipPlacement(m_clipForm);
}

void Tavrelo_main::unload()
{
    queryUnload();
    if (m_unloading)
        return;
    m_unloading = true;
    m_platform.process.exitNow();
}

void Tavrelo_main::closeEvent(QCloseEvent *event)
{
    event->accept();
    unload();
}
