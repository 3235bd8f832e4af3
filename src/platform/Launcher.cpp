#include "platform/Launcher.h"

#include <QProcess>

bool ProcessLauncher::start(const QString &program, const QString &argument)
{
    return QProcess::startDetached(program, {argument});
}
