#include "platform/RecordingFile.h"

#include "platform/FolderSync.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// A copy across file systems is written under the first name, and renamed to the second once
// it is whole and on the disk; each carries the movie's own name, then a unique tail. A copy
// being written is locked by its writer, so that a station starting meanwhile leaves it alone.
const QByteArray kCopying = QByteArrayLiteral(".tavrelo-saving-");
const QByteArray kWhole = QByteArrayLiteral(".tavrelo-saved-");
// A file made only to learn what a new file in the save folder looks like.
const QByteArray kProbe = QByteArrayLiteral(".tavrelo-mode-");
const char *const kAccessList = "system.posix_acl_access";

QString reason(const QString &what, const QString &path, int error)
{
    return QStringLiteral("%2 %1: %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

constexpr qsizetype kTailLength = 8;
const char kTailLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

/// A tail that no other save in the folder uses.
QByteArray uniqueTail()
{
    QByteArray tail(kTailLength, '\0');
    for (char &c : tail)
        c = kTailLetters[QRandomGenerator::global()->bounded(int(sizeof kTailLetters - 1))];
    return tail;
}

bool isTail(const QByteArray &text)
{
    return text.size() == kTailLength && std::all_of(text.begin(), text.end(), [](char c) {
               return c != '\0' && std::strchr(kTailLetters, c) != nullptr;
           });
}

enum class Leftover { None, Copying, Whole, Probe };

/// What a hidden file of a save is, and the name of the movie it carries. Names of another
/// making (an older station's copy, which tells neither its name nor whether it is whole) are
/// none of these, and left alone.
Leftover leftoverOf(const QByteArray &name, QByteArray *meantFor)
{
    const auto carries = [&](const QByteArray &prefix) {
        if (!name.startsWith(prefix))
            return false;
        const QByteArray rest = name.mid(prefix.size());
        const qsizetype dash = rest.lastIndexOf('-');
        if (dash <= 0 || !isTail(rest.mid(dash + 1)))
            return false;
        *meantFor = rest.left(dash);
        return true;
    };
    if (carries(kWhole))
        return Leftover::Whole;
    if (carries(kCopying))
        return Leftover::Copying;
    if (name.startsWith(kProbe) && isTail(name.mid(kProbe.size())))
        return Leftover::Probe;
    return Leftover::None;
}

/// Creates a file of a fresh name `prefix` + tail exclusively, with the mode of any new file.
int createUnique(const QByteArray &prefix, QByteArray *path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *path = prefix + uniqueTail();
        const int fd = ::open(path->constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

/// Copies the whole file open at `in` into the open file `out` and puts it on the disk.
bool copyAndFlush(int in, int out, const QString &toText, QString *error)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(in, buffer.data(), static_cast<size_t>(buffer.size()), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = reason(QStringLiteral("に保存する録画を読めません"), toText, errno);
            return false;
        }
        if (got == 0)
            break;
        const Result<> written = writeAll(out, buffer.constData(), static_cast<size_t>(got));
        if (!written) {
            *error = reason(QStringLiteral("に書き込めません"), toText, written.failure().error);
            return false;
        }
        offset += got;
    }
    const Result<> synced = syncFileData(out);
    if (!synced) {
        *error =
            reason(QStringLiteral("をディスクに書き出せません"), toText, synced.failure().error);
        return false;
    }
    return true;
}

/// What the system gives a file newly created in a folder: its mode after the umask or the
/// folder's default access list, its group (the folder's own in a setgid folder), and the
/// access list that it inherits.
struct NewFileLook {
    mode_t mode = 0;
    gid_t group = 0;
    QByteArray accessList;
};

/// Learns the look of a new file in `folder` from one made there and dropped at once: only the
/// file system itself knows all its rules (umask, default lists, setgid, mount options).
bool lookOfNewFile(const QByteArray &folder, NewFileLook *look, int *failure)
{
    int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EACCES && errno != EROFS) {
        // No unnamed files here (a network share): a named one, removed again at once.
        QByteArray probe;
        fd = createUnique(folder + '/' + kProbe, &probe);
        if (fd >= 0)
            ::unlink(probe.constData());
    }
    if (fd < 0) {
        *failure = errno;
        return false;
    }
    const UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *failure = errno;
        return false;
    }
    look->mode = st.st_mode & 07777;
    look->group = st.st_gid;
    const ssize_t size = ::fgetxattr(fd, kAccessList, nullptr, 0);
    if (size > 0) {
        look->accessList.resize(size);
        if (::fgetxattr(fd, kAccessList, look->accessList.data(), size_t(size)) != size)
            look->accessList.clear();
    }
    return true;
}

