#include "capture/CaptureSteps.h"

#include "capture/CaptureDispatch.h"
#include "capture/StillNaming.h"
#include "engine/CaptureDevice.h"
#include "jpeg/JpegWriter.h"
#include "platform/FileSystem.h"
#include "platform/RecordingFile.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace CaptureSteps {

namespace {

/// Releases the capture's file-system object however the capture ends.
class ReleaseAtEnd {
public:
    explicit ReleaseAtEnd(std::unique_ptr<FileSystem> &object) : m_object(object) {}
    ~ReleaseAtEnd() { m_object.reset(); }
    ReleaseAtEnd(const ReleaseAtEnd &) = delete;
    ReleaseAtEnd &operator=(const ReleaseAtEnd &) = delete;

private:
    std::unique_ptr<FileSystem> &m_object;
};

} // namespace

bool deviceAnswers(const Dispatch &control)
{
    const bool source = control.get(DispatchId::SourceAvailable).toBool();
    const bool format = control.get(DispatchId::FormatAvailable).toBool();
    return source || format;
}

StillResult takeStill(const Dispatch &control, Clipboard &clipboard, FileSystemFactory &factory,
                      std::unique_ptr<FileSystem> &fileSystemSlot, const StillRequest &request)
{
    StillResult result;
    if (!deviceAnswers(control))
        return result;

    // The grab comes before the folder test: the frame is on the clipboard, for pasting into the
    // chart, also when the folder is missing. A grab that found no frame leaves whatever the
    // clipboard held before, which must never be filed as this patient's still.
    if (!control.invoke(DispatchId::GrabFrame, {}).toBool()) {
        result.outcome = StillOutcome::GrabFailed;
        result.reason = control.lastError();
        return result;
    }
    // Taken at once, so that the device holds no frame of the pipeline beyond this still.
    std::optional<StillPlanes> planes =
        control.grabbedPlanes ? control.grabbedPlanes() : std::nullopt;

    fileSystemSlot = factory.create();
    const ReleaseAtEnd release(fileSystemSlot);
    FileSystem &fileSystem = *fileSystemSlot;
    if (!fileSystem.folderExists(request.folder)) {
        result.outcome = StillOutcome::NoFolder;
        return result;
    }

    OwnStills *own = request.ownStills;
    // A counter of 100 is the last of a second; after it the search starts over, and finds
    // whatever was freed.
    const bool afterOwn = own && own->counter >= 0 && own->counter < 100 &&
                          own->folder == request.folder && own->clockText == request.clockText;
    std::optional<QString> path =
        StillNaming::firstFreeStillPath(fileSystem, request.folder, request.clockText,
                                        afterOwn ? own->counter + 1 : StillNaming::kFirstCounter);
    if (!path) {
        result.outcome = StillOutcome::NoFreeName;
        return result;
    }

    if (request.beforeWrite)
        request.beforeWrite();

    JpegWriter writer(clipboard, std::move(planes), request.encoder);
    qint32 written = writer.CliptoJPEG(*path, request.quality, 0);
    while (written == JpegResult::Exists) {
        path = StillNaming::firstFreeStillPathAfter(fileSystem, request.folder, request.clockText,
                                                    *path);
        if (!path) {
            result.outcome = StillOutcome::NoFreeName;
            return result;
        }
        written = writer.CliptoJPEG(*path, request.quality, 0);
    }
    result.path = *path;
    if (written != JpegResult::Ok) {
        result.outcome = StillOutcome::WriteFailed;
        result.reason = writer.lastError();
        return result;
    }
    if (own)
        *own = OwnStills{request.folder, request.clockText, StillNaming::counterOf(*path)};
    result.outcome = StillOutcome::Saved;
    return result;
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
