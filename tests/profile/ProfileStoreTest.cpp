/*
 * Checks how settings and window placements travel between the ini file, the settings object and
 * live widgets. Most tests write a small profile or start without one, let the store load it into
 * a window, and then compare the window's placement or the exact bytes saved. The main window and
 * the clip window share one section of the profile and its showCmd key, so the order of saves
 * decides which state is kept. The last tests leave the store out and call the placement functions
 * directly.
 */
#include "profile/ProfileStore.h"
#include "platform/TextCodec.h"
#include "profile/AppSettings.h"
#include "profile/WindowPlacement.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct FileNameCase {
    const char *folder;
    const char *program;
    const char *expected;
};

class IniFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

// The folders need not exist, as the name is compared as text. The codec sits in a named local so
// that it outlives the store built from it.
TEST_P(IniFileNameTest, IsTheProgramNameWithIniBesideTheProgram)
{
    BuildPaths paths;
    paths.programFolder = QString::fromUtf8(GetParam().folder);
    paths.programFileName = QString::fromUtf8(GetParam().program);
    const auto codec = TextCodec::forName(QStringLiteral("UTF-8"));
    EXPECT_EQ(ProfileStore(paths, *codec).IniFileName(), QString::fromUtf8(GetParam().expected));
}

// Just the last suffix of the program name gives way to ini: "tav.relo.bin" becomes
// "tav.relo.ini", while the dot in the folder "t.v" is left alone.
INSTANTIATE_TEST_SUITE_P(
    Folders, IniFileNameTest,
    ::testing::Values(FileNameCase{"/opt/tavrelo", "tavrelo", "/opt/tavrelo/tavrelo.ini"},
                      FileNameCase{"/", "tavrelo", "/tavrelo.ini"}, // the root has its "/"
                      FileNameCase{"/opt/tavrelo", "tavrelo.exe", "/opt/tavrelo/tavrelo.ini"},
                      FileNameCase{"/opt/t.v", "tav.relo.bin", "/opt/t.v/tav.relo.ini"},
                      FileNameCase{"/home/kvn/診察室", "tavrelo", "/home/kvn/診察室/tavrelo.ini"}));

/// A profile beside a program in a fresh folder, and the two windows it places. The windows
/// start unshown, so their placement is their geometry until they have a frame (the offscreen
/// platform draws a thin one).
class ProfileStoreTest : public ::testing::Test {
protected:
    ProfileStoreTest() : codec(TextCodec::forName(QStringLiteral("UTF-8"))), store(paths(), *codec)
    {
        // These numbers come back as edges in the tests: the main window spans 30 to 330 and 40 to
        // 240, the clip window 5 to 105 and 6 to 86.
        mainWindow.move(30, 40);
        mainWindow.resize(300, 200);
        clipWindow.move(5, 6);
        clipWindow.resize(100, 80);
    }
    BuildPaths paths() const
    {
        BuildPaths p;
        p.programFolder = folder.path();
        p.programFileName = QStringLiteral("tavrelo");
        p.defaultSaveFolder = QStringLiteral("/home/kvn/gazou");
        return p;
    }
    QString iniPath() const { return folder.file(QStringLiteral("tavrelo.ini")); }
    // Supplies the section header, so callers pass key lines alone, each with its own line ending.
    void writeProfile(const QByteArray &keys) const
    {
        folder.write(QStringLiteral("tavrelo.ini"), "[Tavrelo]\r\n" + keys);
    }
    QByteArray profileBytes() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A placement's right and bottom lie one past the window, while QRect's corner points are
    // inclusive, hence the -1. Edges 30 and 330 give the points 30 and 329, a width of 300.
    static QRect normal(const QWidget &window)
    {
        const WindowPlacement p = GetWindowPlacement(&window);
        return QRect(QPoint(p.left, p.top), QPoint(p.right - 1, p.bottom - 1));
    }

    // The folder and the codec must stay above the store, whose constructor uses both.
    TempFolder folder;
    std::unique_ptr<TextCodec> codec;
    ProfileStore store;
    AppSettings settings;
    QWidget mainWindow;
    QWidget clipWindow;
};

