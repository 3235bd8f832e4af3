#pragma once

#include "platform/UniqueFd.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

/// File steps of a recording: the capture file's folder, and storing the finished recording.
namespace RecordingFile {

/// Creates the folder of `filePath` and any missing parents, each new one with mode 0700
/// (a recording of a patient is nobody else's business). A failure also when the folder is
/// another user's or others may write into it.
Result<> makeParentFolder(const QString &filePath);

/// The capture file as opened for one recording, read and written through this descriptor
/// only; closed when it goes.
class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(int fd) : m_fd(fd) {}

    int fd() const { return m_fd.get(); }
    bool isOpen() const { return m_fd.isOpen(); }
    void close() { m_fd.reset(); }

private:
    UniqueFd m_fd;
};

/// Opens `path` for a recording, emptied, in one step with its checks: the folder must be the
/// user's alone (as makeParentFolder() leaves it), and what the name gives must be a regular
/// file of the user's with no other name; a link there is removed, never followed. The
/// recording is then written through the descriptor, so nothing put at the name afterwards is
/// written to. On failure, the reason is in the system's words; a FIFO or device at `path` is
/// left as it is.
Result<OpenFile> openCaptureFile(const QString &path);

/// Why moveWithoutReplacing() did not store the movie.
enum class MoveFailure {
    NameTaken, // something has the name already
    Failed,
};

/// Moves `from` to `to` without ever replacing an existing `to`, also across file systems:
/// an atomic no-replace rename where the file system offers one, else a hard link, else a
/// copy under a hidden name that gets its name only once it is whole and on the disk. The
/// existence test and the naming are one step where the file system allows, so a file that
/// appears meanwhile is never overwritten. The movie gets the mode, group and access list that
/// a file newly created in the folder of `to` gets. True only once the data and the name are
/// on the disk; on failure nothing is left under `to` and `from` is kept. With `recordedFd`,
/// `from` must still name the file open there.
Result<void, MoveFailure> moveWithoutReplacing(const QString &from, const QString &to,
                                               int recordedFd = -1);

/// Names of the hidden files a save leaves beside the movie while it copies.
bool isSaveLeftover(const QString &fileName);

/// Finishes what saves cut short by a kill or a power cut left in `folder`, but none that a
/// save running now is still doing: a copy that was whole gets a name from `freeName` (asked
/// with the name it was meant for and the name found taken last, empty at first; nothing when
/// no name is free), a partial one is removed. Returns the paths of the movies given a name.
QStringList finishInterruptedSaves(
    const QString &folder,
    const std::function<std::optional<QString>(const QString &meantFor, const QString &taken)>
        &freeName);

/// True when `path` names a regular file (not a device, link or folder).
bool isRegularFile(const QString &path);

} // namespace RecordingFile
