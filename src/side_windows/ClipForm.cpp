#include "side_windows/ClipForm.h"

#include "platform/Clipboard.h"
#include "platform/LoadedWindows.h"
#include "profile/ProfileStore.h"

#include <QCloseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <cmath>

ClipForm::ClipForm(QWidget &mainWindow, Clipboard &clipboard, const ProfileStore &profile,
                   LoadedWindows &loadedWindows)
    : QWidget(nullptr,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_clipboard(clipboard), m_profile(profile), m_loadedWindows(loadedWindows)
{
    setObjectName(QStringLiteral("ClipForm"));
    setWindowTitle(QStringLiteral("Clip"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Every pixel is painted: the picture, and the background colour around it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kDesignClientSize);
    move(kDesignPosition);
    m_loadedWindows.loaded(this);
    // The window has no owner, so nothing else would end it with the main window, whose
    // profile and loaded-window list it uses.
    connect(&mainWindow, &QObject::destroyed, this, [this] { delete this; });
}

// Touches neither the main window nor the loaded-window list: it may run while the main window
// is being destroyed. The list forgets a deleted window by itself.
ClipForm::~ClipForm() = default;

void ClipForm::GetClipBoard()
{
    // Two loaded windows are the main window and this one; with the folder chooser open too the
    // placement is left as it was saved last.
    if (m_loadedWindows.count() == 2)
        (void)m_profile.SaveClipPlacement(this); // the exit's save says it when this fails
    // Shared with the clipboard, not copied. A grab's picture is converted from its frame when
    // the window paints it (or made when a paste asks for it first, once for both): stills
    // taken back to back before the window gets to paint replace one another unseen, and only
    // the last one is converted. The grab takes the memory back for a later still once the
    // clipboard and this window have let go of it.
    m_picture = m_clipboard.picture();
    update();
}

QImage ClipForm::picture() const
{
    return m_picture.image();
}

bool ClipForm::drawStraight(QPainter &painter, const QRegion &region)
{
    QPaintEngine *engine = painter.paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image ||
        painter.deviceTransform().type() != QTransform::TxNone)
        return false;
    auto *target = static_cast<QImage *>(device);
    const QRect visible(QPoint(0, 0), m_picture.size().boundedTo(size()));
    // The picture checks that the part fits the window's memory.
    if (!QRegion(visible).subtracted(region).isEmpty())
        return false;
    return m_picture.drawInto(*target, visible.size());
}

void ClipForm::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Base);
    QRectF shown;
    // A grab's picture that nothing has made yet is decoded straight into the memory that the
    // window paints into, when all of its visible part is repainted one image pixel a device
    // pixel: most stills are only ever shown, and making their RGB picture first to copy it
    // here would write and read 1.2 MB more for each.
    if (!m_picture.isNull() && drawStraight(painter, event->region())) {
        shown = QRectF(QPointF(0, 0), m_picture.size());
    } else {
        const QImage picture = m_picture.image();
        if (picture.isNull()) {
            painter.fillRect(rect(), background);
            return;
        }
        // One image pixel per window pixel, from the top-left corner; what does not fit is cut
        // off. On a scaled desktop the still is scaled with the window, as every other window
        // is, so that it fills the window that the capture size gave it.
        shown = QRectF(QPointF(0, 0), picture.size());
        const qreal ratio = devicePixelRatioF();
        if (ratio == 1.0) {
            // A plain copy of the part to repaint, without scaling.
            const QRect part = event->rect() & picture.rect();
            if (!part.isEmpty())
                painter.drawImage(part.topLeft(), picture, part);
        } else {
            // A whole scale repeats each pixel; a fraction of one would repeat some rows and
            // not others, so the picture is smoothed there instead.
            if (ratio != std::floor(ratio))
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(shown, picture);
        }
    }
    // The background only where the picture does not reach.
    const QRegion around = QRegion(event->rect()).subtracted(shown.toAlignedRect());
    for (const QRect &part : around)
        painter.fillRect(part, background);
}

void ClipForm::closeEvent(QCloseEvent *event)
{
    // A window manager takes Alt+F4 itself and sends only a close request, the same one that
    // its close box sends: nothing tells the two apart. Alt+F4 must still stop a running burst
    // and, with none running, leave the stop for the next one, so every close request from
    // outside the program asks for the stop. Without a window manager the key arrives here and
    // raised it already.
    if (event->spontaneous())
        emit stopRequested();
    // Closing saves nothing; the picture goes with the window (WA_DeleteOnClose).
    m_loadedWindows.unloaded(this);
    event->accept();
}
