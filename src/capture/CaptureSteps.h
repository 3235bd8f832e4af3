#pragma once

#include "jpeg/StillPlanes.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class Clipboard;
class FileSystem;
class FileSystemFactory;
struct JpegEncoder;

/// The steps of a still and of a movie that touch no widget: the device check, the grab, the
/// folder test, the name search, the write, the record and the save. Each capture returns what
/// happened with its reason; the main window turns that into messages, captions and the status
/// line. One still path serves the still command and every still of a burst.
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

enum class StillOutcome {
    Saved,
    NoDevice,
    GrabFailed, // the device answered but had no frame: nothing may be filed
    NoFolder,
    NoFreeName, // all 101 names of this second are taken
    WriteFailed,
};

struct StillResult {
    StillOutcome outcome = StillOutcome::NoDevice;
    QString path;   // the file written, or the one that could not be
    QString reason; // the device's or the writer's words on failure
};

/// The station's own last still, kept by the caller from one still to the next. Every name of
/// that second before it was found taken or was written by the station moments ago, so the next
/// still of the same clock text into the same folder asks only about the names after it: on a
/// share each question is a round trip, and a burst's tenth still of a second would ask ten.
struct OwnStills {
    QString folder;
    QString clockText;
    int counter = -1; // none yet
};

struct StillRequest {
    QString folder;    // the save folder box's text, as typed
    QString clockText; // the exam clock text, "yyyy/mm/dd hh:mm:ss"
    quint8 quality = 0;
    /// Runs once the name is known, right before the write: the clip window shows the frame.
    std::function<void()> beforeWrite;
    /// Kept from one still to the next by the caller; none: a fresh one for this still.
    JpegEncoder *encoder = nullptr;
    /// Kept from one still to the next by the caller; none: every name is asked about.
    OwnStills *ownStills = nullptr;
};

/// Device check, grab onto the clipboard, folder test, first free hhmmss_NN.jpg, the write.
/// The file-system object is made into `fileSystemSlot` after the grab and released at the end.
/// The writer creates files exclusively; a name taken by another program since the search is
/// skipped, so a still never replaces a file.
StillResult takeStill(const Dispatch &control, Clipboard &clipboard, FileSystemFactory &factory,
                      std::unique_ptr<FileSystem> &fileSystemSlot, const StillRequest &request);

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
