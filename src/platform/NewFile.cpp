#include "platform/NewFile.h"

#include "platform/FolderSync.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

/// Whether `step` succeeded; its errno in `failure` when not.
bool succeeded(const Result<> &step, int *failure)
{
    if (!step)
        *failure = step.failure().error;
    return step.ok();
}

/// What a write came to.
enum class Outcome { Written, Exists, Failed };

/// The folder and the name of a path, as the system spells them.
struct Place {
    QByteArray folder;
    QByteArray name;
};

Place placeOf(const QByteArray &nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    if (slash < 0)
        return {QByteArrayLiteral("."), nativePath};
    return {slash == 0 ? QByteArrayLiteral("/") : nativePath.left(slash),
            nativePath.mid(slash + 1)};
}

bool unnamedUnsupported(int code)
{
    // EISDIR: a kernel that does not know O_TMPFILE reads it as O_DIRECTORY.
    return code == EOPNOTSUPP || code == ENOTSUP || code == EISDIR || code == EINVAL ||
           code == ENOSYS;
}

bool noReplaceUnsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP;
}

bool linkUnsupported(int code)
{
    return code == EPERM || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

/// The identity of the file `fd` stands for, by which its name is known to be still its own.
bool identify(int fd, struct stat *identity, int *failure)
{
    if (::fstat(fd, identity) == 0)
        return true;
    *failure = errno;
    return false;
}

/// Whether `name` in the folder is still the file `file` stands for: only then is it ours to
/// remove.
bool isOurs(int folder, const char *name, const struct stat &file)
{
    struct stat now {};
    return ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == file.st_dev &&
           now.st_ino == file.st_ino;
}

/// How giving a written file its name ended.
enum class Naming { Done, Taken, Failed, Unsupported };

Naming namingOf(int code, bool unsupported)
{
    if (code == EEXIST)
        return Naming::Taken;
    return unsupported ? Naming::Unsupported : Naming::Failed;
}

/// Links the unnamed file `fd` to `name`. Through /proc, as any user may; where /proc is not
/// mounted, straight from the descriptor, which the kernel allows only to a privileged user.
Naming linkUnnamed(int fd, int folder, const char *name, int *failure)
{
    char procPath[32];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, procPath, folder, name, AT_SYMLINK_FOLLOW) == 0)
        return Naming::Done;
    *failure = errno;
    if (*failure != ENOENT)
        return namingOf(*failure, linkUnsupported(*failure));
    if (::linkat(fd, "", folder, name, AT_EMPTY_PATH) == 0)
        return Naming::Done;
    *failure = errno;
    // Either way ENOENT may also mean the folder itself is gone: the next way says which.
    return namingOf(*failure, *failure == ENOENT || linkUnsupported(*failure));
}

/// Syncs the folder entry of the file just named, and closes the file. On failure the name is
/// removed again while it still stands for this file.
bool finishNamed(UniqueFd &file, const struct stat &identity, int folder,
                 const QByteArray &nativePath, const char *name, int *failure)
{
    bool ok = succeeded(syncFolderOfNative(nativePath), failure);
    int closeFailure = 0;
    if (file.isOpen() && !succeeded(file.close(), ok ? failure : &closeFailure))
        ok = false;
    if (!ok && isOurs(folder, name, identity))
        ::unlinkat(folder, name, 0);
    return ok;
}

/// The bytes written and synced into a file of no name, which then gets its name by a link that
/// fails on any existing name. Nothing is visible in the folder until the link, and a kill or a
/// failure before it leaves nothing at all.
Outcome writeUnnamed(int folder, const QByteArray &nativePath, const char *name, const void *data,
                     std::size_t size, int *failure, bool *unsupported)
{
    UniqueFd file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        *failure = errno;
        *unsupported = unnamedUnsupported(*failure);
        return Outcome::Failed;
    }
    struct stat identity {};
    if (!identify(file.get(), &identity, failure) ||
        !succeeded(writeAll(file.get(), data, size), failure) ||
        !succeeded(syncFileData(file.get()), failure))
        return Outcome::Failed;
    switch (linkUnnamed(file.get(), folder, name, failure)) {
    case Naming::Done:
        break;
    case Naming::Taken:
        return Outcome::Exists;
    case Naming::Unsupported:
        *unsupported = true;
        return Outcome::Failed;
    case Naming::Failed:
        return Outcome::Failed;
    }
    return finishNamed(file, identity, folder, nativePath, name, failure) ? Outcome::Written
                                                                          : Outcome::Failed;
}

