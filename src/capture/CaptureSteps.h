#pragma once

#include "jpeg/StillPlanes.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <functional>
#include <optional>

class FileSystem;

/// The capture steps that touch no widget: the device check, what became of a still, and a
/// movie's name search, record and save. A movie returns what happened with its reason; the main
/// window turns that into messages, captions and the status line. A still's file is the still
/// writer's (StillWriter), which tells its outcome here.
namespace CaptureSteps {

/// The capture control's dispatch surface as the steps use it: the window hands its control
/// VideoCap1, tests a fake device.
struct Dispatch {
    std::function<QVariant(int id)> get;
    std::function<QVariant(int id, const QVariantList &args)> invoke;
    std::function<QString()> lastError;
    /// The planes of the frame the last grab put on the clipboard; may be left empty.
    std::function<std::optional<StillPlanes>()> grabbedPlanes;
    /// Whether the last save (25) failed on a name that something has already; may be left
    /// empty.
    std::function<bool()> saveFoundNameTaken;
};

/// A device answers when it offers its source (19) or its format (18); both are read, in that
/// order, as the control expects.
bool deviceAnswers(const Dispatch &control);

/// What became of a still handed to the writer. A missing device or a grab without a frame end
/// the still at the key, before there is anything to write.
enum class StillOutcome {
    Saved,
    NoFolder,
    NoFreeName, // all 101 names of this second are taken
    WriteFailed,
};

/// The movie of one clock second: hhmmss.avi, then hhmmss_01.avi to hhmmss_99.avi.
QString movieCandidate(const QString &folder, const QString &hhmmss, int counter);
constexpr int kLastMovieCounter = 99;

enum class MovieOutcome { Saved, NoFreeName, RecordFailed, SaveFailed };

struct MovieResult {
    MovieOutcome outcome = MovieOutcome::NoFreeName;
    QString path;   // the file saved, or the one that could not be
    QString reason; // the engine's words on failure
};

/// Records one clip (26) and saves it (25) under the first free name for the time in
/// `clockText`, read before the recording starts. Window events run inside the record call:
/// the folder and clock are taken first. When the save fails because the name is taken (by
/// anything: a file that appeared while recording, a link that the name search did not see),
/// the next free name is tried.
MovieResult recordMovie(const Dispatch &control, FileSystem &fileSystem, const QString &folder,
                        const QString &clockText);

/// Finishes the movie saves into `folder` that a kill or a power cut cut short: a copy that was
/// whole gets the first free name of its own second, a partial one goes (its recording stayed
/// in the capture file, which nothing has replaced before the next recording). Returns the
/// paths of the movies so named.
QStringList finishInterruptedMovies(FileSystem &fileSystem, const QString &folder);

} // namespace CaptureSteps
