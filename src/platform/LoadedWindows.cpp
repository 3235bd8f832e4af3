/*
 * Keeps a list of weak pointers to the loaded windows, holding each window at most once and owning
 * none.
 */
#include "platform/LoadedWindows.h"

void LoadedWindows::loaded(QWidget *window)
{
    if (!isLoaded(window))
        m_windows.append(window);
}

void LoadedWindows::unloaded(QWidget *window)
{
    // Entries of windows destroyed meanwhile are null and are swept out here too.
    m_windows.removeIf([window](const QPointer<QWidget> &w) { return w.isNull() || w == window; });
}

int LoadedWindows::count() const
{
    int n = 0;
    for (const auto &w : m_windows)
        n += w.isNull() ? 0 : 1;
    return n;
}

bool LoadedWindows::isLoaded(const QWidget *window) const
{
    for (const auto &w : m_windows) {
        if (!w.isNull() && w == window)
            return true;
    }
    return false;
}
