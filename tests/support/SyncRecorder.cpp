#include "support/SyncRecorder.h"

#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex syncMutex;
bool recording = false;
QStringList dataSynced;
QStringList fullSynced;
int fileFailure = 0;
int folderFailure = 0;
QString killAtFile; // empty: no kill

/// The path a descriptor stood for at the call.
QString pathOf(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

/// Records the call; the error it is to fail with, or 0 to pass it on.
int record(QStringList &list, int fd)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    if (!recording)
        return 0;
    const QString path = pathOf(fd);
    list << path;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    if (!killAtFile.isEmpty() && !S_ISDIR(st.st_mode) && path.contains(killAtFile))
        ::raise(SIGKILL);
    return S_ISDIR(st.st_mode) ? folderFailure : fileFailure;
}

using Sync = int (*)(int);

} // namespace

extern "C" int fdatasync(int fd)
{
    if (const int failure = record(dataSynced, fd)) {
        errno = failure;
        return -1;
    }
    static const Sync next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    return next(fd);
}

extern "C" int fsync(int fd)
{
    if (const int failure = record(fullSynced, fd)) {
        errno = failure;
        return -1;
    }
    static const Sync next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    return next(fd);
}

SyncRecorder::SyncRecorder()
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    dataSynced.clear();
    fullSynced.clear();
    fileFailure = 0;
    folderFailure = 0;
    recording = true;
}

SyncRecorder::~SyncRecorder()
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    recording = false;
    killAtFile.clear();
    fileFailure = 0;
    folderFailure = 0;
}

QStringList SyncRecorder::dataSyncs() const
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    return dataSynced;
}

QStringList SyncRecorder::fullSyncs() const
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    return fullSynced;
}

void SyncRecorder::failFileSyncs(int error)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    fileFailure = error;
}

void SyncRecorder::killAtFileSync(const QString &pathPart)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    killAtFile = pathPart;
}

void SyncRecorder::failFolderSyncs(int error)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    folderFailure = error;
}
