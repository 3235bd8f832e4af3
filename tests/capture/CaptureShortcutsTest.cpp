#include "capture/CaptureShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace CaptureShortcuts;

struct KeyCase {
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    int expected;
};

class VirtualKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VirtualKeys, MapQtKeysToWindowsCodes)
{
    EXPECT_EQ(virtualKeyCode(GetParam().qtKey, GetParam().modifiers), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, VirtualKeys,
    ::testing::Values(KeyCase{Qt::Key_N, Qt::NoModifier, 78},
                      KeyCase{Qt::Key_N, Qt::ShiftModifier | Qt::ControlModifier, 78},
                      KeyCase{Qt::Key_R, Qt::AltModifier, 82}, KeyCase{Qt::Key_S, {}, 83},
                      KeyCase{Qt::Key_F3, {}, 114}, KeyCase{Qt::Key_F4, Qt::AltModifier, 115},
                      // The keypad's decimal key: Num Lock on, a comma layout, Num Lock off.
                      KeyCase{Qt::Key_Period, Qt::KeypadModifier, 110},
                      KeyCase{Qt::Key_Comma, Qt::KeypadModifier, 110},
                      KeyCase{Qt::Key_Delete, Qt::KeypadModifier | Qt::ControlModifier, 110},
                      // The main keyboard's period and Delete are other keys.
                      KeyCase{Qt::Key_Period, Qt::ControlModifier, 0},
                      KeyCase{Qt::Key_Delete, Qt::ControlModifier, 0}, KeyCase{Qt::Key_5, {}, 0x35},
                      KeyCase{Qt::Key_5, Qt::KeypadModifier, 0x65},
                      KeyCase{Qt::Key_Control, Qt::ControlModifier, 17},
                      KeyCase{Qt::Key_Return, {}, 0}));

TEST(ShiftState, HasTheWindowsBits)
{
    EXPECT_EQ(shiftState(Qt::NoModifier), 0);
    EXPECT_EQ(shiftState(Qt::ShiftModifier), 1);
    EXPECT_EQ(shiftState(Qt::ControlModifier), 2);
    EXPECT_EQ(shiftState(Qt::AltModifier), 4);
    EXPECT_EQ(shiftState(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                         Qt::KeypadModifier | Qt::MetaModifier),
              7);
}

struct BindingCase {
    int keyCode;
    int shift;
    Action expected;
};

class Bindings : public ::testing::TestWithParam<BindingCase> {};

TEST_P(Bindings, FireOnTheirKeyWithTheirModifierWhateverTheOthers)
{
    EXPECT_EQ(actionFor(GetParam().keyCode, GetParam().shift), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Bindings,
    ::testing::Values(BindingCase{78, 2, Action::TakeStill}, BindingCase{78, 3, Action::TakeStill},
                      BindingCase{110, 2, Action::TakeStill}, BindingCase{78, 6, Action::TakeStill},
                      BindingCase{78, 0, Action::None}, BindingCase{78, 1, Action::None},
                      BindingCase{78, 4, Action::None}, BindingCase{110, 4, Action::None},
                      BindingCase{82, 4, Action::StartStop}, BindingCase{114, 4, Action::StartStop},
                      BindingCase{82, 6, Action::StartStop}, BindingCase{82, 2, Action::None},
                      BindingCase{83, 4, Action::Stop}, BindingCase{115, 5, Action::Stop},
                      BindingCase{83, 2, Action::None}, BindingCase{110, 0, Action::None}));

/// A watched window with a text box, and an unwatched one.
class KeyPreviewTest : public ::testing::Test {
protected:
    KeyPreviewTest()
    {
        auto *layout = new QVBoxLayout(&window);
        box = new QLineEdit(&window);
        layout->addWidget(box);
        window.show();
        other.show();
        preview.install();
        box->setFocus();
    }

    QWidget window;
    QWidget other;
    QLineEdit *box = nullptr;
    QList<std::pair<int, int>> keys;
    std::function<void()> inside;
    KeyPreview preview{[this](const QWidget *w) { return w == &window; },
                       [this](int code, int shift) {
                           // QTest presses the modifier keys first; they are keys too.
                           if (code == VirtualKey::Shift || code == VirtualKey::Control ||
                               code == VirtualKey::Menu)
                               return;
                           keys.append({code, shift});
                           if (inside) {
                               auto action = std::move(inside);
                               inside = nullptr;
                               action();
                           }
                       }};
};

TEST_F(KeyPreviewTest, SeesEachPressOnceBeforeTheFocusedControl)
{
    // The text box ignores Ctrl+N, so QApplication offers it to the window as well.
    QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(keys, (QList<std::pair<int, int>>{{78, 2}, {78, 2}, {78, 3}}));
}

TEST_F(KeyPreviewTest, HandsTheKeyOnToTheControl)
{
    QString textSeen;
    inside = [&] { textSeen = box->text(); };
    QTest::keyClick(box, Qt::Key_A);
    EXPECT_EQ(textSeen, "");     // the handler ran first
    EXPECT_EQ(box->text(), "a"); // and the key was not swallowed
    EXPECT_EQ(keys, (QList<std::pair<int, int>>{{65, 0}}));
}

/// The key presses a widget receives, by the text they carry, and the keys of its releases.
class KeySpy : public QObject {
public:
    QStringList texts;
    QList<int> released;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            texts << static_cast<QKeyEvent *>(event)->text();
        else if (event->type() == QEvent::KeyRelease)
            released << static_cast<QKeyEvent *>(event)->key();
        return false;
    }
};

TEST_F(KeyPreviewTest, BoundKeyReachesTheControlWithoutItsCharacter)
{
    KeySpy spy;
    box->installEventFilter(&spy);
    KeySpy onWindow;
    window.installEventFilter(&onWindow);
    QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(box, Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(box, Qt::Key_N);
    EXPECT_EQ(keys, (QList<std::pair<int, int>>{{78, 6}, {110, 2}, {78, 0}}));
    // Ctrl, Alt, N; Ctrl, the decimal key; N: each goes on once. The text box gets the two
    // Ctrl presses and the plain N; Alt (pressed with Ctrl down) and the two bound presses pass
    // it over to the window, which also gets the Ctrl presses that the box ignored: five, none
    // with a character.
    EXPECT_EQ(spy.texts, (QStringList{QString(), QString(), "n"}));
    EXPECT_EQ(onWindow.texts, QStringList(5, QString()));
    EXPECT_EQ(box->text(), "n");
}

// On Windows a text box types nothing for Alt with a key; Qt's boxes insert the letter, and their
// own bindings of Alt keys (Alt+Backspace undoes) edit. No Alt combination and no capture key
// may change a box's text, while plain keys, Shift and AltGr (no Alt to Qt) still type.
TEST_F(KeyPreviewTest, AltCombinationsAndCaptureKeysLeaveTheBoxTextAlone)
{
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text; // what the key would type
        QString after;
    } cases[] = {
        {Qt::Key_N, Qt::AltModifier, "n", "P0009123"},
        {Qt::Key_X, Qt::AltModifier, "x", "P0009123"},
        {Qt::Key_Q, Qt::AltModifier, "q", "P0009123"},
        {Qt::Key_1, Qt::AltModifier, "1", "P0009123"},
        {Qt::Key_N, Qt::AltModifier | Qt::ShiftModifier, "N", "P0009123"},
        {Qt::Key_Space, Qt::AltModifier, " ", "P0009123"},
        {Qt::Key_Backspace, Qt::AltModifier, "\b", "P0009123"},
        {Qt::Key_Delete, Qt::AltModifier, "\x7f", "P0009123"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier, "z", "P0009123"},
        {Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier, "1", "P0009123"},
        // The capture keys themselves, Ctrl with the keypad's decimal key with Num Lock off too.
        {Qt::Key_R, Qt::AltModifier, "r", "P0009123"},
        {Qt::Key_Delete, Qt::ControlModifier | Qt::KeypadModifier, "\x7f", "P0009123"},
        {Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier, ".", "P0009123"},
        // Typing goes on as ever.
        {Qt::Key_N, Qt::NoModifier, "n", "P0009n123"},
        {Qt::Key_N, Qt::ShiftModifier, "N", "P0009N123"},
        {Qt::Key_At, Qt::GroupSwitchModifier, "@", "P0009@123"},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", "P000123"},
    };
    for (const auto &c : cases) {
        box->setText("P000123");
        box->setCursorPosition(4);
        QTest::keyClick(box, Qt::Key_9); // an edit that an undo would take back
        QTest::sendKeyEvent(QTest::KeyAction::Click, box, c.key, c.text, c.modifiers);
        EXPECT_EQ(box->text().toStdString(), c.after.toStdString())
            << c.key << " " << c.modifiers.toInt();
    }
    // Each press was still seen by the handler (the modifier keys' own presses aside).
    EXPECT_EQ(keys.size(), 2 * static_cast<qsizetype>(std::size(cases)));
}

// A release would only restart the text box's cursor blink, a repaint; other widgets and other
// keys still get theirs.
TEST_F(KeyPreviewTest, CaptureKeysReleasesStopBeforeTheTextBox)
{
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QList<int> reachingTheBox;
    } cases[] = {
        {Qt::Key_N, Qt::ControlModifier, {}},
        {Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier, {}},
        {Qt::Key_R, Qt::AltModifier, {}},
        {Qt::Key_F4, Qt::AltModifier | Qt::ShiftModifier, {Qt::Key_Shift}},
        {Qt::Key_C, Qt::ControlModifier, {Qt::Key_C}},
        {Qt::Key_N, Qt::NoModifier, {Qt::Key_N}},
        {Qt::Key_A, Qt::ShiftModifier, {Qt::Key_A, Qt::Key_Shift}},
    };
    for (const auto &c : cases) {
        KeySpy spy;
        box->installEventFilter(&spy);
        QTest::keyClick(box, c.key, c.modifiers);
        EXPECT_EQ(spy.released, c.reachingTheBox) << c.key << " " << c.modifiers.toInt();
    }
    KeySpy onWindow;
    window.installEventFilter(&onWindow);
    QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(onWindow.released, (QList<int>{Qt::Key_N, Qt::Key_Control}));
}

