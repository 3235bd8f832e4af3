#include "platform/InstanceGuard.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

LockFileInstanceGuard::LockFileInstanceGuard(const QString &programName)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_path = folder + QLatin1Char('/') + programName + QLatin1String(".lock");
}

LockFileInstanceGuard::~LockFileInstanceGuard() = default;

bool LockFileInstanceGuard::anotherInstanceRunning()
{
    if (m_checked)
        return m_other;
    m_checked = true;
    m_lock = std::make_unique<QLockFile>(m_path);
    // No stale time: a lock whose process is gone is taken over at once, a live one never.
    m_lock->setStaleLockTime(0);
    m_other = !m_lock->tryLock(0);
    return m_other;
}

void LockFileInstanceGuard::release()
{
    // Unlocks only a lock this process took: a refused second start leaves the first's alone.
    if (m_lock)
        m_lock->unlock();
}
