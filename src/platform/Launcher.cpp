#include "platform/Launcher.h"

#include <QProcess>

Result<> ProcessLauncher::start(const QString &program, const QString &argument)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments({argument});
    if (process.startDetached())
        return {};
    return Failure<>{FailureKind::Failed, 0, process.errorString()};
}