// Fingers let go of the modifier first as often as not: the capture key's release then comes
// without it, and is still the release of a capture key.
TEST_F(KeyPreviewTest, CaptureKeyReleasedAfterItsModifierStopsBeforeTheTextBox)
{
    const struct {
        Qt::Key key;
        Qt::Key modifierKey;
        Qt::KeyboardModifiers modifiers;
        QList<int> reachingTheBox;
    } cases[] = {
        {Qt::Key_N, Qt::Key_Control, Qt::ControlModifier, {}},
        {Qt::Key_R, Qt::Key_Alt, Qt::AltModifier, {}},
        {Qt::Key_S, Qt::Key_Alt, Qt::AltModifier, {}},
        // Not a capture key: its release goes on as ever.
        {Qt::Key_C, Qt::Key_Control, Qt::ControlModifier, {Qt::Key_C}},
    };
    for (const auto &c : cases) {
        KeySpy spy;
        box->installEventFilter(&spy);
        QTest::keyPress(box, c.modifierKey, c.modifiers);
        QTest::keyPress(box, c.key, c.modifiers);
        QTest::keyRelease(box, c.modifierKey);
        QTest::keyRelease(box, c.key);
        EXPECT_EQ(spy.released, c.reachingTheBox) << c.key;
        // The next plain press and release of the same key is typing again.
        spy.released.clear();
        QTest::keyClick(box, c.key);
        EXPECT_EQ(spy.released, QList<int>{c.key}) << c.key;
    }
}

