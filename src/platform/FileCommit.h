#pragma once

#include "platform/RegularFile.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>

/// The outcome of replacing a file; the failure's reason is in the system's words or ours.
using FileCommit = Result<>;

/// Replaces the regular file `path` (or creates it) with `bytes` as one commit: a temporary
/// file in the same folder, synced, renamed over the old one, the folder synced. A kill or a
/// power failure leaves the old content or the new. A link at `path` is followed only as
/// followPermittedLinks allows, and the file it leads to is the one replaced; anything else
/// than a regular file there is left alone. The file keeps its mode; a new one gets the
/// user's. In a shared folder (setgid and group-writable) the group can always read and write
/// it, whatever the user's umask. `committed`, when given, receives the stamp of the file as
/// committed (none when it could not be told), so that a later look at the path can tell
/// whether anything changed or replaced it since, without reading it.
FileCommit commitFile(const QString &path, const QByteArray &bytes,
                      std::optional<FileStamp> *committed = nullptr);
