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

/// Writes the part of a candidate after its prefix, the counter and ".jpg", over whatever
/// followed the prefix in `path`. A search asks about dozens of names per still: the usual two
/// digits are written in place, so that the name's memory is reused from one candidate to the
/// next instead of being built again.
void setCounter(QString &path, qsizetype prefixSize, int counter)
{
    if (counter >= 0 && counter < 100 && path.size() == prefixSize + 6) {
        path[prefixSize] = QLatin1Char(char('0' + counter / 10));
        path[prefixSize + 1] = QLatin1Char(char('0' + counter % 10));
        return;
    }
    path.truncate(prefixSize);
    if (counter >= 0 && counter < 100) {
        path += QLatin1Char(char('0' + counter / 10));
        path += QLatin1Char(char('0' + counter % 10));
    } else {
        path += QString::number(counter);
    }
    path += QLatin1String(".jpg");
}

/// The candidate for `counter` after its prefix.
QString candidateAfter(const QString &prefix, int counter)
{
    QString path;
    path.reserve(prefix.size() + 7);
    path += prefix;
    setCounter(path, prefix.size(), counter);
    return path;
}

} // namespace

QString candidate(const QString &folder, const QString &clockText, int counter)
{
    return candidateAfter(prefixOf(folder, timePart(clockText)), counter);
}

int nextCounter(const QString &candidatePath)
{
    const qsizetype extension = candidatePath.size() - 4;
    return Numbers::lenient(QStringView(candidatePath).mid(qMax<qsizetype>(0, extension - 2), 2)) +
           1;
}

std::optional<QString> firstFreeStillPath(FileSystem &fileSystem, const QString &folder,
                                          const QString &clockText, int firstCounter)
{
    // Only the clock timer changes the clock box and no events are processed while the search
    // runs, so one reading of the time holds for every candidate.
    const QString prefix = prefixOf(folder, timePart(clockText));
    int counter = firstCounter;
    QString path = candidateAfter(prefix, counter);
    while (fileSystem.nameTaken(path)) {
        const int next = nextCounter(path);
        // The lenient counter wraps after 100 ("100" reads as "00"): every name of this second
        // from the first counter on has been tried.
        if (next <= counter)
            return std::nullopt;
        counter = next;
        setCounter(path, prefix.size(), counter);
    }
    return path;
}

int counterOf(const QString &candidatePath)
{
    return Numbers::lenient(candidatePath.section(QLatin1Char('_'), -1));
}

std::optional<QString> firstFreeStillPathAfter(FileSystem &fileSystem, const QString &folder,
                                               const QString &clockText, const QString &taken)
{
    const int counter = counterOf(taken);
    const int next = nextCounter(taken);
    if (next <= counter)
        return std::nullopt;
    return firstFreeStillPath(fileSystem, folder, clockText, next);
}

} // namespace StillNaming
