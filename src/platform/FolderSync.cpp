#include "platform/FolderSync.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

enum class CannotSync { CountsAsSynced, Fails };

// A folder's entries are synced through the folder itself.
bool syncFolder(const char *nativeFolder, CannotSync cannot, int *error)
{
    const int fd = ::open(nativeFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    bool synced = true;
    while (::fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        if (cannot == CannotSync::CountsAsSynced && (errno == EINVAL || errno == ENOTSUP))
            break;
        synced = false;
        if (error)
            *error = errno;
        break;
    }
    ::close(fd);
    return synced;
}

} // namespace

bool syncFolderOf(const QString &fileName)
{
    return syncFolder(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(),
                      CannotSync::CountsAsSynced, nullptr);
}

bool syncFileData(int fd, int *error)
{
    while (::fdatasync(fd) != 0) {
        if (errno == EINTR)
            continue;
        if (error)
            *error = errno;
        return false;
    }
    return true;
}

bool syncFolderOfNative(const QByteArray &nativeFileName, int *error)
{
    const qsizetype slash = nativeFileName.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : nativeFileName.left(slash);
    return syncFolder(folder.constData(), CannotSync::Fails, error);
}
