#include "platform/NewFile.h"

#include "platform/FolderSync.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char *data, std::size_t size, int *failure)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *failure = errno;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

NewFileResult failWith(int failure, QString *reason, NewFileResult result)
{
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(failure));
    return result;
}

} // namespace

NewFileResult writeNewFile(const QString &path, const void *data, std::size_t size, QString *reason)
{
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int failure = errno;
        return failWith(failure, reason,
                        failure == EEXIST ? NewFileResult::Exists : NewFileResult::Failed);
    }
    int failure = 0;
    bool ok = writeAll(fd, static_cast<const char *>(data), size, &failure) &&
              syncFileData(fd, &failure) && syncFolderOfNative(nativePath, &failure);
    if (::close(fd) != 0 && ok) {
        failure = errno;
        ok = false;
    }
    if (ok)
        return NewFileResult::Written;
    // The file is ours (created exclusively above): a cut-off file is worse than none.
    ::unlink(nativePath.constData());
    return failWith(failure, reason, NewFileResult::Failed);
}
