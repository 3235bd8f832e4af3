#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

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
        m_changed = QObject::connect(clipboard, &QClipboard::dataChanged, [this] {
            m_ownImage = QImage();
            m_ownData.clear();
        });
    }
    // While this program still owns the clipboard with the picture it put there, the next
    // picture takes its place in the same data: another program reads the data only when it
    // pastes, so it gets the newest frame, and no still takes the selection over again, which
    // on X11 is a round trip to the server and an owner-change event for every still.
    if (m_ownData && !m_ownImage.isNull() && !image.isNull() && clipboard->ownsClipboard()) {
        m_ownData->setImageData(image);
        m_ownImage = image;
        return;
    }
    auto *data = new QMimeData;
    data->setImageData(image);
    clipboard->setMimeData(data); // the clipboard owns it from here on
    m_ownData = data;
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
