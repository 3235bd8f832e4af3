/*
 * Starts a program detached from this one; each attempt replaces the stored error text, and
 * success empties it.
 */
#include "platform/Launcher.h"

#include <QProcess>

bool ProcessLauncher::start(const QString &program, const QString &argument)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({argument});
    const bool started = process.startDetached();
    m_lastError = started ? QString() : process.errorString();
    return started;
}
