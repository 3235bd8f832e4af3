#pragma once

#include <QStringList>

/// While alive, records the paths of the files and folders that this process syncs: the test
/// binaries' own fdatasync and fsync stand in front of the C library's and pass each call on.
/// One recorder at a time.
class SyncRecorder {
public:
    SyncRecorder();
    ~SyncRecorder();
    SyncRecorder(const SyncRecorder &) = delete;
    SyncRecorder &operator=(const SyncRecorder &) = delete;

    /// Canonical paths, in the order of the calls.
    QStringList dataSyncs() const;
    QStringList fullSyncs() const;
};
