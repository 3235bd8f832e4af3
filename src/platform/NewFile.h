#pragma once

#include "platform/Result.h"

#include <QString>

#include <cstddef>
#include <memory>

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

/// A folder held open for writing several new files into it and syncing their names at once.
class NewFileFolder {
public:
    NewFileFolder() = default;
    NewFileFolder(NewFileFolder &&) noexcept;
    NewFileFolder &operator=(NewFileFolder &&) noexcept;
    ~NewFileFolder();

    static Result<NewFileFolder> open(const QString &folder);
    bool isOpen() const;
    /// Puts every name given in the folder since the last sync on the disk, by the captures'
    /// rule; one sync covers all of them.
    Result<> sync() const;
    int fd() const;

private:
    int m_fd = -1;
};

/// A new file's bytes written and on the disk in a folder, not yet under its name: the halves
/// of writeNewFile() for a writer that names the file only once it knows which name is free,
/// and syncs the folder once for all the files it named (NewFileFolder::sync()). Until it is
/// named nothing shows in the folder; one never named leaves nothing behind.
class PreparedFile {
public:
    PreparedFile();
    PreparedFile(PreparedFile &&) noexcept;
    PreparedFile &operator=(PreparedFile &&) noexcept;
    ~PreparedFile();

    /// Writes and syncs `size` bytes in `folder`, starting from the way `naming`.
    static Result<PreparedFile, NewFileFailure>
    prepare(const NewFileFolder &folder, const void *data, std::size_t size, NewFileNaming naming);
    /// Gives the file `name` in its folder unless something has that name (Exists: it stays
    /// unnamed, to be given another). The folder is not synced here.
    Result<void, NewFileFailure> nameAs(const QString &name);
    /// Takes the name away again while it still stands for this file: its folder could not be
    /// synced, so it must not stay as a file that looks saved.
    void unname();
    /// The way the next file starts from. After a failed nameAs() of a file of no name, a way
    /// other than Unnamed says that this file system cannot link one: prepare the bytes again.
    NewFileNaming naming() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};
