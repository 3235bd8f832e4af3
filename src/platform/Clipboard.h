#pragma once

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QSize>
#include <QtGlobal>

#include <functional>
#include <memory>

class QMimeData;

/// A picture for the clipboard that may be made only when something asks for it: a grab leaves
/// its frame's samples, and the RGB picture is converted from them once, on the first read (a
/// paste, a partial repaint of the clip window, a still's file from RGB); the clip window
/// mostly draws it from the samples without it. Copies share the picture and what it is
/// made from; it is used on the user-interface thread only.
class ClipPicture {
public:
    ClipPicture() = default;
    /// A picture that is there already; null when `image` is.
    explicit ClipPicture(const QImage &image);
    /// Puts the top-left `part` of a picture into the top-left corner of `target` without
    /// making the picture; false when it cannot.
    using Draw = std::function<bool(QImage &target, QSize part)>;

    /// A picture of `size` that `make` converts on the first read. `key` names it among
    /// pictures that are made so: a grab's planes carry the same key (negative, so that it
    /// never equals a ready picture's QImage::cacheKey()). `draw`, if given, shows it in a
    /// window without making it.
    ClipPicture(QSize size, qint64 key, std::function<QImage()> make, Draw draw = {});

    bool isNull() const { return !m_state; }
    QSize size() const;
    qint64 key() const;
    /// Made on the first call and kept; null when there is no picture or it cannot be made.
    QImage image() const;
    /// False while the picture has not been made yet.
    bool isMade() const;
    /// Puts the top-left `part` of the picture (no larger than it or `target`) into the
    /// top-left corner of `target` straight from what it is made from, leaving it unmade. False
    /// when that cannot be done: the picture is made already (draw it instead), or has no such
    /// way.
    bool drawInto(QImage &target, QSize part) const;

    /// A fresh negative key for a picture made later.
    static qint64 nextKey();

private:
    struct State {
        QSize size;
        qint64 key = 0;
        std::function<QImage()> make; // dropped once made, with what it held
        Draw draw;                    // likewise
        QImage image;
    };
    std::shared_ptr<State> m_state;
};

/// The clipboard's image: the capture control leaves each grabbed frame here, the clip window
/// and the JPEG writer read it.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setPicture(const ClipPicture &picture) = 0;
    /// What the clipboard holds: the picture put here while nothing replaced it, or another
    /// program's image; null when it holds no image.
    virtual ClipPicture picture() const = 0;

    void setImage(const QImage &image) { setPicture(ClipPicture(image)); }
    /// A null image when the clipboard holds none.
    QImage image() const { return picture().image(); }
};

class QtClipboard final : public Clipboard {
public:
    QtClipboard() = default;
    ~QtClipboard() override;
    QtClipboard(const QtClipboard &) = delete;
    QtClipboard &operator=(const QtClipboard &) = delete;

    void setPicture(const ClipPicture &picture) override;
    ClipPicture picture() const override;

private:
    ClipPicture m_own;             // the picture last put on the clipboard, while it holds it
    QPointer<QMimeData> m_ownData; // what the clipboard serves with it; the clipboard owns it
    QMetaObject::Connection m_changed;
};
