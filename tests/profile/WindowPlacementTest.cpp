/*
 * Checks that a window asked to open where no screen shows it is brought back onto one, and that a
 * window with even a small part showing is left alone. The first half feeds plain rectangles to
 * keptOnScreens, so screen layouts the test machine lacks can be tried. The second half drives a
 * real widget through SetWindowPlacement and reads the result back from its frame geometry and
 * from GetWindowPlacement. There the fixture first places the window on the screen to measure its
 * outer size, and the tests then apply the off-screen placement and compare against that size.
 */
#include "profile/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct OnScreensCase {
    const char *what;
    // May be empty: with no screen to go by, the asked rectangle is expected back unchanged.
    QList<QRect> screens;
    QRect asked;
    // Has the size of `asked` in each case, even when that is larger than the screen: only the
    // position may change.
    QRect expected;
};

// GoogleTest finds this overload by argument type and prints the case's text when a test fails,
// instead of the struct's raw bytes.
void PrintTo(const OnScreensCase &c, std::ostream *os)
{
    *os << c.what;
}

// A 1600 x 1200 screen with a 1280 x 1024 one to its right, top edges level.
const QList<QRect> kTwoScreens{QRect(0, 0, 1600, 1200), QRect(1600, 0, 1280, 1024)};

class KeptOnScreens : public ::testing::TestWithParam<OnScreensCase> {};

TEST_P(KeptOnScreens, BringsAWindowWhollyOffTheScreensOntoTheNearestAtItsSize)
{
    EXPECT_EQ(keptOnScreens(GetParam().asked, GetParam().screens), GetParam().expected);
}

// A window past the far edges ends flush with them: 1600 - 660 = 940 and 1200 - 350 = 850. On the
// second screen the origin counts too: 1600 + 1280 - 640 = 2240. When the window is larger than
// the screen, the top left corner wins, so 1024 x 768 on 800 x 600 goes to 0, 0 and not to a
// negative position. For the nearest screen, the window at 1650, 1150 is 50 pixels right of the
// larger screen but 126 below the smaller one.
INSTANTIATE_TEST_SUITE_P(
    Places, KeptOnScreens,
    ::testing::Values(
        OnScreensCase{"on a screen",
                      {QRect(0, 0, 1600, 1200)},
                      QRect(100, 50, 660, 350),
                      QRect(100, 50, 660, 350)},
        OnScreensCase{"beyond the right and the bottom",
                      {QRect(0, 0, 1600, 1200)},
                      QRect(4000, 3000, 660, 350),
                      QRect(940, 850, 660, 350)},
        OnScreensCase{"left of and above",
                      {QRect(0, 0, 1600, 1200)},
                      QRect(-2000, -900, 640, 480),
                      QRect(0, 0, 640, 480)},
        OnScreensCase{"beyond the right only",
                      {QRect(0, 0, 1600, 1200)},
                      QRect(1700, 300, 660, 350),
                      QRect(940, 300, 660, 350)},
        OnScreensCase{"below only",
                      {QRect(0, 0, 1600, 1200)},
                      QRect(200, 1250, 660, 350),
                      QRect(200, 850, 660, 350)},
        // One pixel on the screen is enough to reach the window with the mouse.
        OnScreensCase{"one column on the screen",
                      {QRect(0, 0, 1600, 1200)},
                      QRect(1599, 100, 660, 350),
                      QRect(1599, 100, 660, 350)},
        OnScreensCase{"one row on the screen",
                      {QRect(0, 0, 1600, 1200)},
                      QRect(-659, -349, 660, 350),
                      QRect(-659, -349, 660, 350)},
        OnScreensCase{"touching the right edge from outside",
                      {QRect(0, 0, 1600, 1200)},
                      QRect(1600, 100, 660, 350),
                      QRect(940, 100, 660, 350)},
        OnScreensCase{"partly on the second screen", kTwoScreens, QRect(2800, 900, 640, 480),
                      QRect(2800, 900, 640, 480)},
        OnScreensCase{"beyond the second screen", kTwoScreens, QRect(4000, 3000, 640, 480),
                      QRect(2240, 544, 640, 480)},
        // Below the smaller screen but beside the larger one: the larger one is nearer.
        OnScreensCase{"below the smaller screen near the larger", kTwoScreens,
                      QRect(1650, 1150, 300, 200), QRect(1300, 1000, 300, 200)},
        OnScreensCase{"above both, over the first", kTwoScreens, QRect(300, -700, 640, 480),
                      QRect(300, 0, 640, 480)},
        OnScreensCase{"larger than the screen",
                      {QRect(0, 0, 800, 600)},
                      QRect(3000, 2000, 1024, 768),
                      QRect(0, 0, 1024, 768)},
        OnScreensCase{"a screen that does not start at the origin",
                      {QRect(-1280, 200, 1280, 1024)},
                      QRect(-5000, 100, 640, 480),
                      QRect(-1280, 200, 640, 480)},
        OnScreensCase{
            "no screen to tell", {}, QRect(4000, 3000, 640, 480), QRect(4000, 3000, 640, 480)}));

