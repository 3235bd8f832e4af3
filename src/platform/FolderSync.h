#pragma once

#include <QByteArray>
#include <QString>

/// Makes the folder entry of `fileName` durable: after a rename into the folder, syncing it
/// makes the new file the one found after a power failure. A file system that cannot sync a
/// folder counts as synced (the profile's commit). False when the folder cannot be opened or
/// synced.
bool syncFolderOf(const QString &fileName);

// The captures' rule, one for a still and a movie: a capture is reported saved only once its
// bytes and its name are on the disk. A file system that answers a sync with "cannot" (EINVAL,
// ENOTSUP) has put nothing on a disk either, so it fails the capture as an I/O error does.

/// Puts the data of the open file `fd` on the disk, by the captures' rule; on failure `error`
/// (when given) receives errno.
bool syncFileData(int fd, int *error = nullptr);

/// Puts the folder entry of `nativeFileName` (a name in the system's encoding, as given to
/// open()) on the disk, by the captures' rule; on failure `error` (when given) receives errno.
bool syncFolderOfNative(const QByteArray &nativeFileName, int *error = nullptr);
