#include "capture/StillNaming.h"

#include "platform/FileSystem.h"
#include "platform/Numbers.h"

namespace StillNaming {

QString timePart(const QString &clockText)
{
    return clockText.right(8).remove(QLatin1Char(':'));
}

QString candidate(const QString &folder, const QString &hhmmss, int counter)
{
    return folder + QLatin1Char('/') + hhmmss + QLatin1Char('_') +
           QStringLiteral("%1").arg(counter, 2, 10, QLatin1Char('0')) + QLatin1String(".jpg");
}

int nextCounter(const QString &candidatePath)
{
    const qsizetype extension = candidatePath.size() - 4;
    return Numbers::lenient(candidatePath.mid(qMax<qsizetype>(0, extension - 2), 2)) + 1;
}

std::optional<QString> firstFreeStillPath(FileSystem &fileSystem, const QString &folder,
                                          const QString &clockText, int firstCounter)
{
    // Only the clock timer changes the clock box and no events are processed while the search
    // runs, so one reading of the time holds for every candidate.
    const QString hhmmss = timePart(clockText);
    int counter = firstCounter;
    QString path = candidate(folder, hhmmss, counter);
    while (fileSystem.fileExists(path)) {
        const int next = nextCounter(path);
        // The lenient counter wraps after 100 ("100" reads as "00"): every name of this second
        // from the first counter on has been tried.
        if (next <= counter)
            return std::nullopt;
        counter = next;
        path = candidate(folder, hhmmss, counter);
    }
    return path;
}

std::optional<QString> firstFreeStillPathAfter(FileSystem &fileSystem, const QString &folder,
                                               const QString &clockText, const QString &taken)
{
    const int counter = Numbers::lenient(taken.section(QLatin1Char('_'), -1));
    const int next = nextCounter(taken);
    if (next <= counter)
        return std::nullopt;
    return firstFreeStillPath(fileSystem, folder, clockText, next);
}

} // namespace StillNaming
