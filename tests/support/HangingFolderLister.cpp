/*
 * Holds listings of chosen folders on a condition variable until release(), then reads them as
 * usual. One mutex guards the sets, the count and the flag, and one condition variable serves both
 * the held listings and the waiting tests, hence notify_all(). Call hang() before the listing
 * starts, since list() looks at the hung paths on entry.
 */
#include "support/HangingFolderLister.h"

#include <QDir>

void HangingFolderLister::hang(const QString &path)
{
    const std::lock_guard lock(m_mutex);
    m_hung.insert(QDir::cleanPath(path));
}

void HangingFolderLister::release()
{
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

void HangingFolderLister::waitUntilHeld(const QString &path) const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_held.contains(QDir::cleanPath(path)); });
}

void HangingFolderLister::waitUntilAnswered(int count) const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_answered >= count; });
}

FolderListing HangingFolderLister::list(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    {
        std::unique_lock lock(m_mutex);
        // m_released is not set back, so a folder hung after release() is not held.
        if (m_hung.contains(clean) && !m_released) {
            m_held.insert(clean);
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released; });
        }
    }
    // Read without the lock, so one slow folder does not block other listings or the waiting
    // tests.
    const FolderListing listing = FolderListing::read(path);
    {
        const std::lock_guard lock(m_mutex);
        if (m_hung.contains(clean))
            ++m_answered;
    }
    m_changed.notify_all();
    return listing;
}
