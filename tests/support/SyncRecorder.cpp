/*
 * Defines fdatasync and fsync in the program itself, so calls bound to these definitions are noted
 * and then forwarded to the next ones. The recorder object holds no data: its lifetime switches a
 * shared flag, and the mutex guards that flag and both lists against syncs from other threads.
 */
#include "support/SyncRecorder.h"

#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>

namespace {

std::mutex syncMutex;
bool recording = false;
QStringList dataSynced;
QStringList fullSynced;

/// The path a descriptor stood for at the call.
QString pathOf(int fd)
{
    // Resolved during the call, since the descriptor may later be closed or reused.
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

void record(QStringList &list, int fd)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    if (recording)
        list << pathOf(fd);
}

using Sync = int (*)(int);

} // namespace

extern "C" int fdatasync(int fd)
{
    record(dataSynced, fd);
    // RTLD_NEXT skips this definition; calling fdatasync by name would recurse.
    static const Sync next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    return next(fd);
}

extern "C" int fsync(int fd)
{
    record(fullSynced, fd);
    static const Sync next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    return next(fd);
}

SyncRecorder::SyncRecorder()
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    dataSynced.clear();
    fullSynced.clear();
    recording = true;
}

SyncRecorder::~SyncRecorder()
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    recording = false;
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
