#pragma once

#include <QStringList>

#include <functional>

/// While alive, records the paths of the files and folders that this process syncs: the test
/// binaries' own fdatasync and fsync stand in front of the C library's and pass each call on.
/// One recorder at a time.
class SyncRecorder {
public:
    SyncRecorder();
    ~SyncRecorder();
    SyncRecorder(const SyncRecorder &) = delete;
    SyncRecorder &operator=(const SyncRecorder &) = delete;

    /// Canonical paths, in the order of the calls. A file synced before it had a name is given
    /// by the name it has now in its folder.
    QStringList dataSyncs() const;
    QStringList fullSyncs() const;

    /// Runs `action` after each fdatasync that succeeded, before the caller goes on: the moment
    /// between a file's bytes reaching the disk and whatever its writer does next.
    void afterDataSync(std::function<void()> action);
};