// The screen of the offscreen platform, as the window tests have it.
QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

struct SetPlacementCase {
    const char *what;
    bool fixedSize;
};

void PrintTo(const SetPlacementCase &c, std::ostream *os)
{
    *os << c.what;
}

class PlacementOffTheScreens : public ::testing::TestWithParam<SetPlacementCase> {
protected:
    /// The placement at `left`, `top`, 300 x 200, once the window has been shown on the screen:
    /// a fixed-size window keeps its own outer size, frame included.
    WindowPlacement placedAt(qint32 left, qint32 top)
    {
        // Must come before the first placement, so that the size measured below is already the
        // fixed one.
        if (GetParam().fixedSize)
            window.setFixedSize(300, 200);
        // Starts from the window's current placement so that the fields not set here keep valid
        // values.
        WindowPlacement placement = GetWindowPlacement(&window);
        placement.left = screenArea().x() + 10;
        placement.top = screenArea().y() + 10;
        placement.right = placement.left + 300;
        placement.bottom = placement.top + 200;
        SetWindowPlacement(&window, placement);
        // Measured only after the placement is applied, since that can change the window's size.
        outerSize = window.frameGeometry().size();

        // Only prepared here: the caller applies it.
        placement.left = left;
        placement.top = top;
        placement.right = left + 300;
        placement.bottom = top + 200;
        return placement;
    }

    QWidget window;
    QSize outerSize;
};

TEST_P(PlacementOffTheScreens, ComesUpOnTheScreenAtItsSize)
{
    // The argument is evaluated before the call, so placedAt has already placed the window on the
    // screen and filled `outerSize` when the off-screen placement is applied.
    SetWindowPlacement(&window,
                       placedAt(screenArea().right() + 4000, screenArea().bottom() + 3000));
    EXPECT_TRUE(window.frameGeometry().intersects(screenArea()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
    EXPECT_EQ(window.frameGeometry().size(), outerSize);
    // The placement's right and bottom lie one past the last pixel, so a plain difference gives
    // the size, unlike QRect::right() and bottom().
    const WindowPlacement read = GetWindowPlacement(&window);
    EXPECT_EQ(read.right - read.left, outerSize.width());
    EXPECT_EQ(read.bottom - read.top, outerSize.height());
}

TEST_P(PlacementOffTheScreens, PartlyVisibleStaysWhereItIs)
{
    // Leaves 20 columns at the right edge and, for a height of 200, the lowest 200 - 150 = 50 rows
    // on the screen.
    const WindowPlacement placement =
        placedAt(screenArea().x() + screenArea().width() - 20, screenArea().y() - 150);
    SetWindowPlacement(&window, placement);
    // Compared with the measured size, not 300 x 200, because a fixed-size window does not take
    // its size from the placement.
    EXPECT_EQ(window.frameGeometry(), QRect(QPoint(placement.left, placement.top), outerSize));
}

INSTANTIATE_TEST_SUITE_P(Windows, PlacementOffTheScreens,
                         ::testing::Values(SetPlacementCase{"sizable", false},
                                           SetPlacementCase{"fixed_size", true}));

} // namespace
