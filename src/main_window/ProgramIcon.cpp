#include "main_window/ProgramIcon.h"

#include <QStringLiteral>

// Q_INIT_RESOURCE must be called from the global namespace.
static void initProgramResources()
{
    Q_INIT_RESOURCE(tavrelo);
}

QIcon programIcon()
{
    // The resources live in the static core library: without a call that references them the
    // linker drops their object file, and the icon's path then names nothing.
    initProgramResources();
    return QIcon(QStringLiteral(":/tavrelo/tavrelo.png"));
}
