/*
 * Builds a still's path from folder, clock text and counter, and reads the counter back from such
 * a path to give the next.
 */
#include "capture/StillNaming.h"

#include "platform/Numbers.h"

namespace StillNaming {

QString timePart(const QString &clockText)
{
    return clockText.right(8).remove(QLatin1Char(':'));
}

QString candidate(const QString &folder, const QString &clockText, int counter)
{
    QString path = folder + QLatin1Char('/') + timePart(clockText) + QLatin1Char('_');
    if (counter >= 0 && counter < 100) {
        path += QLatin1Char(char('0' + counter / 10));
        path += QLatin1Char(char('0' + counter % 10));
    } else {
        path += QString::number(counter);
    }
    return path + QLatin1String(".jpg");
}

int nextCounter(const QString &candidatePath)
{
    const qsizetype extension = candidatePath.size() - 4;
    // qMax keeps the start at 0 for paths under six characters, where extension - 2 would be
    // negative.
    return Numbers::lenient(QStringView(candidatePath).mid(qMax<qsizetype>(0, extension - 2), 2)) +
           1;
}

} // namespace StillNaming