/// Creates a hidden file of a fresh name in the folder, with the mode a file created under the
/// final name would get; `hiddenName` receives its name.
int createHidden(int folder, QByteArray *hiddenName, int *failure)
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = QByteArrayLiteral(".tavrelo-still-");
        for (int i = 0; i < 8; ++i)
            candidate += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        const int fd = ::openat(folder, candidate.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *hiddenName = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            *failure = errno;
            return -1;
        }
    }
    *failure = EEXIST;
    return -1;
}

/// Gives the hidden file `hidden` the name `name` unless something has that name, from the way
/// `naming` down, stepping down where the file system lacks a way.
Naming nameHidden(int folder, const char *hidden, const char *name, NewFileNaming naming,
                  int *failure)
{
    if (naming <= NewFileNaming::NoReplaceRename) {
        if (::renameat2(folder, hidden, folder, name, RENAME_NOREPLACE) == 0)
            return Naming::Done;
        *failure = errno;
        if (!noReplaceUnsupported(*failure))
            return namingOf(*failure, false);
    }
    if (naming <= NewFileNaming::HardLink) {
        if (::linkat(folder, hidden, folder, name, 0) == 0) {
            ::unlinkat(folder, hidden, 0);
            return Naming::Done;
        }
        *failure = errno;
        if (!linkUnsupported(*failure))
            return namingOf(*failure, false);
    }
    // Neither here (some network shares): an exclusive create claims the name, and the written
    // file replaces that empty claim of ours, which no other writer would ever replace.
    UniqueFd claim(
        ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!claim.isOpen()) {
        *failure = errno;
        return namingOf(*failure, false);
    }
    struct stat claimed {};
    const bool known = ::fstat(claim.get(), &claimed) == 0;
    claim.reset();
    if (::renameat(folder, hidden, folder, name) == 0)
        return Naming::Done;
    *failure = errno;
    if (known && isOurs(folder, name, claimed))
        ::unlinkat(folder, name, 0);
    return Naming::Failed;
}

/// The bytes written and synced under a hidden name in the folder, for file systems without
/// files of no name; the file then gets its name without replacing anything.
Outcome writeHidden(int folder, const QByteArray &nativePath, const char *name, const void *data,
                    std::size_t size, NewFileNaming naming, int *failure)
{
    QByteArray hidden;
    UniqueFd file(createHidden(folder, &hidden, failure));
    if (file.get() < 0)
        return Outcome::Failed;
    struct stat identity {};
    bool ok = identify(file.get(), &identity, failure) &&
              succeeded(writeAll(file.get(), data, size), failure) &&
              succeeded(syncFileData(file.get()), failure);
    if (ok && !succeeded(file.close(), failure))
        ok = false;
    if (!ok) {
        ::unlinkat(folder, hidden.constData(), 0);
        return Outcome::Failed;
    }
    const Naming named = nameHidden(folder, hidden.constData(), name, naming, failure);
    if (named != Naming::Done) {
        ::unlinkat(folder, hidden.constData(), 0);
        return named == Naming::Taken ? Outcome::Exists : Outcome::Failed;
    }
    return finishNamed(file, identity, folder, nativePath, name, failure) ? Outcome::Written
                                                                          : Outcome::Failed;
}

} // namespace

