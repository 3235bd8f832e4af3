#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

QImage frameOf(const QColor &colour)
{
    QImage image(QSize(64, 48), QImage::Format_RGB32);
    image.fill(colour);
    image.setPixelColor(5, 7, QColor(1, 2, 3));
    return image;
}

/// A grab's picture, made from `image` when first read; `made` counts the conversions.
ClipPicture madeLater(const QImage &image, int &made)
{
    return ClipPicture(image.size(), ClipPicture::nextKey(), [image, &made] {
        ++made;
        return image;
    });
}

/// The image another program gets when it pastes: what the clipboard's data serves.
QImage pasted()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage())
        return {};
    return qvariant_cast<QImage>(data->imageData());
}

class QtClipboardTest : public ::testing::Test {
protected:
    void TearDown() override { QGuiApplication::clipboard()->clear(); }
    QtClipboard clipboard;
};

// The clipboard offers an image as soon as the picture is put there, converts it on the first
// paste, and serves that same picture to every later paste and reader.
TEST_F(QtClipboardTest, APictureIsMadeOnTheFirstPasteOnly)
{
    int made = 0;
    const QImage frame = frameOf(QColor(200, 30, 30));
    clipboard.setPicture(madeLater(frame, made));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasImage());
    EXPECT_EQ(made, 0) << "made before anything asked for it";

    EXPECT_EQ(pasted(), frame);
    EXPECT_EQ(pasted(), frame);
    EXPECT_EQ(clipboard.image(), frame);
    EXPECT_EQ(made, 1);
}

// A second still replaces the first in what a paste gets; the first, never asked for, is never
// made.
TEST_F(QtClipboardTest, TheNextStillReplacesThePicture)
{
    int firstMade = 0, secondMade = 0;
    const QImage first = frameOf(QColor(200, 30, 30));
    const QImage second = frameOf(QColor(10, 200, 90));
    clipboard.setPicture(madeLater(first, firstMade));
    const qint64 firstKey = clipboard.picture().key();
    clipboard.setPicture(madeLater(second, secondMade));
    EXPECT_NE(clipboard.picture().key(), firstKey);
    EXPECT_EQ(pasted(), second);
    EXPECT_EQ(clipboard.image(), second);
    EXPECT_EQ(firstMade, 0);
    EXPECT_EQ(secondMade, 1);
}

// Once something else took the clipboard (a text copied in a box), the station's picture is no
// longer what the clipboard holds; the next still puts its own picture back.
TEST_F(QtClipboardTest, AfterLosingTheClipboardItHoldsWhatReplacedIt)
{
    int made = 0;
    clipboard.setPicture(madeLater(frameOf(QColor(200, 30, 30)), made));
    QGuiApplication::clipboard()->setText(QStringLiteral("P001"));
    EXPECT_TRUE(clipboard.picture().isNull());
    EXPECT_TRUE(clipboard.image().isNull());
    EXPECT_TRUE(pasted().isNull());
    EXPECT_EQ(made, 0);

    int nextMade = 0;
    const QImage next = frameOf(QColor(10, 20, 30));
    clipboard.setPicture(madeLater(next, nextMade));
    EXPECT_EQ(pasted(), next);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
    EXPECT_EQ(nextMade, 1);
}

// A picture that is there already is served as it is, under its own image's key.
TEST(ClipPictureTest, AReadyPictureIsItsImage)
{
    const QImage frame = frameOf(QColor(90, 90, 200));
    const ClipPicture picture(frame);
    EXPECT_TRUE(picture.isMade());
    EXPECT_EQ(picture.key(), frame.cacheKey());
    EXPECT_EQ(picture.size(), frame.size());
    EXPECT_EQ(picture.image().constBits(), frame.constBits());
    EXPECT_TRUE(ClipPicture(QImage()).isNull());
    EXPECT_TRUE(ClipPicture().image().isNull());
    EXPECT_LT(ClipPicture::nextKey(), 0);
}

} // namespace
