#include "platform/RecordingFile.h"

#include "platform/FolderSync.h"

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
    return QStringLiteral("%2 %1: %3")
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

/// Copies `from` into the open file `out` and flushes it to the disk.
bool copyAndFlush(const QByteArray &from, int out, const QString &toText, QString *error)
{
    Fd in(::open(from.constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        *error = reason(QStringLiteral("を読めません"), QString::fromLocal8Bit(from), errno);
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), static_cast<size_t>(buffer.size()));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = reason(QStringLiteral("に保存する録画を読めません"), toText, errno);
            return false;
        }
        if (got == 0)
            break;
        if (!writeAll(out, buffer.constData(), got)) {
            *error = reason(QStringLiteral("に書き込めません"), toText, errno);
            return false;
        }
    }
    if (::fsync(out) != 0) {
        *error = reason(QStringLiteral("をディスクに書き出せません"), toText, errno);
        return false;
    }
    return true;
}

/// Puts the data of the file `path` on the disk.
bool flushFile(const QByteArray &path, const QString &toText, QString *error)
{
    Fd file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 || ::fdatasync(file.get()) != 0) {
        *error = reason(QStringLiteral("をディスクに書き出せません"), toText, errno);
        return false;
    }
    return true;
}

/// Copies `from` into `out`, flushes and closes it; on any failure removes the file `created`,
/// which `out` was opened on.
bool copyInto(const QByteArray &from, Fd &out, const QByteArray &created, const QString &toText,
              QString *error)
{
    const bool copied = copyAndFlush(from, out.get(), toText, error);
    const int closed = ::close(out.release());
    if (copied && closed != 0)
        *error = reason(QStringLiteral("を閉じられません"), toText, errno);
    if (!copied || closed != 0) {
        ::unlink(created.constData());
        return false;
    }
    return true;
}

/// Creates `to` exclusively and copies `from` into it; any failure removes the partial copy.
bool copyExclusively(const QByteArray &from, const QByteArray &to, const QString &toText,
                     QString *error)
{
    Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0) {
        *error = reason(QStringLiteral("を作れません"), toText, errno);
        return false;
    }
    // From here on the target is ours.
    return copyInto(from, out, to, toText, error);
}

bool noReplaceUnsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP;
}

bool linkUnsupported(int code)
{
    return code == EPERM || code == ENOTSUP || code == EOPNOTSUPP;
}

enum class Placed { Done, Failed, Unsupported };

/// Gives `from` the name `to` unless that name exists: a no-replace rename, else a hard link.
Placed placeWithoutReplacing(const QByteArray &from, const QByteArray &to, int *code)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return Placed::Done;
    *code = errno;
    if (!noReplaceUnsupported(*code))
        return Placed::Failed;
    // The file system has no no-replace rename: a hard link fails on an existing name too.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return Placed::Done;
    }
    *code = errno;
    return linkUnsupported(*code) ? Placed::Unsupported : Placed::Failed;
}

/// Across file systems: the copy is made under a hidden name beside the target and given its
/// name only once it is complete and on the disk, so that a kill or a power cut during a long
/// copy never leaves a truncated movie under the name of a saved one.
bool copyAcross(const QByteArray &from, const QByteArray &to, const QString &toText, QString *error)
{
    struct stat existing {};
    if (::lstat(to.constData(), &existing) == 0) {
        // Spares a long copy; the placing below is what keeps an existing file safe.
        *error = reason(QStringLiteral("として録画を保存できません"), toText, EEXIST);
        return false;
    }
    QByteArray temporary = QFile::encodeName(QFileInfo(toText).absolutePath()) +
                           QByteArrayLiteral("/.tavrelo-saving-XXXXXX");
    Fd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (out.get() < 0) {
        *error = reason(QStringLiteral("の横にファイルを作れません"), toText, errno);
        return false;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(out.get(), 0666 & ~mask); // as a file created by name would be
    if (!copyInto(from, out, temporary, toText, error))
        return false;
    int code = 0;
    switch (placeWithoutReplacing(temporary, to, &code)) {
    case Placed::Done:
        return true;
    case Placed::Failed:
        ::unlink(temporary.constData());
        *error = reason(QStringLiteral("として録画を保存できません"), toText, code);
        return false;
    case Placed::Unsupported:
        break;
    }
    // Neither a no-replace rename nor a hard link here (some network shares): only an exclusive
    // create keeps an existing file safe.
    ::unlink(temporary.constData());
    return copyExclusively(from, to, toText, error);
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

} // namespace

namespace RecordingFile {

bool makeParentFolder(const QString &filePath, QString *error)
{
    const QString folder = QFileInfo(filePath).absolutePath();
    const QByteArray name = QFile::encodeName(folder);
    if (!makeFolder(name, error))
        return false;
    // Whoever can write into the capture file's folder can replace the capture file, or plant a
    // link there, while a patient is being recorded: the folder must be the user's alone. One
    // made here is; one found must already be, since changing the modes of a folder the station
    // did not make could open up or close off somebody else's files.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        *error = reason(QStringLiteral("というフォルダーを調べられません"), folder, errno);
        return false;
    }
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

bool isRegularFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool moveWithoutReplacing(const QString &from, const QString &to, QString *error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (to.isEmpty()) {
        *error = QStringLiteral("保存先が指定されていません");
        return false;
    }
    // The recording's data goes to the disk before it gets its name, and the name after: a
    // movie reported saved must survive a power cut a moment later.
    if (!flushFile(src, to, error))
        return false;
    int code = 0;
    switch (placeWithoutReplacing(src, dst, &code)) {
    case Placed::Done:
        syncFolderOf(to);
        return true;
    case Placed::Unsupported:
        code = EXDEV; // no hard links either: copy
        break;
    case Placed::Failed:
        break;
    }
    if (code != EXDEV) {
        *error = reason(QStringLiteral("として録画を保存できません"), to, code);
        return false;
    }
    if (!copyAcross(src, dst, to, error))
        return false;
    syncFolderOf(to);
    if (::unlink(src.constData()) != 0) {
        // The copy is complete and flushed; a capture file left behind is only overwritten by
        // the next recording, so the save itself has succeeded.
        std::fprintf(stderr, "tavrelo: could not remove %s: %s\n", src.constData(),
                     std::strerror(errno));
    }
    return true;
}

bool prepareCaptureFile(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // A link at the capture file's name is removed, never followed: the recording would truncate
    // and fill its target. Removing a link leaves the target alone.
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(name.constData());
    // Not blocking on a FIFO, and no link followed if one was put back meanwhile.
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        *error = QStringLiteral("取込ファイル %1 に書き込めません: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const Fd file(fd);
    // A FIFO or device there is not ours to remove, and no place for a recording.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("取込ファイル %1 は普通のファイルではありません").arg(path);
        return false;
    }
    return true;
}

} // namespace RecordingFile
