#include "main_window/ProgramIcon.h"

#include <QImageReader>
#include <QPixmap>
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
    // Read as the PNG it is: an icon made from the path, or a reader left to guess the format,
    // loads and asks every image format plugin first, which the start-up would wait for.
    QImageReader reader(QStringLiteral(":/tavrelo/tavrelo.png"), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}
