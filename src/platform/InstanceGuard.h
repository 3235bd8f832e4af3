#pragma once

#include <QString>

#include <memory>

class QLockFile;

/// Tells whether another instance of the program is already running.
class InstanceGuard {
public:
    virtual ~InstanceGuard() = default;
    /// True when another running instance holds the guard. The first call takes the guard for
    /// this process when it is free; it is held until the process ends.
    virtual bool anotherInstanceRunning() = 0;
    /// Gives the guard up when this process holds it; one held by another instance stays.
    /// The last step before the process ends.
    virtual void release() = 0;
};

/// A lock file in the user's runtime folder, named after the program. A lock left by a killed
/// process is taken over.
class LockFileInstanceGuard final : public InstanceGuard {
public:
    explicit LockFileInstanceGuard(const QString &programName);
    ~LockFileInstanceGuard() override;
    bool anotherInstanceRunning() override;
    void release() override;

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_checked = false;
    bool m_other = false;
};