/// Gives the open file `fd` that look; false when the system refuses any part of it.
bool giveLook(int fd, const NewFileLook &look)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (st.st_gid != look.group && ::fchown(fd, uid_t(-1), look.group) != 0)
        return false;
    if (::fchmod(fd, look.mode) != 0)
        return false;
    if (!look.accessList.isEmpty())
        return ::fsetxattr(fd, kAccessList, look.accessList.constData(),
                           size_t(look.accessList.size()), 0) == 0;
    return ::fremovexattr(fd, kAccessList) == 0 || errno == ENODATA || errno == ENOTSUP;
}

bool noReplaceUnsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP;
}

bool linkUnsupported(int code)
{
    return code == EPERM || code == ENOTSUP || code == EOPNOTSUPP;
}

enum class Placed { Renamed, Linked, Failed, Unsupported };

/// Gives `from` the name `to` unless that name exists: a no-replace rename, else a hard link
/// (`from` then keeps its name too).
Placed placeWithoutReplacing(const QByteArray &from, const QByteArray &to, int *code)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return Placed::Renamed;
    *code = errno;
    if (!noReplaceUnsupported(*code))
        return Placed::Failed;
    // The file system has no no-replace rename: a hard link fails on an existing name too.
    if (::link(from.constData(), to.constData()) == 0)
        return Placed::Linked;
    *code = errno;
    return linkUnsupported(*code) ? Placed::Unsupported : Placed::Failed;
}

/// Anything at all at `path`, a link to nothing too. A name that cannot be looked at is left to
/// the step that makes it, which then says why.
bool taken(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0;
}

/// Gives the whole copy `whole` the name `to`, never replacing a file there. On a share that
/// has neither a no-replace rename nor hard links, only a plain rename makes the name appear
/// with the bytes whole; the name is tested right before it, which leaves a moment in which
/// another program's new file of that name could be replaced.
bool nameWholeCopy(const QByteArray &whole, const QByteArray &to, int *code)
{
    switch (placeWithoutReplacing(whole, to, code)) {
    case Placed::Renamed:
        return true;
    case Placed::Linked:
        ::unlink(whole.constData());
        return true;
    case Placed::Failed:
        return false;
    case Placed::Unsupported:
        break;
    }
    if (taken(to)) {
        *code = EEXIST;
        return false;
    }
    if (::rename(whole.constData(), to.constData()) != 0) {
        *code = errno;
        return false;
    }
    return true;
}

/// Across file systems: the copy is made under a hidden name beside the target and given its
/// name only once it is complete and on the disk, so that a kill or a power cut during a long
/// copy never leaves a truncated movie under the name of a saved one. Created there, it has the
/// look of any new file in the folder.
bool copyAcross(int from, const QByteArray &to, const QString &toText, QString *error,
                bool *nameTaken)
{
    if (taken(to)) {
        // Spares a long copy; the naming below is what keeps an existing file safe.
        *nameTaken = true;
        *error = reason(QStringLiteral("として録画を保存できません"), toText, EEXIST);
        return false;
    }
    const QByteArray hidden = folderOf(to) + '/' + kCopying + nameOf(to) + '-';
    QByteArray copying;
    UniqueFd out(createUnique(hidden, &copying));
    if (out.get() < 0) {
        *error = reason(QStringLiteral("の横にファイルを作れません"), toText, errno);
        return false;
    }
    // Held until the copy has its name, also across the renames (the lock is the file's).
    ::flock(out.get(), LOCK_EX | LOCK_NB);
    if (!copyAndFlush(from, out.get(), toText, error)) {
        ::unlink(copying.constData());
        return false;
    }
    // Renamed once whole: a station starting after a kill names only such a copy.
    const QByteArray whole =
        folderOf(to) + '/' + kWhole + nameOf(to) + '-' + copying.mid(hidden.size());
    if (::rename(copying.constData(), whole.constData()) != 0) {
        *error = reason(QStringLiteral("として録画を保存できません"), toText, errno);
        ::unlink(copying.constData());
        return false;
    }
    int code = 0;
    if (!nameWholeCopy(whole, to, &code)) {
        ::unlink(whole.constData());
        *nameTaken = code == EEXIST;
        *error = reason(QStringLiteral("として録画を保存できません"), toText, code);
        return false;
    }
    Result<> named = syncFolderOfNative(to);
    if (named)
        named = out.close();
    if (!named) {
        ::unlink(to.constData());
        *error =
            reason(QStringLiteral("を保存できたか確かめられません"), toText, named.failure().error);
        return false;
    }
    return true;
}