TEST_F(ProfileStoreTest, FirstStartTakesDefaultsKeepsPlacementAndSavesFifteenKeys)
{
    store.LoadSettingsAndPlacement(&mainWindow, settings);

    EXPECT_EQ(settings.My_Save_Path_root, QStringLiteral("/home/kvn/gazou"));
    EXPECT_EQ(settings.VideoWidth, QStringLiteral("640"));
    EXPECT_EQ(settings.VideoHeight, QStringLiteral("480"));
    EXPECT_EQ(settings.capture_time, QStringLiteral("10"));
    EXPECT_EQ(settings.jpeg_q, QStringLiteral("80"));
    EXPECT_EQ(settings.sound_off, QStringLiteral("0"));
    EXPECT_EQ(settings.clip_open_on_off, QStringLiteral("1"));
    EXPECT_EQ(settings.rensya, QStringLiteral("0"));
    EXPECT_EQ(settings.KVT_open_on_off, QStringLiteral("1"));
    EXPECT_EQ(settings.Frame_Rate, QStringLiteral("15"));
    EXPECT_EQ(normal(mainWindow), QRect(30, 40, 300, 200));
    EXPECT_EQ(mainWindow.frameGeometry(), QRect(30, 40, 300, 200));
    EXPECT_TRUE(mainWindow.isVisible()) << "applying the placement shows the window";
    // Checked before the save, as it shows that loading alone creates no profile.
    EXPECT_FALSE(QFile::exists(iniPath()));

    EXPECT_TRUE(store.SaveSettingsAndPlacement(&mainWindow, settings).ok());
    // The comparison is byte for byte, so key order and line endings count too: ten settings, then
    // five placement keys. Right is 30 + 300 and Bottom is 40 + 200.
    EXPECT_EQ(profileBytes(), QByteArray("[Tavrelo]\r\n"
                                         "My_Save_Path_root=/home/kvn/gazou\r\n"
                                         "VideoWidth=640\r\n"
                                         "VideoHeight=480\r\n"
                                         "capture_time=10\r\n"
                                         "jpeg_q=80\r\n"
                                         "sound_off=0\r\n"
                                         "clip_open_on_off=1\r\n"
                                         "rensya=0\r\n"
                                         "KVT_open_on_off=1\r\n"
                                         "Frame_Rate=15\r\n"
                                         "Left=30\r\n"
                                         "Right=330\r\n"
                                         "Top=40\r\n"
                                         "Bottom=240\r\n"
                                         "showCmd=1\r\n"));
}

TEST_F(ProfileStoreTest, SavedSettingsAndPlacementComeBackAtTheNextStart)
{
    // The values are filled in by position, so they depend on the field order of AppSettings. They
    // differ from the first-start defaults, so a load that fell back to those would fail, and the
    // folder name takes non-ASCII text through the codec.
    settings =
        AppSettings{QStringLiteral("/srv/画像"), QStringLiteral("1280"), QStringLiteral("720"),
                    QStringLiteral("2.5"),       QStringLiteral("100"),  QStringLiteral("1"),
                    QStringLiteral("0"),         QStringLiteral("1"),    QStringLiteral("0"),
                    QStringLiteral("30")};
    // A negative position must survive as well: the edges saved are -20 and 634, 15 and 336.
    mainWindow.move(-20, 15);
    mainWindow.resize(654, 321);
    EXPECT_TRUE(store.SaveSettingsAndPlacement(&mainWindow, settings).ok());

    AppSettings loaded;
    QWidget next;
    store.LoadSettingsAndPlacement(&next, loaded);
    EXPECT_EQ(loaded.My_Save_Path_root, settings.My_Save_Path_root);
    EXPECT_EQ(loaded.VideoWidth, settings.VideoWidth);
    EXPECT_EQ(loaded.VideoHeight, settings.VideoHeight);
    EXPECT_EQ(loaded.capture_time, settings.capture_time);
    EXPECT_EQ(loaded.jpeg_q, settings.jpeg_q);
    EXPECT_EQ(loaded.sound_off, settings.sound_off);
    EXPECT_EQ(loaded.clip_open_on_off, settings.clip_open_on_off);
    EXPECT_EQ(loaded.rensya, settings.rensya);
    EXPECT_EQ(loaded.KVT_open_on_off, settings.KVT_open_on_off);
    EXPECT_EQ(loaded.Frame_Rate, settings.Frame_Rate);
    EXPECT_EQ(normal(next), QRect(-20, 15, 654, 321));
}

// The size comes from the settings and the position from the profile, so the right edge is 100 +
// 640 = 740 and the bottom is 50 + 480 = 530. Saving writes the position and show state but no
// size.
TEST_F(ProfileStoreTest, ClipWindowTakesTheCaptureSizeAtItsSavedPosition)
{
    writeProfile("Left1=100\r\nTop1=50\r\n");
    settings.VideoWidth = QStringLiteral("640");
    settings.VideoHeight = QStringLiteral("480");
    store.LoadClipPlacement(&clipWindow, settings);

    const WindowPlacement p = GetWindowPlacement(&clipWindow);
    EXPECT_EQ(p.left, 100);
    EXPECT_EQ(p.top, 50);
    EXPECT_EQ(p.right, 740);
    EXPECT_EQ(p.bottom, 530);
    EXPECT_EQ(clipWindow.frameGeometry(), QRect(100, 50, 640, 480)) << "outer size";
    EXPECT_TRUE(clipWindow.isVisible());

    EXPECT_TRUE(store.SaveClipPlacement(&clipWindow).ok());
    EXPECT_EQ(profileBytes(), QByteArray("[Tavrelo]\r\nLeft1=100\r\nTop1=50\r\nshowCmd=1\r\n"));
}