TEST_F(KeyPreviewTest, RepeatedPressesWithoutReleaseCountEach)
{
    QTest::keyPress(box, Qt::Key_R, Qt::AltModifier);
    QTest::keyPress(box, Qt::Key_R, Qt::AltModifier);
    QTest::keyRelease(box, Qt::Key_R, Qt::AltModifier);
    EXPECT_EQ(keys.size(), 2);
}

TEST_F(KeyPreviewTest, KeyHandledInsideTheHandlerDoesNotRepeatTheOuterOne)
{
    // A capture processes window events while it runs: a second key arrives inside the first
    // one's handler, and the first still goes on to the text box and the window afterwards.
    inside = [&] { QTest::keyClick(box, Qt::Key_S, Qt::AltModifier); };
    QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(keys, (QList<std::pair<int, int>>{{78, 2}, {83, 4}}));
}

TEST_F(KeyPreviewTest, OtherWindowsAreNotPreviewed)
{
    QTest::keyClick(&other, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(keys.isEmpty());
}

TEST_F(KeyPreviewTest, KeypadDecimalWithNumLockOnAndOff)
{
    QTest::keyClick(box, Qt::Key_Delete, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(box, Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(keys, (QList<std::pair<int, int>>{{110, 2}, {110, 2}}));
}

TEST_F(KeyPreviewTest, AcceptsTheShortcutOverrideOfTheCaptureKeysOnly)
{
    // The bare window claims no override itself, unlike a text box.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool accepted;
    } cases[] = {
        {Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::Key_Delete, Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::Key_N, Qt::ControlModifier, true},
        {Qt::Key_R, Qt::AltModifier, true},
        {Qt::Key_F3, Qt::AltModifier, true},
        {Qt::Key_S, Qt::AltModifier, true},
        {Qt::Key_F4, Qt::AltModifier, true},
        // The text boxes' own keys go on to their override.
        {Qt::Key_C, Qt::ControlModifier, false},
        {Qt::Key_V, Qt::ControlModifier, false},
        {Qt::Key_N, Qt::NoModifier, false},
        {Qt::Key_F3, Qt::NoModifier, false},
        {Qt::Key_Delete, Qt::NoModifier, false},
    };
    for (const auto &c : cases) {
        QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers);
        override.ignore();
        QCoreApplication::sendEvent(&window, &override);
        EXPECT_EQ(override.isAccepted(), c.accepted) << c.key << " " << c.modifiers.toInt();
    }
    EXPECT_TRUE(keys.isEmpty()) << "an override is no key press";
}

// A text box's own shortcuts still work in a previewed window: its copy is no capture key.
TEST_F(KeyPreviewTest, TextBoxKeepsItsOwnShortcuts)
{
    box->setText("abc");
    box->selectAll();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    box->deselect();
    box->setCursorPosition(3);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->text(), "abcabc");
    QTest::keyClick(box, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(box->text(), "abcabc");
    EXPECT_EQ(keys, (QList<std::pair<int, int>>{{67, 2}, {86, 2}, {78, 2}}));
}

} // namespace
