#pragma once

#include <QString>

#include <cstddef>

/// What writeNewFile() did.
enum class NewFileResult {
    Written, // the file holds the bytes, synced with its folder entry
    Exists,  // a file of that name exists; it was left alone
    Failed,  // could not be created or written; none is left
};

/// Writes `size` bytes into a file of a name that nothing has yet. The file is created
/// exclusively: a file of that name, also one another program created a moment ago, is never
/// replaced. Its data and its entry in the folder are on the disk before Written, so a power
/// cut right after loses nothing; a file cut off by a failure is removed again. On failure
/// `reason` (when given) receives the system's words.
NewFileResult writeNewFile(const QString &path, const void *data, std::size_t size,
                           QString *reason = nullptr);