struct ClipEdgeCase {
    const char *width;
    const char *left1;
    qint32 right;
};

class ClipEdgeRounding : public ProfileStoreTest,
                         public ::testing::WithParamInterface<ClipEdgeCase> {};

TEST_P(ClipEdgeRounding, RoundsTheSumHalfToEven)
{
    writeProfile("Left1=" + QByteArray(GetParam().left1) + "\r\nTop1=0\r\n");
    settings.VideoWidth = QString::fromLatin1(GetParam().width);
    settings.VideoHeight = QStringLiteral("480");
    store.LoadClipPlacement(&clipWindow, settings);
    EXPECT_EQ(GetWindowPlacement(&clipWindow).right, GetParam().right);
}

// The sum is rounded, not its parts: 101 + 640.5 = 741.5 gives 742, where rounding the width first
// would give 741. A sum of 740.5 goes down to the even 740, whichever part holds the half. Spaces
// around a number are accepted.
INSTANTIATE_TEST_SUITE_P(Sizes, ClipEdgeRounding,
                         ::testing::Values(ClipEdgeCase{"640.5", "100", 740},
                                           ClipEdgeCase{"640.5", "101", 742},
                                           ClipEdgeCase{" 640 ", "100.5", 740},
                                           ClipEdgeCase{"320", "-100", 220}));

// Both values are needed to pin the rule: rounding halves up would turn 12.5 into 13, and cutting
// the fraction off would turn 13.5 into 13.
TEST_F(ProfileStoreTest, StoredTopIsRoundedHalfToEven)
{
    writeProfile("Top=12.5\r\nBottom=300\r\n");
    store.LoadSettingsAndPlacement(&mainWindow, settings);
    EXPECT_EQ(GetWindowPlacement(&mainWindow).top, 12);

    writeProfile("Top=13.5\r\nBottom=300\r\n");
    store.LoadSettingsAndPlacement(&mainWindow, settings);
    EXPECT_EQ(GetWindowPlacement(&mainWindow).top, 14);
}

// Fields are converted one by one, so a bad value does not spoil its neighbours. The window keeps
// 30, 330 and 40 from its own placement, while Bottom is read as 90 despite the spaces. "&H3" is
// not taken as 3, so the state stays normal.
TEST_F(ProfileStoreTest, ValueThatDoesNotConvertKeepsTheWindowsField)
{
    // Left is no number, Right overflows 32 bits, Top is empty; Bottom is taken.
    writeProfile("Left=abc\r\nRight=1e12\r\nTop=\r\nBottom= 90 \r\nshowCmd=&H3\r\n");
    store.LoadSettingsAndPlacement(&mainWindow, settings);
    const WindowPlacement p = GetWindowPlacement(&mainWindow);
    EXPECT_EQ(p.left, 30);
    EXPECT_EQ(p.right, 330);
    EXPECT_EQ(p.top, 40);
    EXPECT_EQ(p.bottom, 90);
    EXPECT_EQ(p.showCmd, ShowCmd::Normal);
}

// What is kept is the edge, not the size. Left moves to 10 while right stays at 5 + 100 = 105, so
// the window ends up 95 wide. For the bottom, 20 + 3e9 exceeds the 32-bit limit of 2147483647, and
// 6 + 80 = 86 stays.
TEST_F(ProfileStoreTest, CaptureSizeThatDoesNotConvertKeepsTheClipWindowsEdge)
{
    writeProfile("Left1=10\r\nTop1=20\r\n");
    settings.VideoWidth = QStringLiteral("wide");
    settings.VideoHeight = QStringLiteral("3e9"); // the sum is beyond 32 bits
    store.LoadClipPlacement(&clipWindow, settings);
    const WindowPlacement p = GetWindowPlacement(&clipWindow);
    EXPECT_EQ(p.left, 10);
    EXPECT_EQ(p.top, 20);
    EXPECT_EQ(p.right, 105) << "the right edge the window had";
    EXPECT_EQ(p.bottom, 86) << "the bottom edge the window had";
}

