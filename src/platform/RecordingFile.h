#pragma once

#include <QString>

/// File steps of a recording: the capture file's folder, and storing the finished recording.
namespace RecordingFile {

/// Creates the folder of `filePath` and any missing parents, each new one with mode 0700
/// (a recording of a patient is nobody else's business). False with the reason on failure, and
/// when the folder is another user's or others may write into it.
bool makeParentFolder(const QString &filePath, QString *error);

/// Moves `from` to `to` without ever replacing an existing `to`, also across file systems:
/// an atomic no-replace rename where the file system offers one, else a hard link and an
/// unlink, else an exclusive create, copy and flush before `from` is removed. The existence
/// test and the creation are one step, so a file that appears meanwhile is never overwritten.
bool moveWithoutReplacing(const QString &from, const QString &to, QString *error);

/// Creates `path` empty for a recording to be written into, or empties the one there; a link at
/// `path` is removed first, never followed. False with the reason in the system's words, which a
/// recording element would not give, and for a FIFO or device at `path` (left as it is).
bool prepareCaptureFile(const QString &path, QString *error);

/// True when `path` names a regular file (not a device, link or folder).
bool isRegularFile(const QString &path);

} // namespace RecordingFile
