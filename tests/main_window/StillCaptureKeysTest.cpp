/*
 * Sends key presses to the main window's text box, the main window and the clip window, and counts
 * the stills that result. The parameterised suite crosses ten key cases with the three targets,
 * giving 30 tests. Two further tests cover a key held down and stills taken one after another from
 * the clip window.
 */
#include "support/StillCaptureFixture.h"

#include "side_windows/ClipForm.h"
#include "support/Controls.h"
#include "support/MainWindowAccess.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The order must match the name table in keyCaseName, which is indexed by these values.
enum class Where { MainTextBox, MainWindow, ClipWindow };

struct StillKeyCase {
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char *label;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int stills; // taken by the press
};

using KeyInWindow = std::tuple<StillKeyCase, Where>;

// Found by GoogleTest through the argument's namespace; failures then show the label instead of
// raw bytes.
void PrintTo(const StillKeyCase &c, std::ostream *os)
{
    *os << c.label;
}

class StillKeys : public StillCaptureFixture, public ::testing::WithParamInterface<KeyInWindow> {};

TEST_P(StillKeys, TakeAStillOnlyWithCtrl)
{
    const auto &[c, where] = GetParam();
    QWidget *target = nullptr;
    switch (where) {
    case Where::MainTextBox:
        // The window previews keys: a text box with the focus does not hold them back.
        named<QLineEdit>(window(), "Text5")->setFocus();
        target = named<QLineEdit>(window(), "Text5");
        break;
    case Where::MainWindow:
        target = &window();
        break;
    case Where::ClipWindow:
        // This still counts too, so the number before the key is 1 here and 0 for the other
        // targets.
        window().picture_take(); // opens the clip window
        window().waitForSaves();
        ASSERT_NE(clipFormOf(window()), nullptr);
        target = clipFormOf(window());
        break;
    }
    // Counted after the switch, so that only the stills of the key press itself are measured: for
    // Ctrl+N in the clip window, 1 before and 2 after.
    const int before = static_cast<int>(stills().size());
    const QString folder = named<QLineEdit>(window(), "Text5")->text();

    QTest::keyClick(target, c.key, c.modifiers);

    EXPECT_EQ(stills().size(), before + c.stills);
    // A still key leaves the box's text alone, also where Qt would have typed its character.
    if (c.stills > 0) {
        // Checked for still keys only, as a plain N may rightly be typed into the box.
        EXPECT_EQ(named<QLineEdit>(window(), "Text5")->text(), folder);
    }
    EXPECT_TRUE(fake.messages.shown().isEmpty());
}

// Joins label and target, as in "CtrlNInTextBox"; each pair must give a different name or
// GoogleTest rejects the suite.
std::string keyCaseName(const ::testing::TestParamInfo<KeyInWindow> &info)
{
    static const char *const kWhere[] = {"InTextBox", "InMainWindow", "InClipWindow"};
    return std::string(std::get<0>(info.param).label) +
           kWhere[static_cast<int>(std::get<1>(info.param))];
}

// The keypad's decimal key arrives as Period or Delete depending on Num Lock, and both take a
// still. CtrlPeriod differs from the first only in lacking the keypad modifier, and must take
// none.
INSTANTIATE_TEST_SUITE_P(
    Keys, StillKeys,
    ::testing::Combine(::testing::Values(StillKeyCase{"CtrlN", Qt::Key_N, Qt::ControlModifier, 1},
                                         StillKeyCase{"CtrlShiftN", Qt::Key_N,
                                                      Qt::ControlModifier | Qt::ShiftModifier, 1},
                                         StillKeyCase{"CtrlAltN", Qt::Key_N,
                                                      Qt::ControlModifier | Qt::AltModifier, 1},
                                         StillKeyCase{"CtrlKeypadDecimalNumLockOn", Qt::Key_Period,
                                                      Qt::ControlModifier | Qt::KeypadModifier, 1},
                                         StillKeyCase{"CtrlKeypadDecimalNumLockOff", Qt::Key_Delete,
                                                      Qt::ControlModifier | Qt::KeypadModifier, 1},
                                         StillKeyCase{"N", Qt::Key_N, Qt::NoModifier, 0},
                                         StillKeyCase{"ShiftN", Qt::Key_N, Qt::ShiftModifier, 0},
                                         StillKeyCase{"AltN", Qt::Key_N, Qt::AltModifier, 0},
                                         StillKeyCase{"CtrlPeriod", Qt::Key_Period,
                                                      Qt::ControlModifier, 0},
                                         StillKeyCase{"CtrlR", Qt::Key_R, Qt::ControlModifier, 0}),
                       ::testing::Values(Where::MainTextBox, Where::MainWindow, Where::ClipWindow)),
    keyCaseName);

TEST_F(StillCaptureFixture, KeyHeldDownTakesAStillPerRepeat)
{
    // Two presses without a release between them stand for the key's repeat. Each takes a still in
    // the same second, hence the counters 00 and 01, and the release adds none.
    QTest::keyPress(named<QLineEdit>(window(), "Text5"), Qt::Key_N, Qt::ControlModifier);
    QTest::keyPress(named<QLineEdit>(window(), "Text5"), Qt::Key_N, Qt::ControlModifier);
    QTest::keyRelease(named<QLineEdit>(window(), "Text5"), Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(stills(), (QStringList{"101530_00.jpg", "101530_01.jpg"}));
}

TEST_F(StillCaptureFixture, ClipWindowKeysNeedNoFocusInTheMainWindow)
{
    // Opens the clip window and takes still 00; the two keys below add 01 and 02.
    window().picture_take();
    window().waitForSaves();
    ClipForm *clip = clipFormOf(window());
    ASSERT_NE(clip, nullptr);
    clip->activateWindow();
    QTest::keyClick(clip, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(clip, Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(stills().size(), 3);
    // The main window's status line follows stills taken from the clip window, naming the last of
    // the three.
    EXPECT_EQ(named<QLineEdit>(window(), "Text4")->text(),
              stillPath("101530_02.jpg") + "を保存しました。00");
}

} // namespace
