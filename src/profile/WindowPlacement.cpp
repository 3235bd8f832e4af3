#include "profile/WindowPlacement.h"

#include <QMargins>
#include <QRect>
#include <QWidget>

#include <algorithm>

namespace {

// The frame the window manager draws around the client area; none before the window was
// first shown, and none without a window manager.
QMargins frameMargins(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

bool hasFixedSize(const QWidget *window)
{
    return window->minimumSize() == window->maximumSize();
}

// move() places a top-level window's frame; resize() sets its client area.
void applyNormalRectangle(QWidget *window, const WindowPlacement &placement, const QMargins &frame)
{
    window->move(placement.left, placement.top);
    if (hasFixedSize(window))
        return;
    const qint64 width = qint64(placement.right) - placement.left - frame.left() - frame.right();
    const qint64 height = qint64(placement.bottom) - placement.top - frame.top() - frame.bottom();
    window->resize(int(std::clamp<qint64>(width, 0, QWIDGETSIZE_MAX)),
                   int(std::clamp<qint64>(height, 0, QWIDGETSIZE_MAX)));
}

} // namespace

WindowPlacement GetWindowPlacement(const QWidget *window)
{
    WindowPlacement placement;
    if (window->isMinimized())
        placement.showCmd = ShowCmd::Minimized;
    else if (window->isMaximized())
        placement.showCmd = ShowCmd::Maximized;
    else
        placement.showCmd = ShowCmd::Normal;

    // A minimized or maximized window still has the rectangle it returns to.
    QRect normal = window->frameGeometry();
    if (window->isMaximized() || window->isFullScreen()) {
        const QRect restored = window->normalGeometry();
        if (restored.isValid())
            normal = restored.marginsAdded(frameMargins(window));
    }
    placement.left = normal.x();
    placement.top = normal.y();
    placement.right = normal.x() + normal.width();
    placement.bottom = normal.y() + normal.height();
    return placement;
}

void SetWindowPlacement(QWidget *window, const WindowPlacement &placement)
{
    // Leave any minimized or maximized state first, so that the rectangle given becomes the
    // normal one rather than being overridden by the state.
    const Qt::WindowStates states = window->windowState();
    if (states & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        window->setWindowState(states &
                               ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));

    const QMargins framedBefore = frameMargins(window);
    applyNormalRectangle(window, placement, framedBefore);
    if (!window->isVisible()) {
        // A window gets its frame when it is first shown: only then can its client area be
        // sized so that the frame has the outer size asked for.
        window->show();
        if (frameMargins(window) != framedBefore)
            applyNormalRectangle(window, placement, frameMargins(window));
    }

    switch (placement.showCmd) {
    case ShowCmd::Minimized:
        window->showMinimized();
        break;
    case ShowCmd::Maximized:
        window->showMaximized();
        break;
    default:
        window->showNormal();
        break;
    }
}
