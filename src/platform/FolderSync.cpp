#include "platform/FolderSync.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A folder's entries are synced through the folder itself; some file systems cannot sync a
// folder and say so, which leaves nothing more to do.
bool syncFolder(const char *nativeFolder, int *error)
{
    const int fd = ::open(nativeFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    if (!synced && error)
        *error = errno;
    ::close(fd);
    return synced;
}

} // namespace

bool syncFolderOf(const QString &fileName)
{
    return syncFolder(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(), nullptr);
}

bool syncFolderOfNative(const QByteArray &nativeFileName, int *error)
{
    const qsizetype slash = nativeFileName.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : nativeFileName.left(slash);
    return syncFolder(folder.constData(), error);
}
