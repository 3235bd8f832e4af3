/*
 * Drives the capture control through numeric put, get and invoke calls and checks what reaches a
 * fake device, which records each call as a line of text. A put value is kept by the control under
 * its id as well, and a get that the device does not answer falls back to that kept value. Other
 * tests emit the device's status messages and deliver frames to it, then look at the line edit or
 * at the control's painted pixels. The fixtures build a fresh clipboard, device and control for
 * each test, so recorded calls and kept values never carry over.
 */
#include "capture/VideoCap.h"
#include "platform/WindowHandles.h"
#include "support/FakePlatform.h"

#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Members are built in the order declared, and each is handed the one before it. Reordering them
// would pass an object that does not exist yet.
class VideoCapFixture : public ::testing::Test {
protected:
    FakeClipboard clipboard;
    FakeCaptureDevice device{clipboard};
    VideoCap cap{device};
};

using VideoCapDispatch = VideoCapFixture;

TEST_F(VideoCapDispatch, HandsTheCallsOnInOrderAndTheAnswersBack)
{
    cap.put(14, 83);
    cap.put(1, QStringLiteral("/tmp/capture.avi"));
    // The control's own size goes to the device under the names Width and Height, apart from the
    // capture size under ids 22 and 23. That is why get 22 answers 800 below while the control
    // stays 320 wide.
    cap.setWidth(320);
    cap.setHeight(240);
    cap.put(22, QStringLiteral("800"));
    const QVariant width = cap.get(22);
    const QVariant available = cap.get(18);
    const QVariant grabbed = cap.invoke(32);
    cap.invoke(25, {QStringLiteral("/tmp/x.avi")});

    EXPECT_EQ(device.callLines(), QStringList({"put 1=/tmp/capture.avi", "put Width=320",
                                               "put Height=240", "put 22=800", "get 22", "get 18",
                                               "invoke 32", "invoke 25(/tmp/x.avi)"}));
    // 14 has no meaning of its own: the control keeps it.
    EXPECT_EQ(cap.keptValues().value(14), QVariant(83));
    EXPECT_EQ(width.toInt(), 800);
    EXPECT_TRUE(available.toBool());
    EXPECT_TRUE(grabbed.toBool());
    // Of all the calls above, exactly one may set the clipboard: the grab, id 32. The save, id 25,
    // must not add a second.
    EXPECT_EQ(clipboard.sets, 1);
    EXPECT_EQ(cap.size(), QSize(320, 240));
    EXPECT_EQ(cap.Width(), 320.0f);
    EXPECT_EQ(cap.Height(), 240.0f);
}

enum class Call { Put, Get, Invoke };

