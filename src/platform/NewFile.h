#pragma once

#include "platform/Result.h"

#include <QString>

#include <cstddef>

/// Why writeNewFile() wrote no file.
enum class NewFileFailure {
    Exists, // a file of that name exists; it was left alone
    Failed, // could not be created or written; none is left
};

/// How a new file gets its name once its bytes are on the disk. Each way is for file systems
/// that lack the one before it, and writeNewFile() steps down by itself when a file system says
/// it lacks one; a test names the first way to try.
enum class NewFileNaming {
    Unnamed,         // written without a name (O_TMPFILE), then linked to its name
    NoReplaceRename, // written under a hidden name beside it, renamed without replacing
    HardLink,        // written under a hidden name beside it, linked to its name
    Reservation,     // written under a hidden name, renamed over its name made empty just
                     // before (only a kill between those two steps leaves an empty file there)
};

/// Writes `size` bytes into a file of a name that nothing has yet. The name is taken
/// exclusively: a file of that name, also one another program created a moment ago, is never
/// replaced. The name appears only once the bytes under it are whole and on the disk, so a kill
/// or a failure during the write leaves nothing under it, and its entry in the folder is on the
/// disk before success, so a power cut right after loses nothing. The file gets the mode of any
/// new file in the folder.
Result<void, NewFileFailure> writeNewFile(const QString &path, const void *data, std::size_t size,
                                          NewFileNaming naming = NewFileNaming::Unnamed);