bool makeFolder(const QByteArray &path, QString *error)
{
    struct stat st {};
    if (::stat(path.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *error = reason(QStringLiteral("はフォルダーではありません"), QString::fromLocal8Bit(path),
                        ENOTDIR);
        return false;
    }
    const int slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolder(path.left(slash), error))
        return false;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = reason(QStringLiteral("というフォルダーを作れません"),
                        QString::fromLocal8Bit(path), errno);
        return false;
    }
    return true;
}

/// Whoever can write into the capture file's folder can replace the capture file, or plant a
/// link there, while a patient is being recorded: the folder must be the user's alone.
bool privateFolder(const struct stat &st, const QString &folder, QString *error)
{
    if (st.st_uid != ::geteuid()) {
        *error =
            QStringLiteral("取込ファイルのフォルダー %1 は他のユーザーのものです。").arg(folder);
        return false;
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *error = QStringLiteral("取込ファイルのフォルダー %1 には他のユーザーも書き込めます。")
                     .arg(folder);
        return false;
    }
    return true;
}

} // namespace

namespace RecordingFile {

static bool makeParentFolderSaying(const QString &filePath, QString *error)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    const QByteArray name = QFile::encodeName(folder);
    if (!makeFolder(name, error))
        return false;
    // One made here is the user's alone; one found must already be, since changing the modes
    // of a folder the station did not make could open up or close off somebody else's files.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        *error = reason(QStringLiteral("というフォルダーを調べられません"), folder, errno);
        return false;
    }
    return privateFolder(st, folder, error);
}

