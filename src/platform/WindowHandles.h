#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

/// Small integer handles for widgets, where a value must name a window (the status line the
/// capture control writes its progress into). No native window is created for them.
class WindowHandles {
public:
    qint32 handleOf(QWidget *widget);
    /// nullptr when the handle is unknown or its widget is gone.
    QWidget *widgetOf(qint32 handle) const;

private:
    QHash<qint32, QPointer<QWidget>> m_widgets;
    qint32 m_next = 1;
};
