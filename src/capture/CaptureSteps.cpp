#include "capture/CaptureSteps.h"

#include "capture/CaptureDispatch.h"
#include "capture/StillNaming.h"
#include "engine/CaptureDevice.h"
#include "platform/FileSystem.h"
#include "platform/RecordingFile.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace CaptureSteps {

bool deviceAnswers(const Dispatch &control)
{
    const bool source = control.get(DispatchId::SourceAvailable).toBool();
    const bool format = control.get(DispatchId::FormatAvailable).toBool();
    return source || format;
}

QString movieCandidate(const QString &folder, const QString &hhmmss, int counter)
{
    QString name = hhmmss;
    if (counter > 0)
        name += QStringLiteral("_%1").arg(counter, 2, 10, QLatin1Char('0'));
    return folder + QLatin1Char('/') + name + QLatin1String(".avi");
}

namespace {

int firstFreeMovieCounter(FileSystem &fileSystem, const QString &folder, const QString &hhmmss,
                          int firstCounter)
{
    for (int counter = firstCounter; counter <= kLastMovieCounter; ++counter) {
        // Free only when nothing at all is there: the save never replaces anything, so a name
        // with a folder or a link to nowhere under it could only fail the save.
        if (!fileSystem.nameTaken(movieCandidate(folder, hhmmss, counter)))
            return counter;
    }
    return -1;
}

/// The first name from `firstCounter` on under which nothing at all is there; nothing when
/// all are taken. An existing file is never a target: a clip of another day at the same time
/// of day must not be replaced.
std::optional<QString> firstFreeMoviePath(FileSystem &fileSystem, const QString &folder,
                                          const QString &hhmmss, int firstCounter)
{
    const int counter = firstFreeMovieCounter(fileSystem, folder, hhmmss, firstCounter);
    if (counter < 0)
        return std::nullopt;
    return movieCandidate(folder, hhmmss, counter);
}

} // namespace

MovieResult recordMovie(const Dispatch &control, FileSystem &fileSystem, const QString &folder,
                        const QString &clockText)
{
    // The name gives the time at which the recording began, so it is chosen first.
    MovieResult result;
    const QString hhmmss = StillNaming::timePart(clockText);
    int counter = firstFreeMovieCounter(fileSystem, folder, hhmmss, 0);
    if (counter < 0) {
        result.outcome = MovieOutcome::NoFreeName;
        return result;
    }
    result.path = movieCandidate(folder, hhmmss, counter);

    if (!control.invoke(DispatchId::Record, {}).toBool()) {
        result.outcome = MovieOutcome::RecordFailed;
        result.reason = control.lastError();
        return result;
    }

    // The save never replaces a file. One that appeared under the chosen name while recording
    // (a copy from another station, a recording of the same second), or anything else the save
    // found there, makes the next free name the target: the save's own word counts, since a
    // name search may miss what the save meets (a link to nothing).
    for (;;) {
        if (control.invoke(DispatchId::SaveRecording, {result.path}).toBool()) {
            result.outcome = MovieOutcome::Saved;
            result.reason.clear();
            return result;
        }
        result.reason = control.lastError();
        const bool nameTaken = control.saveFoundNameTaken && control.saveFoundNameTaken();
        if (!nameTaken && !fileSystem.fileExists(result.path)) {
            result.outcome = MovieOutcome::SaveFailed;
            return result;
        }
        counter = firstFreeMovieCounter(fileSystem, folder, hhmmss, counter + 1);
        if (counter < 0) {
            result.outcome = MovieOutcome::NoFreeName;
            result.path.clear();
            return result;
        }
        result.path = movieCandidate(folder, hhmmss, counter);
    }
}

QStringList finishInterruptedMovies(FileSystem &fileSystem, const QString &folder)
{
    // hhmmss.avi or hhmmss_NN.avi: the names a save is given.
    static const QRegularExpression movieName(QStringLiteral("^(\\d{6})(?:_(\\d{2}))?\\.avi$"));
    return RecordingFile::finishInterruptedSaves(
        folder, [&](const QString &meantFor, const QString &taken) -> std::optional<QString> {
            const QRegularExpressionMatch meant = movieName.match(meantFor);
            if (!meant.hasMatch())
                return std::nullopt;
            int counter = 0;
            if (!taken.isEmpty())
                counter = movieName.match(QFileInfo(taken).fileName()).captured(2).toInt() + 1;
            return firstFreeMoviePath(fileSystem, folder, meant.captured(1), counter);
        });
}

} // namespace CaptureSteps