Result<void, NewFileFailure> writeNewFile(const QString &path, const void *data, std::size_t size,
                                          NewFileNaming naming)
{
    const auto failWith = [](int failure, Outcome outcome) {
        return Failure<NewFileFailure>::ofErrno(
            failure, outcome == Outcome::Exists ? NewFileFailure::Exists : NewFileFailure::Failed);
    };
    const QByteArray nativePath = QFile::encodeName(path);
    const Place place = placeOf(nativePath);
    if (place.name.isEmpty())
        return failWith(EISDIR, Outcome::Failed);
    // Held while the file is written and named, so that it is named in the folder it was
    // written in.
    const UniqueFd folder(::open(place.folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return failWith(errno, Outcome::Failed);
    int failure = 0;
    if (naming == NewFileNaming::Unnamed) {
        bool unsupported = false;
        const Outcome result = writeUnnamed(folder.get(), nativePath, place.name.constData(), data,
                                            size, &failure, &unsupported);
        if (result == Outcome::Written)
            return {};
        if (!unsupported)
            return failWith(failure, result);
        failure = 0;
        naming = NewFileNaming::NoReplaceRename;
    }
    const Outcome result =
        writeHidden(folder.get(), nativePath, place.name.constData(), data, size, naming, &failure);
    if (result == Outcome::Written)
        return {};
    return failWith(failure, result);
}

NewFileFolder::NewFileFolder(NewFileFolder &&other) noexcept : m_fd(std::exchange(other.m_fd, -1))
{
}

NewFileFolder &NewFileFolder::operator=(NewFileFolder &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

NewFileFolder::~NewFileFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Result<NewFileFolder> NewFileFolder::open(const QString &folder)
{
    // Readable, not a mere path: the same descriptor syncs the folder's entries.
    NewFileFolder opened;
    opened.m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened.m_fd < 0)
        return Failure<>::ofErrno(errno);
    return opened;
}

bool NewFileFolder::isOpen() const
{
    return m_fd >= 0;
}

int NewFileFolder::fd() const
{
    return m_fd;
}

Result<> NewFileFolder::sync() const
{
    while (::fsync(m_fd) != 0) {
        if (errno != EINTR)
            return Failure<>::ofErrno(errno);
    }
    return {};
}

struct PreparedFile::Data {
    int folder = -1; // the writer's, held open by it for as long as this file
    NewFileNaming naming = NewFileNaming::Unnamed;
    UniqueFd file;     // the unnamed file, until it is named
    QByteArray hidden; // the hidden name, until it is named
    struct stat identity {};
    QByteArray name; // once named

    ~Data()
    {
        if (name.isEmpty() && !hidden.isEmpty())
            ::unlinkat(folder, hidden.constData(), 0);
    }
};

PreparedFile::PreparedFile() = default;
PreparedFile::PreparedFile(PreparedFile &&) noexcept = default;
PreparedFile &PreparedFile::operator=(PreparedFile &&) noexcept = default;
PreparedFile::~PreparedFile() = default;

Result<PreparedFile, NewFileFailure> PreparedFile::prepare(const NewFileFolder &folder,
                                                           const void *data, std::size_t size,
                                                           NewFileNaming naming)
{
    const auto failed = [](int code) {
        return Failure<NewFileFailure>::ofErrno(code, NewFileFailure::Failed);
    };
    PreparedFile prepared;
    prepared.d = std::make_unique<Data>();
    Data &p = *prepared.d;
    p.folder = folder.fd();
    int failure = 0;
    if (naming == NewFileNaming::Unnamed) {
        p.file.reset(::openat(p.folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (p.file.isOpen()) {
            if (!identify(p.file.get(), &p.identity, &failure) ||
                !succeeded(writeAll(p.file.get(), data, size), &failure) ||
                !succeeded(syncFileData(p.file.get()), &failure))
                return failed(failure);
            p.naming = NewFileNaming::Unnamed;
            return prepared;
        }
        if (!unnamedUnsupported(errno))
            return failed(errno);
        naming = NewFileNaming::NoReplaceRename;
    }
    p.naming = naming;
    UniqueFd file(createHidden(p.folder, &p.hidden, &failure));
    if (!file.isOpen())
        return failed(failure);
    bool ok = identify(file.get(), &p.identity, &failure) &&
              succeeded(writeAll(file.get(), data, size), &failure) &&
              succeeded(syncFileData(file.get()), &failure);
    if (ok && !succeeded(file.close(), &failure))
        ok = false;
    if (!ok)
        return failed(failure); // the hidden file goes with the data
    return prepared;
}

Result<void, NewFileFailure> PreparedFile::nameAs(const QString &name)
{
    const QByteArray native = QFile::encodeName(name);
    int failure = 0;
    Naming named = Naming::Failed;
    if (d->naming == NewFileNaming::Unnamed) {
        named = linkUnnamed(d->file.get(), d->folder, native.constData(), &failure);
        if (named == Naming::Done) {
            d->name = native;
            int closeFailure = 0;
            if (!succeeded(d->file.close(), &closeFailure)) {
                unname();
                return Failure<NewFileFailure>::ofErrno(closeFailure, NewFileFailure::Failed);
            }
            return {};
        }
        if (named == Naming::Unsupported) {
            // This file system links no unnamed file: the bytes go again under a hidden name.
            d->naming = NewFileNaming::NoReplaceRename;
            return Failure<NewFileFailure>::ofErrno(failure, NewFileFailure::Failed);
        }
    } else {
        // From the way given down, as far as this file system needs.
        named =
            nameHidden(d->folder, d->hidden.constData(), native.constData(), d->naming, &failure);
        if (named == Naming::Done) {
            d->name = native;
            d->hidden.clear();
            return {};
        }
    }
    if (named == Naming::Taken)
        return Failure<NewFileFailure>::ofErrno(EEXIST, NewFileFailure::Exists);
    return Failure<NewFileFailure>::ofErrno(failure, NewFileFailure::Failed);
}

void PreparedFile::unname()
{
    if (!d || d->name.isEmpty())
        return;
    if (isOurs(d->folder, d->name.constData(), d->identity))
        ::unlinkat(d->folder, d->name.constData(), 0);
    d->name.clear();
}

NewFileNaming PreparedFile::naming() const
{
    return d ? d->naming : NewFileNaming::Unnamed;
}
