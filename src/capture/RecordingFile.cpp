/*
 * Moves a recording to its final name without replacing a file that is already there. It starts
 * with the cheapest way, an atomic rename, turns to a hard link where the file system lacks that
 * rename, and copies when the target is on another file system. The remaining functions prepare
 * the target's folder and test for a plain file. Functions that can fail with a reason write it
 * through `error` unchecked, so it must point at a string.
 */
#include "capture/RecordingFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(const QString &what, const QString &path, int error)
{
    // The three texts go into one arg() call because chained calls would take a "%1" inside a path
    // for a placeholder.
    return QStringLiteral("%1 %2: %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(error)));
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char *data, ssize_t length)
{
    while (length > 0) {
        // write() may take only part of the data, for instance 4096 of 10000 bytes; the loop then
        // goes on with the remaining 5904.
        const ssize_t written = ::write(fd, data, static_cast<size_t>(length));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= written;
    }
    return true;
}

bool copyExclusively(const QByteArray &from, const QByteArray &to, const QString &toText,
                     QString *error)
{
    Fd in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        *error = reason(QStringLiteral("cannot read"), QString::fromLocal8Bit(from), errno);
        return false;
    }
    // O_EXCL makes the check and the creation one step: a file that appears in the meantime causes
    // an error and stays untouched.
    Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        *error = reason(QStringLiteral("cannot create"), toText, errno);
        return false;
    }
    // From here on the target is ours: any failure removes the partial copy.
    auto fail = [&](const QString &what, int code) {
        *error = reason(what, toText, code);
        ::close(out.release());
        ::unlink(to.constData());
        return false;
    };
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), static_cast<size_t>(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(QStringLiteral("cannot read the recording for"), errno);
        }
        if (got == 0)
            break;
        if (!writeAll(out.get(), buffer.constData(), got))
            return fail(QStringLiteral("cannot write"), errno);
    }
    // moveWithoutReplacing() deletes the source once this function returns true, so the data has
    // to be on the disk before that.
    if (::fsync(out.get()) != 0)
        return fail(QStringLiteral("cannot flush"), errno);
    // Some file systems report a failed write only at close. The descriptor is given up before the
    // call, because closing the same number twice could hit a file that another thread has just
    // opened.
    if (::close(out.release()) != 0) {
        const int code = errno;
        ::unlink(to.constData());
        *error = reason(QStringLiteral("cannot close"), toText, code);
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
        *error = reason(QStringLiteral("not a folder:"), QString::fromLocal8Bit(path), ENOTDIR);
        return false;
    }
    // Parents are made first: for /a/b/c with only /a present, the call for /a/b creates b, then c
    // follows. The recursion ends at a folder that exists or at a path whose only slash is the
    // leading one.
    const int slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolder(path.left(slash), error))
        return false;
    // EEXIST is accepted because another process may create the folder between stat() and here.
    // New folders are open to their owner only.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error =
            reason(QStringLiteral("cannot create the folder"), QString::fromLocal8Bit(path), errno);
        return false;
    }
    return true;
}

} // namespace

namespace RecordingFile {

bool makeParentFolder(const QString &filePath, QString *error)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    return makeFolder(QFile::encodeName(folder), error);
}

bool isRegularFile(const QString &path)
{
    // lstat() does not follow links, so a symbolic link gives false even when it leads to a
    // regular file; so does a missing name.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool moveWithoutReplacing(const QString &from, const QString &to, QString *error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (to.isEmpty()) {
        *error = QStringLiteral("no target path");
        return false;
    }
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    int code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) {
        // The file system has no no-replace rename: a hard link fails on an existing name too.
        if (::link(src.constData(), dst.constData()) == 0) {
            ::unlink(src.constData());
            return true;
        }
        code = errno;
        if (code == EPERM || code == ENOTSUP || code == EOPNOTSUPP)
            code = EXDEV; // no hard links here either: copy
    }
    // EXDEV alone leads on to the copy, whether it came from the rename, from the link or was set
    // above. An existing target gives EEXIST and ends here with both files unchanged.
    if (code != EXDEV) {
        *error = reason(QStringLiteral("cannot store the recording as"), to, code);
        return false;
    }
    if (!copyExclusively(src, dst, to, error))
        return false;
    if (::unlink(src.constData()) != 0) {
        // The copy is complete and flushed; a capture file left behind is only overwritten by
        // the next recording, so the save itself has succeeded.
        std::fprintf(stderr, "tavrelo: could not remove %s: %s\n", src.constData(),
                     std::strerror(errno));
    }
    return true;
}

} // namespace RecordingFile
