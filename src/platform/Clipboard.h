#pragma once

#include <QImage>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>

/// The clipboard's image: the capture control leaves each grabbed frame here, the clip window
/// and the JPEG writer read it.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setImage(const QImage &image) = 0;
    /// A null image when the clipboard holds none.
    virtual QImage image() const = 0;
};

class QtClipboard final : public Clipboard {
public:
    QtClipboard() = default;
    ~QtClipboard() override;
    QtClipboard(const QtClipboard &) = delete;
    QtClipboard &operator=(const QtClipboard &) = delete;

    void setImage(const QImage &image) override;
    QImage image() const override;

private:
    QImage m_ownImage; // the image last put on the clipboard, while nothing else replaced it
    QPointer<QMimeData> m_ownData; // what the clipboard serves with it; the clipboard owns it
    QMetaObject::Connection m_changed;
};
