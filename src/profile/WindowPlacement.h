#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QtGlobal>

class QWidget;

/// A window's placement, field for field as the profile keeps it. The normal rectangle is in
/// screen pixels and includes the frame where a window manager draws one; right and bottom
/// are exclusive (right = left + outer width).
struct WindowPlacement {
    qint32 length = sizeof(WindowPlacement);
    qint32 flags = 0;
    qint32 showCmd = 1; // 1 normal, 2 minimized, 3 maximized
    QPoint ptMinPosition{-1, -1};
    QPoint ptMaxPosition{-1, -1};
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;
};

namespace ShowCmd {
constexpr qint32 Normal = 1;
constexpr qint32 Minimized = 2;
constexpr qint32 Maximized = 3;
} // namespace ShowCmd

/// `outer` as it is when any part of it lies on one of `screens`; otherwise moved, at its size,
/// onto the screen nearest to it, as far in as the screen allows. Nothing is moved when there
/// is no screen to tell.
QRect keptOnScreens(const QRect &outer, const QList<QRect> &screens);

WindowPlacement GetWindowPlacement(const QWidget *window);
/// Moves and sizes the window to the normal rectangle and applies the show state, which also
/// makes a hidden window visible. A rectangle wholly off the screens is brought onto the
/// nearest one (keptOnScreens), so that a window placed on a screen since removed is seen.
void SetWindowPlacement(QWidget *window, const WindowPlacement &placement);
