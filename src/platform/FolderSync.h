#pragma once

#include <QByteArray>
#include <QString>

/// Makes the folder entry of `fileName` durable: after a rename into the folder, syncing it
/// makes the new file the one found after a power failure. A file system that cannot sync a
/// folder counts as synced. False when the folder cannot be opened or synced.
bool syncFolderOf(const QString &fileName);

/// The same for a file name in the system's encoding, as given to open(); on failure `error`
/// (when given) receives errno.
bool syncFolderOfNative(const QByteArray &nativeFileName, int *error = nullptr);
