#include "platform/FileCommit.h"

#include "platform/FolderSync.h"
#include "platform/RegularFile.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileCommit failed(int code)
{
    return Failure<>::ofErrno(code);
}

FileCommit refused(const QString &reason)
{
    return Failure<>{FailureKind::Failed, 0, reason};
}

} // namespace

FileCommit commitFile(const QString &path, const QByteArray &bytes,
                      std::optional<FileStamp> *committed)
{
    if (committed)
        committed->reset();
    const LinkedPath linked = followPermittedLinks(path);
    if (!linked.refused.isEmpty())
        return refused(linked.refused);
    const QByteArray native = QFile::encodeName(linked.path);
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : native.left(slash);
    const QByteArray name = native.mid(slash + 1);
    if (name.isEmpty())
        return failed(EISDIR);

    // Every step by name goes through the folder opened once: the temporary file, the check
    // of what stands at the name and the rename all meet the same folder.
    const UniqueFd folderFd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        return failed(errno);
    struct stat folderStatus {};
    if (::fstat(folderFd.get(), &folderStatus) != 0)
        return failed(errno);
    // The program folder of a shared station is the group's, setgid and group-writable: every
    // member must go on reading and writing what one member's station wrote.
    const bool shared = (folderStatus.st_mode & S_ISGID) && (folderStatus.st_mode & S_IWGRP);

    struct stat old {};
    const bool replacing =
        ::fstatat(folderFd.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replacing && errno != ENOENT)
        return failed(errno);
    if (replacing && S_ISLNK(old.st_mode))
        return refused(QStringLiteral("他の利用者が作ったリンクです")); // put there just now
    if (replacing && !S_ISREG(old.st_mode))
        return refused(QStringLiteral("通常のファイルではありません"));

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary =
            '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::openat(folderFd.get(), temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return failed(errno);
    }
    if (fd < 0)
        return failed(EEXIST);
    UniqueFd file(fd);
    const auto abandon = [&](int code) {
        ::unlinkat(folderFd.get(), temporary.constData(), 0);
        return failed(code);
    };

    // A replaced file keeps its mode; a new one has what the user's umask left of 0666.
    struct stat created {};
    if (::fstat(file.get(), &created) != 0)
        return abandon(errno);
    mode_t mode = (replacing ? old.st_mode : created.st_mode) & 0777;
    if (shared)
        mode |= S_IRGRP | S_IWGRP;
    if (const Result<> written = writeAll(file.get(), bytes.constData(), size_t(bytes.size()));
        !written)
        return abandon(written.failure().error);
    // A file system without modes (a FAT stick) refuses the change and keeps no mode to lose;
    // a shared folder is never such a one, and there the group's right is the point.
    if ((created.st_mode & 0777) != mode && ::fchmod(file.get(), mode) != 0 &&
        (shared || (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)))
        return abandon(errno);
    if (::fdatasync(file.get()) != 0)
        return abandon(errno);
    // Kept past the close, which must be seen to succeed (a share reports a failed write there),
    // to tell the committed file's stamp after the rename, which changes it: the file itself,
    // whatever has the name by then.
    const UniqueFd kept(committed ? ::dup(file.get()) : -1);
    if (const Result<> closed = file.close(); !closed)
        return abandon(closed.failure().error);
    if (::renameat(folderFd.get(), temporary.constData(), folderFd.get(), name.constData()) != 0)
        return abandon(errno);
    // The rename is part of the folder: syncing it makes the new content the one found after a
    // power failure, not only an intact one.
    FileCommit synced = syncFolderOfNative(native);
    struct stat status {};
    if (synced && kept.isOpen() && ::fstat(kept.get(), &status) == 0)
        *committed = fileStampOf(status);
    return synced;
}
