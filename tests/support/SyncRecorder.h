#pragma once

#include <QStringList>

#include <functional>
#include <thread>

/// While alive, records the paths of the files and folders that this process syncs: the test
/// binaries' own fdatasync and fsync stand in front of the C library's and pass each call on.
/// It can also make the syncs fail, as a disk that reports an error would. One recorder at a
/// time.
class SyncRecorder {
public:
    SyncRecorder();
    ~SyncRecorder();
    SyncRecorder(const SyncRecorder &) = delete;
    SyncRecorder &operator=(const SyncRecorder &) = delete;

    /// Canonical paths, in the order of the calls (the failed ones too). A file synced before it
    /// had a name is given by the name it has now in its folder.
    QStringList dataSyncs() const;
    QStringList fullSyncs() const;
    /// The full syncs that `thread` made.
    QStringList fullSyncsBy(std::thread::id thread) const;

    /// Runs `action` after each fdatasync that succeeded, before the caller goes on: the moment
    /// between a file's bytes reaching the disk and whatever its writer does next.
    void afterDataSync(std::function<void()> action);

    /// From now on every fdatasync or fsync of a file that is no folder fails with `error`
    /// (0: syncs again), without syncing.
    void failFileSyncs(int error);
    /// The same for the syncs of folders.
    void failFolderSyncs(int error);
    /// The process is killed (SIGKILL) at its next sync of a file whose path contains
    /// `pathPart`: a kill at the moment the file's bytes were all written but not yet on the disk.
    void killAtFileSync(const QString &pathPart);
};