static OpenFile openCaptureFileSaying(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    const QString folderText = QFileInfo(path).absolutePath();
    // The folder is held open from its check on: a folder swapped in for it meanwhile is not
    // the one the file is opened in.
    const UniqueFd folder(::open(folderOf(native).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (folder.get() < 0 || ::fstat(folder.get(), &st) != 0) {
        *error = reason(QStringLiteral("というフォルダーを調べられません"), folderText, errno);
        return {};
    }
    if (!privateFolder(st, folderText, error))
        return {};
    const QByteArray name = nameOf(native);
    // A link at the capture file's name is removed, never followed: the recording would truncate
    // and fill its target. Removing a link leaves the target alone.
    if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        ::unlinkat(folder.get(), name.constData(), 0);
    // Not blocking on a FIFO, and no link followed if one was put back meanwhile. Not emptied
    // before the checks below: the name might be a second name of another file.
    const int fd = ::openat(folder.get(), name.constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        *error = QStringLiteral("取込ファイル %1 に書き込めません: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    OpenFile file(fd);
    // A FIFO or device there is not ours to remove, and no place for a recording.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("取込ファイル %1 は普通のファイルではありません").arg(path);
        return {};
    }
    if (st.st_uid != ::geteuid() || st.st_nlink != 1) {
        *error = QStringLiteral("取込ファイル %1 は録画に使えません（所有者か名前が違います）")
                     .arg(path);
        return {};
    }
    // A movie saved before left its capture file with the save folder's mode, and a failed save
    // may have left one here: the recording starts private again, and empty.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
        *error = QStringLiteral("取込ファイル %1 に書き込めません: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    return file;
}

bool isRegularFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

static bool moveSaying(const QString &from, const QString &to, QString *error, bool *nameTaken,
                       int recordedFd)
{
    bool takenHere = false;
    if (!nameTaken)
        nameTaken = &takenHere;
    *nameTaken = false;
    if (to.isEmpty()) {
        *error = QStringLiteral("保存先が指定されていません");
        return false;
    }
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(QFileInfo(to).absoluteFilePath());
    const UniqueFd source(::open(src.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (source.get() < 0 || ::fstat(source.get(), &st) != 0) {
        *error = reason(QStringLiteral("を読めません"), from, errno);
        return false;
    }
    struct stat recorded {};
    if (!S_ISREG(st.st_mode) ||
        (recordedFd >= 0 && (::fstat(recordedFd, &recorded) != 0 || recorded.st_dev != st.st_dev ||
                             recorded.st_ino != st.st_ino))) {
        *error = QStringLiteral("取込ファイル %1 は録画したファイルではありません").arg(from);
        return false;
    }
    // The recording's data goes to the disk before it gets its name, and the name after: a
    // movie reported saved must survive a power cut a moment later.
    const Result<> synced = syncFileData(source.get());
    if (!synced) {
        *error = reason(QStringLiteral("をディスクに書き出せません"), to, synced.failure().error);
        return false;
    }
    // Renamed, the capture file keeps its private mode: it takes on the save folder's look
    // first (its own folder keeps it private meanwhile). A look the system refuses to give it
    // (a group the user is not in) is left to a copy, which is made in the folder.
    NewFileLook look;
    int failure = 0;
    if (!lookOfNewFile(folderOf(dst), &look, &failure)) {
        *error = reason(QStringLiteral("として録画を保存できません"), to, failure);
        return false;
    }
    const bool looksRight = giveLook(source.get(), look);
    int code = EXDEV;
    switch (looksRight ? placeWithoutReplacing(src, dst, &code) : Placed::Unsupported) {
    case Placed::Renamed: {
        const Result<> named = syncFolderOfNative(dst);
        if (named)
            return true;
        // Not reported saved: the recording goes back to its capture file.
        ::renameat2(AT_FDCWD, dst.constData(), AT_FDCWD, src.constData(), RENAME_NOREPLACE);
        *error =
            reason(QStringLiteral("を保存できたか確かめられません"), to, named.failure().error);
        return false;
    }
    case Placed::Linked: {
        const Result<> named = syncFolderOfNative(dst);
        if (!named) {
            ::unlink(dst.constData());
            *error =
                reason(QStringLiteral("を保存できたか確かめられません"), to, named.failure().error);
            return false;
        }
        ::unlink(src.constData());
        return true;
    }
    case Placed::Unsupported:
        code = EXDEV; // no hard links either: copy
        break;
    case Placed::Failed:
        break;
    }
    if (code != EXDEV) {
        *nameTaken = code == EEXIST;
        *error = reason(QStringLiteral("として録画を保存できません"), to, code);
        return false;
    }
    if (!copyAcross(source.get(), dst, to, error, nameTaken))
        return false;
    if (::unlink(src.constData()) != 0) {
        // The copy is complete and flushed; a capture file left behind is only overwritten by
        // the next recording, so the save itself has succeeded.
        std::fprintf(stderr, "tavrelo: could not remove %s: %s\n", src.constData(),
                     std::strerror(errno));
    }
    return true;
}

bool isSaveLeftover(const QString &fileName)
{
    QByteArray meantFor;
    return leftoverOf(QFile::encodeName(fileName), &meantFor) != Leftover::None;
}

QStringList finishInterruptedSaves(
    const QString &folder,
    const std::function<std::optional<QString>(const QString &meantFor, const QString &taken)>
        &freeName)
{
    QStringList named;
    const QStringList entries = QDir(folder).entryList(
        {QStringLiteral(".tavrelo-*")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    const QByteArray nativeFolder = QFile::encodeName(folder);
    for (const QString &entry : entries) {
        const QByteArray name = QFile::encodeName(entry);
        const QByteArray path = nativeFolder + '/' + name;
        QByteArray meantFor;
        const Leftover kind = leftoverOf(name, &meantFor);
        if (kind == Leftover::None)
            continue;
        const UniqueFd file(
            ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A save running now (this station's or another's on the same folder) holds its lock.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            continue;
        if (kind != Leftover::Whole) {
            ::unlink(path.constData());
            continue;
        }
        QString takenName;
        for (;;) {
            const std::optional<QString> to = freeName(QFile::decodeName(meantFor), takenName);
            if (!to)
                break;
            int code = 0;
            const QByteArray dst = QFile::encodeName(*to);
            if (nameWholeCopy(path, dst, &code)) {
                // Told as saved only once the name is on the disk; otherwise the copy goes back
                // under its hidden name, for a later start to name again.
                if (syncFolderOfNative(dst))
                    named << *to;
                else
                    ::renameat2(AT_FDCWD, dst.constData(), AT_FDCWD, path.constData(),
                                RENAME_NOREPLACE);
                break;
            }
            if (code != EEXIST)
                break;
            takenName = *to;
        }
    }
    return named;
}

Result<> makeParentFolder(const QString &filePath)
{
    QString reason;
    if (makeParentFolderSaying(filePath, &reason))
        return {};
    return Failure<>{FailureKind::Failed, 0, reason};
}

Result<OpenFile> openCaptureFile(const QString &path)
{
    QString reason;
    OpenFile file = openCaptureFileSaying(path, &reason);
    if (file.isOpen())
        return file;
    return Failure<>{FailureKind::Failed, 0, reason};
}

Result<void, MoveFailure> moveWithoutReplacing(const QString &from, const QString &to,
                                               int recordedFd)
{
    QString reason;
    bool nameTaken = false;
    if (moveSaying(from, to, &reason, &nameTaken, recordedFd))
        return {};
    return Failure<MoveFailure>{nameTaken ? MoveFailure::NameTaken : MoveFailure::Failed, 0,
                                reason};
}

} // namespace RecordingFile
