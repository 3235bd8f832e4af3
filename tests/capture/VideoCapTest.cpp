#include "capture/VideoCap.h"
#include "support/FakePlatform.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class VideoCapFixture : public ::testing::Test {
protected:
    FakeClipboard clipboard;
    FakeCaptureDevice device{clipboard};
    VideoCap cap{device};
};

using VideoCapDispatch = VideoCapFixture;

TEST_F(VideoCapDispatch, ForwardsEveryCallInOrderAndHandsBackTheAnswers)
{
    cap.put(14, 83);
    cap.put(1, QStringLiteral("/tmp/capture.avi"));
    cap.setWidth(320);
    cap.setHeight(240);
    cap.put(22, QStringLiteral("800"));
    const QVariant width = cap.get(22);
    const QVariant available = cap.get(18);
    const QVariant grabbed = cap.invoke(32);
    cap.invoke(25, {QStringLiteral("/tmp/x.avi")});

    EXPECT_EQ(
        device.callLines(),
        QStringList({"put 14=83", "put 1=/tmp/capture.avi", "put Width=320", "put Height=240",
                     "put 22=800", "get 22", "get 18", "invoke 32", "invoke 25(/tmp/x.avi)"}));
    EXPECT_EQ(width.toInt(), 800);
    EXPECT_TRUE(available.toBool());
    EXPECT_TRUE(grabbed.toBool());
    EXPECT_EQ(clipboard.sets, 1);
    EXPECT_EQ(cap.size(), QSize(320, 240));
    EXPECT_EQ(cap.Width(), 320.0f);
    EXPECT_EQ(cap.Height(), 240.0f);
}

using VideoCapPreview = VideoCapFixture;

TEST_F(VideoCapPreview, PaintsTheNewestFrameScaledIntoTheControl)
{
    cap.setWidth(320);
    cap.setHeight(240);
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(Qt::red);
    QPainter(&frame).fillRect(320, 0, 320, 480, Qt::green);
    device.deliverFrame(frame);

    const QImage shown = cap.grab().toImage();
    EXPECT_EQ(shown.size(), QSize(320, 240));
    EXPECT_EQ(QColor(shown.pixel(60, 120)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(260, 120)), QColor(Qt::green));
}

TEST_F(VideoCapPreview, RepaintsWhenAFrameArrivesAndShowsBlackWithoutOne)
{
    cap.setWidth(320);
    cap.setHeight(240);
    cap.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cap));
    QTest::qWait(50);

    int paints = 0;
    struct PaintCounter : QObject {
        int &count;
        explicit PaintCounter(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } counter(paints);
    cap.installEventFilter(&counter);

    QImage blue(320, 240, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    device.deliverFrame(blue);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, 2000));

    device.deliverFrame(QImage());
    const QImage shown = cap.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(160, 120)), QColor(Qt::black));
    cap.removeEventFilter(&counter);
}

} // namespace
