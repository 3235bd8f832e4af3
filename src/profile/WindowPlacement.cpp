#include "profile/WindowPlacement.h"

#include <QGuiApplication>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdint>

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

// How far apart two rectangles are, squared: 0 when they touch or overlap.
qint64 squaredGap(const QRect &a, const QRect &b)
{
    const qint64 dx = std::max<qint64>({0, qint64(b.left()) - (qint64(a.left()) + a.width()),
                                        qint64(a.left()) - (qint64(b.left()) + b.width())});
    const qint64 dy = std::max<qint64>({0, qint64(b.top()) - (qint64(a.top()) + a.height()),
                                        qint64(a.top()) - (qint64(b.top()) + b.height())});
    return dx * dx + dy * dy;
}

// One coordinate of a window brought onto a screen: the window as far in as it fits, its
// near edge on the screen's when it is larger than the screen (the title bar stays in reach).
int clampedInto(qint64 edge, qint64 size, qint64 screenEdge, qint64 screenSize)
{
    return int(std::max(screenEdge, std::min(edge, screenEdge + screenSize - size)));
}

QList<QRect> screenAreas()
{
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    return areas;
}

// The outer rectangle the window will have: the fixed size of a window that has one, which the
// placement's right and bottom edges do not change. Coordinates far beyond any screen are
// pulled in to where a rectangle can still be reckoned with; such a window is off every screen
// either way.
QRect outerRectangle(const QWidget *window, const WindowPlacement &placement)
{
    constexpr qint64 kFar = qint64(1) << 30;
    const auto size = [](qint64 extent) {
        return int(std::clamp<qint64>(extent, 0, QWIDGETSIZE_MAX));
    };
    const int left = int(std::clamp<qint64>(placement.left, -kFar, kFar));
    const int top = int(std::clamp<qint64>(placement.top, -kFar, kFar));
    if (hasFixedSize(window)) {
        const QMargins frame = frameMargins(window);
        return QRect(left, top, size(window->width() + frame.left() + frame.right()),
                     size(window->height() + frame.top() + frame.bottom()));
    }
    return QRect(left, top, size(qint64(placement.right) - placement.left),
                 size(qint64(placement.bottom) - placement.top));
}

qint32 shifted(qint32 edge, qint64 by)
{
    return qint32(std::clamp<qint64>(edge + by, INT32_MIN, INT32_MAX));
}

} // namespace

QRect keptOnScreens(const QRect &outer, const QList<QRect> &screens)
{
    // An empty rectangle intersects nothing; it is on a screen when its corner is.
    const QRect probe = outer.isEmpty() ? QRect(outer.topLeft(), QSize(1, 1)) : outer;
    const QRect *nearest = nullptr;
    qint64 nearestGap = 0;
    for (const QRect &screen : screens) {
        if (screen.isEmpty())
            continue;
        if (screen.intersects(probe))
            return outer;
        const qint64 gap = squaredGap(probe, screen);
        if (!nearest || gap < nearestGap) {
            nearest = &screen;
            nearestGap = gap;
        }
    }
    if (!nearest)
        return outer;
    return QRect(clampedInto(outer.left(), outer.width(), nearest->left(), nearest->width()),
                 clampedInto(outer.top(), outer.height(), nearest->top(), nearest->height()),
                 outer.width(), outer.height());
}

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

void SetWindowPlacement(QWidget *window, const WindowPlacement &asked)
{
    // The profile may hold the place on a screen that is gone (a second monitor unplugged, a
    // smaller one): such a window would come up out of sight, as a running station with no
    // way to reach it.
    WindowPlacement placement = asked;
    const QRect outer = outerRectangle(window, asked);
    const QRect kept = keptOnScreens(outer, screenAreas());
    if (kept != outer) {
        placement.left = kept.left();
        placement.top = kept.top();
        placement.right = shifted(asked.right, qint64(kept.left()) - asked.left);
        placement.bottom = shifted(asked.bottom, qint64(kept.top()) - asked.top);
    }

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
