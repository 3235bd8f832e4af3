#include "support/SyncRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>

namespace {

/// A synced file as it was at the call: its path then and its identity on the disk.
struct Synced {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
};

std::mutex syncMutex;
bool recording = false;
QList<Synced> dataSynced;
QList<Synced> fullSynced;
std::function<void()> afterData;

Synced syncedOf(int fd)
{
    Synced synced;
    synced.path = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        synced.device = status.st_dev;
        synced.inode = status.st_ino;
    }
    return synced;
}

void record(QList<Synced> &list, int fd)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    if (recording)
        list << syncedOf(fd);
}

bool sameFile(const QString &path, const Synced &synced)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 &&
           status.st_dev == synced.device && status.st_ino == synced.inode;
}

/// The path of the synced file: the one it had at the call, or for a file made without a name
/// (it reads "/folder/#123 (deleted)" until it is linked) the name it has been given since in
/// that folder.
QString nameNow(const Synced &synced)
{
    static const QString unnamed = QStringLiteral(" (deleted)");
    const QFileInfo called(synced.path);
    if (!synced.path.endsWith(unnamed) || !called.fileName().startsWith(QLatin1Char('#')))
        return synced.path;
    const QDir dir(called.path());
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System)) {
        const QString candidate = dir.filePath(name);
        if (sameFile(candidate, synced))
            return QFileInfo(candidate).canonicalFilePath();
    }
    return synced.path;
}

QStringList namesNow(const QList<Synced> &list)
{
    QStringList names;
    for (const Synced &synced : list)
        names << nameNow(synced);
    return names;
}

using Sync = int (*)(int);

} // namespace

extern "C" int fdatasync(int fd)
{
    record(dataSynced, fd);
    static const Sync next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    const int result = next(fd);
    std::function<void()> action;
    {
        const std::lock_guard<std::mutex> lock(syncMutex);
        if (recording && result == 0)
            action = afterData;
    }
    if (action)
        action();
    return result;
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
    afterData = nullptr;
    recording = true;
}

SyncRecorder::~SyncRecorder()
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    recording = false;
    afterData = nullptr;
}

QStringList SyncRecorder::dataSyncs() const
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    return namesNow(dataSynced);
}

QStringList SyncRecorder::fullSyncs() const
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    return namesNow(fullSynced);
}

void SyncRecorder::afterDataSync(std::function<void()> action)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    afterData = std::move(action);
}
