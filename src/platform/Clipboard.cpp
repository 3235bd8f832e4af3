#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

QtClipboard::~QtClipboard()
{
    QObject::disconnect(m_changed);
}

void QtClipboard::setImage(const QImage &image)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!m_changed) {
        // Any other change of the clipboard, from this program (a copy in a text box) or from
        // another, makes the kept image stale.
        m_changed = QObject::connect(clipboard, &QClipboard::dataChanged,
                                     [this] { m_ownImage = QImage(); });
    }
    clipboard->setImage(image);
    m_ownImage = image;
}

QImage QtClipboard::image() const
{
    // On X11 every read of the clipboard first asks the server who owns it, a round trip. While
    // this program still owns it with the image it put there, that image is the answer.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!m_ownImage.isNull() && clipboard->ownsClipboard())
        return m_ownImage;
    return clipboard->image();
}