TEST_F(ProfileStoreTest, ClipWindowsShowStateIsTheOneTheMainWindowStartsWith)
{
    clipWindow.showMinimized();
    // The order matters: this save writes showCmd=1, and the clip window's save then turns it into
    // 2 and appends its own keys. Left1 and Top1 are still 5 and 6, since a minimized window
    // reports its normal rectangle.
    EXPECT_TRUE(store.SaveSettingsAndPlacement(&mainWindow, settings).ok());
    EXPECT_TRUE(store.SaveClipPlacement(&clipWindow).ok());
    // The clip window's state replaced the main window's in place.
    EXPECT_TRUE(profileBytes().endsWith("Bottom=240\r\nshowCmd=2\r\nLeft1=5\r\nTop1=6\r\n"))
        << profileBytes().toStdString();
    EXPECT_EQ(profileBytes().count("showCmd="), 1) << "one key for both windows";

    AppSettings loaded;
    QWidget next;
    store.LoadSettingsAndPlacement(&next, loaded);
    // The new window stands in for the main window at the next start and takes the state the clip
    // window left behind.
    EXPECT_TRUE(next.isMinimized());
}

struct ShowCase {
    qint32 showCmd;
    qint32 readBack;
};

class ShowState : public ::testing::TestWithParam<ShowCase> {};

// Applies a state to a fresh window, reads it back, then returns the same window to normal, so
// leaving the minimized and maximized states is covered as well.
TEST_P(ShowState, IsAppliedAndReportedBack)
{
    QWidget window;
    WindowPlacement placement = GetWindowPlacement(&window);
    placement.left = 10;
    placement.top = 20;
    placement.right = 410;
    placement.bottom = 320;
    placement.showCmd = GetParam().showCmd;
    SetWindowPlacement(&window, placement);

    EXPECT_TRUE(window.isVisible());
    const WindowPlacement read = GetWindowPlacement(&window);
    EXPECT_EQ(read.showCmd, GetParam().readBack);
    // The normal rectangle survives a minimized or maximized state.
    EXPECT_EQ(read.left, 10);
    EXPECT_EQ(read.top, 20);
    EXPECT_EQ(read.right, 410);
    EXPECT_EQ(read.bottom, 320);

    // Back to normal from whatever state the window is in.
    placement.showCmd = ShowCmd::Normal;
    // Moving just the left edge also changes the width: 410 - 50 = 360, with the height still 320
    // - 20 = 300.
    placement.left = 50;
    SetWindowPlacement(&window, placement);
    EXPECT_EQ(GetWindowPlacement(&window).showCmd, ShowCmd::Normal);
    EXPECT_EQ(window.frameGeometry(), QRect(50, 20, 360, 300));
}

// States 1, 2 and 3 come back as given. The values 0, 7 and -1 are applied as normal, and even 0
// leaves the window visible.
INSTANTIATE_TEST_SUITE_P(States, ShowState,
                         ::testing::Values(ShowCase{1, 1}, ShowCase{2, 2}, ShowCase{3, 3},
                                           ShowCase{0, 1}, ShowCase{7, 1}, ShowCase{-1, 1}));

// The placement asks for 800 by 600, but the fixed size wins and just the position is applied. The
// placement read back therefore tells the real outer width, not the one requested.
TEST(WindowPlacementTest, FixedSizeWindowKeepsItsSize)
{
    QWidget window;
    window.setFixedSize(654, 321);
    WindowPlacement placement = GetWindowPlacement(&window);
    placement.left = 7;
    placement.top = 8;
    placement.right = 7 + 800;
    placement.bottom = 8 + 600;
    SetWindowPlacement(&window, placement);
    EXPECT_EQ(window.size(), QSize(654, 321));
    EXPECT_EQ(window.frameGeometry().topLeft(), QPoint(7, 8));
    const WindowPlacement read = GetWindowPlacement(&window);
    // size() leaves the frame out and frameGeometry() includes it, so the edge is compared with
    // the outer width rather than with 7 + 654.
    EXPECT_EQ(read.right, 7 + window.frameGeometry().width());
    EXPECT_EQ(read.length, qint32(sizeof(WindowPlacement)));
}

// Reading a placement must not show the window. Without a frame yet, the edges follow from the
// geometry alone: 12 + 56 = 68 and 34 + 78 = 112.
TEST(WindowPlacementTest, NeverShownWindowReportsItsGeometry)
{
    QWidget window;
    window.move(12, 34);
    window.resize(56, 78);
    const WindowPlacement p = GetWindowPlacement(&window);
    EXPECT_EQ(p.showCmd, ShowCmd::Normal);
    EXPECT_EQ(p.left, 12);
    EXPECT_EQ(p.top, 34);
    EXPECT_EQ(p.right, 12 + 56);
    EXPECT_EQ(p.bottom, 34 + 78);
    EXPECT_FALSE(window.isVisible());
}

} // namespace
