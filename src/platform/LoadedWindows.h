#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

/// Which of the program's windows are loaded (main window, clip window, folder chooser).
/// A window is loaded from its creation until it is closed and unloaded.
class LoadedWindows {
public:
    void loaded(QWidget *window);
    void unloaded(QWidget *window);
    int count() const;
    bool isLoaded(const QWidget *window) const;

private:
    QList<QPointer<QWidget>> m_windows;
};
