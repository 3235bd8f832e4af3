#include "capture/StillNaming.h"

#include "platform/FileSystem.h"
#include "platform/Numbers.h"

namespace StillNaming {

QString timePart(const QString &clockText)
{
    return clockText.right(8).remove(QLatin1Char(':'));
}

namespace {

/// folder + "/" + hhmmss + "_": what every candidate of one search starts with.
QString prefixOf(const QString &folder, const QString &hhmmss)
{
    return folder + QLatin1Char('/') + hhmmss + QLatin1Char('_');
}

/// The candidate for `counter` after its prefix. A search builds dozens of these per still, so
/// the usual two digits are written directly rather than formatted.
QString candidateAfter(const QString &prefix, int counter)
{
    QString path;
    path.reserve(prefix.size() + 7);
    path += prefix;
    if (counter >= 0 && counter < 100) {
        path += QLatin1Char(char('0' + counter / 10));
        path += QLatin1Char(char('0' + counter % 10));
    } else {
        path += QString::number(counter);
    }
    path += QLatin1String(".jpg");
    return path;
}

} // namespace

QString candidate(const QString &folder, const QString &hhmmss, int counter)
{
    return candidateAfter(prefixOf(folder, hhmmss), counter);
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
    const QString prefix = prefixOf(folder, timePart(clockText));
    int counter = firstCounter;
    QString path = candidateAfter(prefix, counter);
    while (fileSystem.fileExists(path)) {
        const int next = nextCounter(path);
        // The lenient counter wraps after 100 ("100" reads as "00"): every name of this second
        // from the first counter on has been tried.
        if (next <= counter)
            return std::nullopt;
        counter = next;
        path = candidateAfter(prefix, counter);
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