// One table row: a call, the device state it meets, and what must come of it. An empty `reached`
// is a claim too: the call must stop at the control.
struct DecodeCase {
    const char *label;
    Call call;
    int id;
    QVariant value;      // put: the value; invoke: the argument list
    QStringList reached; // the device's calls, as the fake records them
    QVariant answer;     // get and invoke: what comes back, of this type; nothing: no value
    bool present = true; // whether the device delivers frames
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Without it a failing row would be printed as raw bytes instead of its label.
void PrintTo(const DecodeCase &c, std::ostream *os)
{
    *os << c.label;
}

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class VideoCapDecoding : public VideoCapFixture,
                         public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(VideoCapDecoding, EachIdReachesItsCallWithItsValueConverted)
{
    const DecodeCase &c = GetParam();
    device.setPresent(c.present);
    // The fake would write the file: the save's answer is its refusal here.
    device.setSaveSucceeds(false);
    device.setCaptureWidth(QStringLiteral("800"));
    device.setCaptureHeight(QStringLiteral("600"));
    // Cleared last, so that nothing recorded during the setup counts towards the row's `reached`.
    device.clearCalls();

    QVariant answer;
    switch (c.call) {
    case Call::Put:
        cap.put(c.id, c.value);
        // Kept as it came, whatever reached the device.
        EXPECT_EQ(cap.keptValues().value(c.id), c.value);
        // QVariant equality converts between numeric types: a qint16 83 equals an int 83. Only the
        // type id shows that the value was kept unconverted.
        EXPECT_EQ(cap.keptValues().value(c.id).typeId(), c.value.typeId());
        break;
    case Call::Get:
        answer = cap.get(c.id);
        break;
    case Call::Invoke:
        // A row without a value holds an invalid QVariant, whose toList() is an empty list, so it
        // invokes with no arguments.
        answer = cap.invoke(c.id, c.value.toList());
        break;
    }
    EXPECT_EQ(device.callLines(), c.reached);
    if (c.call == Call::Put)
        return;
    EXPECT_EQ(answer.isValid(), c.answer.isValid());
    // Compared apart from the value because QVariant(true) also equals QVariant(1).
    EXPECT_EQ(answer.typeId(), c.answer.typeId());
    EXPECT_EQ(answer, c.answer);
}

// Shared by the save and by id 99, where it shows that having an argument does not carry an
// unknown id to the device.
const QVariantList kTarget{QStringLiteral("/srv/clips/101530.avi")};

// What an id does depends on the kind of call: 22 reaches the device as a put and as a get, but
// not as a method. An invalid value still goes through, as "put 23=" with no text. With `present`
// false, gets 18 and 19 and the grab answer a Boolean false, not an invalid variant. Put rows
// leave `answer` empty, since the test returns before comparing it.
INSTANTIATE_TEST_SUITE_P(
    Ids, VideoCapDecoding,
    ::testing::Values(
        // Puts hand the device text, whatever type the value came in.
        DecodeCase{"capture file", Call::Put, 1, QStringLiteral("~/x.avi"), {"put 1=~/x.avi"}, {}},
        DecodeCase{"frame rate", Call::Put, 4, QStringLiteral("29.97"), {"put 4=29.97"}, {}},
        DecodeCase{"frame rate as a number", Call::Put, 4, 15, {"put 4=15"}, {}},
        DecodeCase{"capture time", Call::Put, 8, QStringLiteral("2.5"), {"put 8=2.5"}, {}},
        DecodeCase{"capture time as a number", Call::Put, 8, 0.5, {"put 8=0.5"}, {}},
        DecodeCase{"width", Call::Put, 22, QStringLiteral("1280"), {"put 22=1280"}, {}},
        DecodeCase{"width as a 16-bit integer",
                   Call::Put,
                   22,
                   QVariant::fromValue<qint16>(640),
                   {"put 22=640"},
                   {}},
        DecodeCase{"height", Call::Put, 23, QStringLiteral("720"), {"put 23=720"}, {}},
        DecodeCase{"no height", Call::Put, 23, QVariant(), {"put 23="}, {}},
        DecodeCase{
            "an id without a meaning", Call::Put, 14, QVariant::fromValue<qint16>(83), {}, {}},
        DecodeCase{"the status line", Call::Put, 5, QVariant::fromValue<qint32>(7), {}, {}},
        DecodeCase{"a put to a get's id", Call::Put, 18, true, {}, {}},
        // Gets: Booleans, and the size in force as plain integers.
        DecodeCase{"format", Call::Get, 18, {}, {"get 18"}, true},
        DecodeCase{"source", Call::Get, 19, {}, {"get 19"}, true},
        DecodeCase{"no format", Call::Get, 18, {}, {"get 18"}, false, false},
        DecodeCase{"no source", Call::Get, 19, {}, {"get 19"}, false, false},
        DecodeCase{"width in force", Call::Get, 22, {}, {"get 22"}, 800},
        DecodeCase{"height in force", Call::Get, 23, {}, {"get 23"}, 600},
        DecodeCase{"an id never put", Call::Get, 14, {}, {}, {}},
        DecodeCase{"a method's id", Call::Get, 26, {}, {}, {}},
        // Methods: the Boolean of the grab, the recording and the save, nothing of a dialog.
        DecodeCase{"grab", Call::Invoke, 32, {}, {"invoke 32"}, true},
        DecodeCase{"grab without a frame", Call::Invoke, 32, {}, {"invoke 32"}, false, false},
        DecodeCase{"record", Call::Invoke, 26, {}, {"invoke 26"}, true},
        DecodeCase{"save", Call::Invoke, 25, kTarget, {"invoke 25(/srv/clips/101530.avi)"}, false},
        DecodeCase{"save of a number", Call::Invoke, 25, QVariantList{7}, {"invoke 25(7)"}, false},
        // No argument: the device is asked to save under no name, which it refuses.
        DecodeCase{
            "save without a target", Call::Invoke, 25, QVariantList{}, {"invoke 25()"}, false},
        DecodeCase{"format dialog", Call::Invoke, 27, {}, {"invoke 27"}, {}},
        DecodeCase{"source dialog", Call::Invoke, 28, {}, {"invoke 28"}, {}},
        DecodeCase{"compression dialog", Call::Invoke, 34, {}, {"invoke 34"}, {}},
        DecodeCase{"a method without a meaning", Call::Invoke, 99, kTarget, {}, {}},
        DecodeCase{"a put's id as a method", Call::Invoke, 22, {}, {}, {}}));

TEST_F(VideoCapDispatch, AGetOfAnIdWithoutAnswerOfItsOwnReturnsTheValuePutLast)
{
    cap.put(1, QStringLiteral("/tmp/a.avi"));
    cap.put(1, QStringLiteral("/tmp/b.avi"));
    cap.put(4, QStringLiteral("15"));
    cap.put(10, QVariant::fromValue<qint16>(15));
    cap.put(10, QVariant::fromValue<qint16>(30));
    cap.put(26, QStringLiteral("x"));
    // The puts of 1 and 4 reached the device. With them cleared, the single "invoke 26" expected
    // at the end proves that every get here was answered by the control alone.
    device.clearCalls();

    EXPECT_EQ(cap.get(1), QVariant(QStringLiteral("/tmp/b.avi")));
    EXPECT_EQ(cap.get(4), QVariant(QStringLiteral("15")));
    EXPECT_EQ(cap.get(10), QVariant::fromValue<qint16>(30));
    EXPECT_EQ(cap.get(10).typeId(), QMetaType::Short);
    EXPECT_EQ(cap.get(26), QVariant(QStringLiteral("x")));
    // The method is still the method: what was put does not stand for its answer.
    EXPECT_EQ(cap.invoke(26), QVariant(true));
    EXPECT_EQ(device.callLines(), QStringList({"invoke 26"}));
}

TEST_F(VideoCapDispatch, ASideThatIsNoSizeLeavesTheSizeInForce)
{
    cap.put(22, QStringLiteral("abc"));
    cap.put(23, QStringLiteral(""));
    // Nothing has set a capture size in this test, so 640 x 480 is what the fake device starts
    // with. Unlike ids 1 and 4, ids 22 and 23 are answered by the device, not from the kept text.
    EXPECT_EQ(cap.get(22), QVariant(640));
    EXPECT_EQ(cap.get(23), QVariant(480));
    // The text stays what was put; the size is the device's.
    EXPECT_EQ(cap.keptValues().value(22), QVariant(QStringLiteral("abc")));
}

// Adds a second control, on the same device as the inherited `cap` but with window handles to look
// a status line up in. It comes last so that the handles exist when it is built and the line edit
// outlives it.
class VideoCapStatusLine : public VideoCapFixture {
protected:
    WindowHandles handles;
    QLineEdit line;
    VideoCap control{device, handles};
};

TEST_F(VideoCapStatusLine, ShowsTheDevicesWordsInTheLineItWasHanded)
{
    // Reported before the line is known: shown once it is.
    emit device.statusMessage(QStringLiteral("カメラは他のプログラムが使用中です"));
    EXPECT_EQ(control.statusLine(), 0);
    const qint32 handle = handles.handleOf(&line);
    // This put does two things: it records the handle and writes the message that was waiting into
    // the line.
    control.put(5, QVariant::fromValue<qint32>(handle));
    EXPECT_EQ(line.text(), QStringLiteral("カメラは他のプログラムが使用中です"));
    EXPECT_EQ(control.statusLine(), handle);
    EXPECT_EQ(control.get(5), QVariant::fromValue<qint32>(handle));

    // The text is checked straight after, with no turn of the event loop, so the message has to
    // arrive within the emit itself.
    emit device.statusMessage(QStringLiteral("動画取込中 1 / 2 秒"));
    EXPECT_EQ(line.text(), QStringLiteral("動画取込中 1 / 2 秒"));
    // The line is the control's own: nothing of it reaches the device.
    EXPECT_TRUE(device.callLines().isEmpty());
}

TEST_F(VideoCapStatusLine, AHandleOfNoLineShowsNothingAndKeepsTheWords)
{
    // A number not obtained from `handles`. Here the message comes while a handle is set but leads
    // to no line, and the next put must still bring it out.
    control.put(5, QVariant::fromValue<qint32>(12345));
    emit device.statusMessage(QStringLiteral("動画取込中 1 / 2 秒"));
    const qint32 handle = handles.handleOf(&line);
    control.put(5, QVariant::fromValue<qint32>(handle));
    EXPECT_EQ(line.text(), QStringLiteral("動画取込中 1 / 2 秒"));
}

using VideoCapPreview = VideoCapFixture;

TEST_F(VideoCapPreview, PaintsTheNewestFrameScaledIntoTheControl)
{
    cap.setWidth(320);
    cap.setHeight(240);
    QImage frame(640, 480, QImage::Format_RGB32);
    frame.fill(Qt::red);
    // The temporary painter ends with this statement, so the frame is no longer being painted on
    // when it is delivered.
    QPainter(&frame).fillRect(320, 0, 320, 480, Qt::green);
    device.deliverFrame(frame);

    const QImage shown = cap.grab().toImage();
    EXPECT_EQ(shown.size(), QSize(320, 240));
    // Scaling 640 to 320 halves each x, so the colours meet at 160. Pixel 60 comes from about 120
    // in the red half and pixel 260 from about 520 in the green, both far enough from the edge
    // that smoothing cannot tint them.
    EXPECT_EQ(QColor(shown.pixel(60, 120)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(260, 120)), QColor(Qt::green));
}

TEST_F(VideoCapPreview, RepaintsWhenAFrameArrivesAndShowsBlackWithoutOne)
{
    cap.setWidth(320);
    cap.setHeight(240);
    cap.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cap));
    // Lets the paints caused by showing the window pass before the counter goes in, so that they
    // are not taken for the frame's.
    QTest::qWait(50);

    int paints = 0;
    struct PaintCounter : QObject {
        int &count;
        explicit PaintCounter(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++count;
            // Returning false passes the event on; true would swallow the paint that is being
            // counted.
            return false;
        }
    } counter(paints);
    cap.installEventFilter(&counter);

    QImage blue(320, 240, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    device.deliverFrame(blue);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints > 0; }, 2000));

    // A null image stands for no frame. Black afterwards also shows that the blue frame is not
    // left standing.
    device.deliverFrame(QImage());
    const QImage shown = cap.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(160, 120)), QColor(Qt::black));
    // The control belongs to the fixture and outlives this function's locals, so the filter comes
    // off before the counter and `paints` go.
    cap.removeEventFilter(&counter);
}

} // namespace
