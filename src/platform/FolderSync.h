#pragma once

#include "platform/Result.h"

#include <QByteArray>

// The captures' rule, one for a still and a movie: a capture is reported saved only once its
// bytes and its name are on the disk. A file system that answers a sync with "cannot" (EINVAL,
// ENOTSUP) has put nothing on a disk either, so it fails the capture as an I/O error does.

/// Puts the data of the open file `fd` on the disk, by the captures' rule.
Result<> syncFileData(int fd);

/// Puts the folder entry of `nativeFileName` (a name in the system's encoding, as given to
/// open()) on the disk, by the captures' rule: after a rename into the folder, the new name is
/// the one found after a power failure.
Result<> syncFolderOfNative(const QByteArray &nativeFileName);
