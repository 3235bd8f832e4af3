/*
 * Turns the values fixed at build time into the paths and addresses the program uses, and adds the
 * folder and name of the running executable. Only file and folder values go through home
 * expansion; the addresses, code page and clinic name are taken as they stand.
 */
#include "platform/BuildPaths.h"

#include "BuildValues.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString BuildPaths::expandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // The slash stays in the remainder: with home "/home/u", "~/data" gives "/home/u/data". A form
    // such as "~other/data" is returned unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

BuildPaths BuildPaths::fromBuild()
{
    BuildPaths paths;
    paths.handoffFile = expandHome(QString::fromUtf8(TAVRELO_BUILD_HANDOFF_FILE));
    paths.captureFile = expandHome(QString::fromUtf8(TAVRELO_BUILD_CAPTURE_FILE));
    paths.browser = expandHome(QString::fromUtf8(TAVRELO_BUILD_BROWSER));
    paths.chartUrl = QString::fromUtf8(TAVRELO_BUILD_CHART_URL);
    paths.defaultSaveFolder = expandHome(QString::fromUtf8(TAVRELO_BUILD_DEFAULT_SAVE_FOLDER));
    paths.ansiCodePage = QString::fromUtf8(TAVRELO_BUILD_ANSI_CODEPAGE);
    paths.clinicName = QString::fromUtf8(TAVRELO_BUILD_CLINIC_NAME);
    paths.clinicUrl = QString::fromUtf8(TAVRELO_BUILD_CLINIC_URL);
    // The program starts before its QApplication is made; the file Qt names once it is, read
    // the same way.
    const QFileInfo program(QCoreApplication::instance()
                                ? QCoreApplication::applicationFilePath()
                                : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    paths.programFolder = program.absolutePath();
    paths.programFileName = program.fileName();
    return paths;
}
