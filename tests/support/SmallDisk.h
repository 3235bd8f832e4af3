#pragma once

#include <QString>
#include <QTemporaryDir>

/// A small memory file system (tmpfs) of its own, mounted on a fresh folder for one test and
/// unmounted after it: a disk that a test can fill up. Mounting needs root; without it, or
/// when the mount fails, `problem()` says why and the test skips.
class SmallDisk {
public:
    explicit SmallDisk(int kibibytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    /// Empty when mounted.
    QString problem() const { return m_problem; }
    QString path() const { return m_folder.path(); }
    /// Writes a file at `name` until the disk is full; returns its path.
    QString fill(const QString &name) const;

private:
    QTemporaryDir m_folder;
    QString m_problem;
    bool m_mounted = false;
};
