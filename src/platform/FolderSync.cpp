#include "platform/FolderSync.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

Result<> syncFileData(int fd)
{
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return Failure<>::ofErrno(errno);
    }
    return {};
}

Result<> syncFolderOfNative(const QByteArray &nativeFileName)
{
    const qsizetype slash = nativeFileName.lastIndexOf('/');
    const QByteArray folder = slash < 0    ? QByteArray(".")
                              : slash == 0 ? QByteArray("/")
                                           : nativeFileName.left(slash);
    // A folder's entries are synced through the folder itself.
    const UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen())
        return Failure<>::ofErrno(errno);
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR)
            return Failure<>::ofErrno(errno);
    }
    return {};
}
