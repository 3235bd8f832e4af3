#include "support/SyncRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

/// A synced file as it was at the call: its path then and its identity on the disk.
struct Synced {
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    std::thread::id thread; // the thread that synced it
};

std::mutex syncMutex;
bool recording = false;
QList<Synced> dataSynced;
QList<Synced> fullSynced;
std::function<void()> afterData;
int fileFailure = 0;
int folderFailure = 0;
QString killAtFile; // empty: no kill

Synced syncedOf(int fd)
{
    Synced synced;
    synced.path = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
    synced.thread = std::this_thread::get_id();
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        synced.device = status.st_dev;
        synced.inode = status.st_ino;
    }
    return synced;
}

/// Records the call; the error it is to fail with, or 0 to pass it on.
int record(QList<Synced> &list, int fd)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    if (!recording)
        return 0;
    const Synced synced = syncedOf(fd);
    list << synced;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return 0;
    if (!killAtFile.isEmpty() && !S_ISDIR(st.st_mode) && synced.path.contains(killAtFile))
        ::raise(SIGKILL);
    return S_ISDIR(st.st_mode) ? folderFailure : fileFailure;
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
    if (const int failure = record(dataSynced, fd)) {
        errno = failure;
        return -1;
    }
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
    afterData = nullptr;
    fileFailure = 0;
    folderFailure = 0;
    recording = true;
}

SyncRecorder::~SyncRecorder()
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    recording = false;
    afterData = nullptr;
    killAtFile.clear();
    fileFailure = 0;
    folderFailure = 0;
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

QStringList SyncRecorder::fullSyncsBy(std::thread::id thread) const
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    QList<Synced> by;
    for (const Synced &synced : fullSynced)
        if (synced.thread == thread)
            by << synced;
    return namesNow(by);
}

void SyncRecorder::afterDataSync(std::function<void()> action)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    afterData = std::move(action);
}

void SyncRecorder::failFileSyncs(int error)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    fileFailure = error;
}

void SyncRecorder::failFolderSyncs(int error)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    folderFailure = error;
}

void SyncRecorder::killAtFileSync(const QString &pathPart)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    killAtFile = pathPart;
}
