#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include <atomic>
#include <utility>

ClipPicture::ClipPicture(const QImage &image)
{
    if (image.isNull())
        return;
    m_state = std::make_shared<State>();
    m_state->size = image.size();
    m_state->key = image.cacheKey();
    m_state->image = image;
}

ClipPicture::ClipPicture(QSize size, qint64 key, std::function<QImage()> make, Draw draw)
    : m_state(std::make_shared<State>())
{
    m_state->size = size;
    m_state->key = key;
    m_state->make = std::move(make);
    m_state->draw = std::move(draw);
}

QSize ClipPicture::size() const
{
    return m_state ? m_state->size : QSize();
}

qint64 ClipPicture::key() const
{
    return m_state ? m_state->key : 0;
}

QImage ClipPicture::image() const
{
    if (!m_state)
        return {};
    if (m_state->make) {
        // Taken out first: what it holds (the frame's samples) goes once the picture is made.
        const std::function<QImage()> make = std::exchange(m_state->make, nullptr);
        m_state->draw = nullptr;
        m_state->image = make();
    }
    return m_state->image;
}

bool ClipPicture::isMade() const
{
    return m_state && !m_state->make;
}

bool ClipPicture::drawInto(QImage &target, QSize part) const
{
    if (!m_state || !m_state->make || !m_state->draw || part.isEmpty() ||
        part != part.boundedTo(m_state->size).boundedTo(target.size()))
        return false;
    return m_state->draw(target, part);
}

qint64 ClipPicture::nextKey()
{
    static std::atomic<qint64> last{0};
    return -(++last);
}

namespace {

const QString kImageFormat = QStringLiteral("application/x-qt-image");

/// The clipboard's data for a picture: it offers an image, and converts the picture only when
/// a program pastes it (Qt encodes the image into the format asked for from retrieveData).
class PictureData final : public QMimeData {
public:
    explicit PictureData(const ClipPicture &picture) : m_picture(picture) {}

    void setPicture(const ClipPicture &picture) { m_picture = picture; }

    QStringList formats() const override
    {
        QStringList list = QMimeData::formats();
        if (!m_picture.isNull() && !list.contains(kImageFormat))
            list.prepend(kImageFormat);
        return list;
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        if (mimeType == kImageFormat && !m_picture.isNull())
            return m_picture.image();
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    ClipPicture m_picture;
};

} // namespace

QtClipboard::~QtClipboard()
{
    QObject::disconnect(m_changed);
}

void QtClipboard::setPicture(const ClipPicture &picture)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!m_changed) {
        // Any other change of the clipboard, from this program (a copy in a text box) or from
        // another, makes the kept picture stale.
        m_changed = QObject::connect(clipboard, &QClipboard::dataChanged, [this] {
            m_own = ClipPicture();
            m_ownData.clear();
        });
    }
    // While this program still owns the clipboard with the picture it put there, the next
    // picture takes its place in the same data: another program reads the data only when it
    // pastes, so it gets the newest frame, and no still takes the selection over again, which
    // on X11 is a round trip to the server and an owner-change event for every still.
    if (m_ownData && !m_own.isNull() && !picture.isNull() && clipboard->ownsClipboard()) {
        static_cast<PictureData *>(m_ownData.data())->setPicture(picture);
        m_own = picture;
        return;
    }
    auto *data = new PictureData(picture);
    clipboard->setMimeData(data); // the clipboard owns it from here on
    m_ownData = data;
    m_own = picture;
}

ClipPicture QtClipboard::picture() const
{
    // On X11 every read of the clipboard first asks the server who owns it, a round trip. While
    // this program still owns it with the picture it put there, that picture is the answer.
    // Where the platform does not tell who owns the clipboard (no X11), the data it serves
    // says it; on X11 a lost clipboard has deleted that data.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!m_own.isNull() && m_ownData &&
        (clipboard->ownsClipboard() || clipboard->mimeData() == m_ownData.data()))
        return m_own;
    return ClipPicture(clipboard->image());
}
