/*
 * Ends the main window in its different ways, by the Command6 button and by a close request, and
 * checks what that leaves: browser starts, messages, the profile on disk and the count of process
 * exits. A window test prepares the profile, starts the window, changes boxes or the surroundings,
 * ends it, and then reads the fakes and the profile. The exit is counted instead of ending the
 * test process, so checks can follow it. Where order matters, a callback takes a snapshot at the
 * exit or at a message. The address tests at the top call the encoder directly, without a window.
 */
#include "platform/TextCodec.h"
#include "support/Controls.h"
#include "support/MainWindowAccess.h"
#include "support/MainWindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Serves as input to chartAddress() and as the prefix expected from the started window, so it must
// equal the address the window itself uses. A change in its length must also go into kChartBytes.
const QString kChart = QStringLiteral("http://localhost/~kvn/2000.cgi?show=");

// The code page decides the bytes that are percent-encoded, so one ID can have two right answers:
// "山田" is six bytes in UTF-8 and four in CP932.
struct AddressCase {
    const char *codePage;
    QString id;
    QString expected; // what follows "show="
};

void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.codePage << " \"" << c.id.toStdString() << "\"";
}

class ChartAddresses : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ChartAddresses, CarryTheIdPercentEncodedAsOneQueryValue)
{
    const std::unique_ptr<TextCodec> codec = TextCodec::forName(GetParam().codePage);
    // Must be a fatal check, since the codec is dereferenced in the next statement.
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(Tavrelo_main::chartAddress(kChart, GetParam().id, *codec),
              kChart + GetParam().expected);
}

// Characters with a meaning in a URL must not leave the value: "1&show=2" becomes "1%26show%3D2"
// and stays one parameter, and "7#top" does not turn into a fragment. A space becomes "%20", not
// "+", while the unreserved "-", ".", "_" and "~" stay as they are. An empty ID leaves the bare
// prefix.
INSTANTIATE_TEST_SUITE_P(
    Ids, ChartAddresses,
    ::testing::Values(
        AddressCase{"UTF-8", "P000123", "P000123"}, AddressCase{"UTF-8", "", ""},
        AddressCase{"UTF-8", "A-1._~z", "A-1._~z"}, AddressCase{"UTF-8", "12 34", "12%2034"},
        AddressCase{"UTF-8", "1&show=2", "1%26show%3D2"}, AddressCase{"UTF-8", "7#top", "7%23top"},
        AddressCase{"UTF-8", "7?x", "7%3Fx"}, AddressCase{"UTF-8", "100%", "100%25"},
        AddressCase{"UTF-8", "a+b/c", "a%2Bb%2Fc"},
        AddressCase{"UTF-8", "山田", "%E5%B1%B1%E7%94%B0"},
        // CP932 bytes 8E 52 93 63: the second byte of each is an ASCII letter.
        AddressCase{"CP932", "山田", "%8ER%93c"}, AddressCase{"CP932", "ｱ 1", "%B1%201"}));

/// A started window; the tests then end it as a user would.
class Exit : public MainWindowFixture {
protected:
    // The profile has to be on disk before start(), which reads it. Messages from the start are
    // dropped so that the counts checked later belong to the exit alone.
    void startWith(const QMap<QString, QString> &profile)
    {
        writeProfile(profile);
        start();
        fake.messages.clear();
    }
};

TEST_F(Exit, ExitButtonOpensTheChartPageThenWritesAndEnds)
{
    startWith({{"KVT_open_on_off", "1"}});
    // The -1 values cannot come from a real exit, so a callback that never ran fails the checks
    // below.
    int passesAtExit = -1;
    qsizetype startsAtExit = -1;
    QMap<QString, QString> profileAtExit;
    int releasesAtExit = -1;
    // Set before the click, because the exit happens inside it. Reading the profile and the
    // launcher here, and not after the click, proves that the browser start and the write were
    // done before the process ended.
    process.onExit = [&] {
        releasesAtExit = fake.instance.releases;
        passesAtExit = fake.events.passes;
        startsAtExit = fake.launcher.starts.size();
        profileAtExit = readProfile();
    };

    named<QPushButton>(window(), "Command6")->click();

    ASSERT_EQ(fake.launcher.starts.size(), 1);
    EXPECT_EQ(fake.launcher.starts[0].program, "/usr/bin/xdg-open");
    EXPECT_EQ(fake.launcher.starts[0].argument, kChart + "P000123");
    EXPECT_EQ(passesAtExit, 1);
    EXPECT_EQ(startsAtExit, 1);
    EXPECT_EQ(process.exits, 1);
    EXPECT_EQ(releasesAtExit, 1) << "the station's lock goes before the process ends";
    EXPECT_EQ(profileAtExit.size(), 15); // the ten settings and the main window's placement
    EXPECT_EQ(profileAtExit.value("KVT_open_on_off"), "1");
    EXPECT_TRUE(fake.messages.shown().isEmpty());
}

TEST_F(Exit, ChartPageUsesTheIdTheBoxHeldLast)
{
    // The empty profile leaves KVT_open_on_off at its default, with which the chart still opens.
    startWith({});
    named<QLineEdit>(window(), "Text3")->setText("A 7&8");
    named<QPushButton>(window(), "Command6")->click();
    ASSERT_EQ(fake.launcher.starts.size(), 1);
    EXPECT_EQ(fake.launcher.starts[0].argument, kChart + "A%207%268");
}

struct NoChartCase {
    const char *kvt;
};

// Takes WithParamInterface and not TestWithParam, which would bring in a second testing::Test base
// beside the one from Exit.
class ExitWithoutChart : public Exit, public ::testing::WithParamInterface<NoChartCase> {};

TEST_P(ExitWithoutChart, EndsNormallyWithoutABrowser)
{
    startWith({{"KVT_open_on_off", GetParam().kvt}});
    settingsOf(window()).KVT_open_on_off = GetParam().kvt; // also values no box would keep
    named<QPushButton>(window(), "Command6")->click();
    EXPECT_TRUE(fake.launcher.starts.isEmpty());
    // The pass of the event pump at the exit happens without a browser start too.
    EXPECT_EQ(fake.events.passes, 1);
    EXPECT_EQ(process.exits, 1);
    // The value is written back as it stood: "x" and the empty text are not turned into "0" or
    // "1".
    EXPECT_EQ(readProfile().value("KVT_open_on_off"), GetParam().kvt);
}

INSTANTIATE_TEST_SUITE_P(Settings, ExitWithoutChart,
                         ::testing::Values(NoChartCase{"0"}, NoChartCase{"2"}, NoChartCase{"x"},
                                           NoChartCase{""}));

TEST_F(Exit, BrowserThatDoesNotStartStillEndsTheProgram)
{
    startWith({});
    // The launcher fake records the attempt even when it reports failure, so one start is still
    // expected below.
    fake.launcher.succeeds = false;
    named<QPushButton>(window(), "Command6")->click();
    EXPECT_EQ(fake.launcher.starts.size(), 1);
    // The user learns that the chart did not come up, and which browser failed.
    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_TRUE(fake.messages.shown()[0].text.startsWith("カルテ画面を開けませんでした。\r\n"));
    EXPECT_TRUE(fake.messages.shown()[0].text.contains("/usr/bin/xdg-open"));
    EXPECT_EQ(process.exits, 1);
    // A failed browser start must not cost the user the settings; the full set is still written.
    EXPECT_EQ(readProfile().size(), 15);
}

struct LongIdCase {
    qsizetype idLength;
    bool started; // the address fits one program argument
};

void PrintTo(const LongIdCase &c, std::ostream *os)
{
    *os << c.idLength << " characters";
}

class ExitWithLongId : public Exit, public ::testing::WithParamInterface<LongIdCase> {};

// The address is the chart URL and the ID; with its NUL it may take 131,072 bytes.
constexpr qsizetype kChartBytes = 36; // "http://localhost/~kvn/2000.cgi?show="
TEST_P(ExitWithLongId, StartsTheBrowserOrSaysTheIdIsTooLong)
{
    startWith({{"KVT_open_on_off", "1"}});
    // Pasted whole: the box does not cut the ID at the line edit's usual 32,767 characters.
    ASSERT_EQ(kChart.size(), kChartBytes);
    // A digit is not percent-encoded, so each character of the ID adds exactly one byte to the
    // address and the limit can be hit to the byte.
    const QString id(GetParam().idLength, QLatin1Char('7'));
    named<QLineEdit>(window(), "Text3")->setText(id);
    ASSERT_EQ(named<QLineEdit>(window(), "Text3")->text().size(), id.size());

    named<QPushButton>(window(), "Command6")->click();

    EXPECT_EQ(process.exits, 1);
    if (GetParam().started) {
        ASSERT_EQ(fake.launcher.starts.size(), 1);
        EXPECT_EQ(fake.launcher.starts[0].argument, kChart + id);
        EXPECT_TRUE(fake.messages.shown().isEmpty());
    } else {
        EXPECT_TRUE(fake.launcher.starts.isEmpty());
        ASSERT_EQ(fake.messages.shown().size(), 1);
        const QString text = fake.messages.shown()[0].text;
        EXPECT_TRUE(text.startsWith("カルテ画面を開けませんでした。\r\n患者IDが長すぎます"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("131072")) << text.toStdString();
    }
}

// The two middle cases sit on either side of the limit: 131,035 characters + 36 for the URL + 1
// for the NUL make exactly 131,072 and fit; one character more makes 131,073 and does not.
INSTANTIATE_TEST_SUITE_P(Lengths, ExitWithLongId,
                         ::testing::Values(LongIdCase{40000, true},
                                           LongIdCase{131072 - 1 - kChartBytes, true},
                                           LongIdCase{131072 - kChartBytes, false},
                                           LongIdCase{200000, false}));

TEST_F(Exit, CloseBoxWritesTheProfileButNeverStartsTheBrowser)
{
    // The chart setting is on, so a missing browser start can only be due to the way of closing.
    startWith({{"KVT_open_on_off", "1"}});
    named<QLineEdit>(window(), "Text11")->setText("42");
    window().close();
    EXPECT_TRUE(fake.launcher.starts.isEmpty());
    EXPECT_EQ(process.exits, 1);
    const QMap<QString, QString> profile = readProfile();
    EXPECT_EQ(profile.value("capture_time"), "42");
    // Left1 and Top1 hold the clip window's placement; none was opened here, so the keys must not
    // appear.
    EXPECT_FALSE(profile.contains("Left1"));
    EXPECT_FALSE(profile.contains("Top1"));
}

TEST_F(Exit, CloseRequestAfterTheUnloadRunsNothingMore)
{
    startWith({});
    named<QPushButton>(window(), "Command6")->click();
    ASSERT_EQ(process.exits, 1);
    // Typed after the exit has written the profile: a second write would put "/changed" into it,
    // and the last check would show that.
    named<QLineEdit>(window(), "Text5")->setText("/changed");
    window().close();
    EXPECT_EQ(process.exits, 1);
    EXPECT_EQ(readProfile().value("My_Save_Path_root"), saveFolder());
}

TEST_F(Exit, PlacementIsRestoredAtTheNextStart)
{
    startWith({{"Left", "40"}, {"Top", "30"}, {"Right", "694"}, {"Bottom", "351"}});
    EXPECT_EQ(window().frameGeometry().topLeft(), QPoint(40, 30));
    window().move(120, 90);
    window().close();
    const QMap<QString, QString> profile = readProfile();
    EXPECT_EQ(profile.value("Left"), "120");
    EXPECT_EQ(profile.value("Top"), "90");
    const QRect frame = window().frameGeometry(); // a frame, where one is drawn, counts
    // The stored edge is left plus width, one more than QRect::right() gives. With a frame 654
    // wide at 120, "774" is expected, not "773".
    EXPECT_EQ(profile.value("Right"), QString::number(120 + frame.width()));
    EXPECT_EQ(profile.value("Bottom"), QString::number(90 + frame.height()));
}

/// The close request with a clip window that a still brought up.
class CloseWithClipWindow : public Exit {
protected:
    void SetUp() override
    {
        startWith({{"clip_open_on_off", "1"}});
        window().picture_take();
        // A fatal failure in SetUp() keeps the test body from running, so the tests below can use
        // the clip window without checking it again.
        ASSERT_NE(clipFormOf(window()), nullptr);
        ASSERT_TRUE(clipFormOf(window())->isVisible());
        clipFormOf(window())->move(300, 200);
    }
};

TEST_F(CloseWithClipWindow, WritesTheClipWindowsPlacementToo)
{
    window().close();
    const QMap<QString, QString> profile = readProfile();
    EXPECT_EQ(profile.value("Left1"), "300");
    EXPECT_EQ(profile.value("Top1"), "200");
    EXPECT_EQ(profile.value("Left"), QString::number(window().frameGeometry().left()));
    EXPECT_EQ(process.exits, 1);
}

TEST_F(CloseWithClipWindow, WritesItAlsoWhileTheFolderChooserIsLoaded)
{
    QWidget chooser;
    // The chooser is only registered as loaded, never shown. The clip window must still be found
    // among the loaded windows when another one is there as well.
    loadedWindowsOf(window()).loaded(&chooser);
    window().close();
    EXPECT_EQ(readProfile().value("Left1"), "300");
}

TEST_F(CloseWithClipWindow, LeavesTheLastPlacementOfAClosedClipWindow)
{
    // Read before the clip window closes, as the value that must survive. The later check against
    // "300" keeps the comparison meaningful: were the two equal, a wrongly written placement would
    // go unnoticed.
    const QString before = readProfile().value("Left1");
    clipFormOf(window())->close();
    // Deferred deletions wait for an event loop, and none runs here. Sending them by hand makes
    // sure that a clip window which deletes itself on closing is gone before the main window
    // closes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window().close();
    EXPECT_EQ(readProfile().value("Left1"), before);
    EXPECT_NE(before, "300");
    EXPECT_EQ(process.exits, 1);
}

TEST_F(Exit, WithoutAClipWindowOnlyTheMainWindowIsWritten)
{
    startWith({{"clip_open_on_off", "0"}});
    window().picture_take();
    EXPECT_EQ(clipFormOf(window()), nullptr);
    QWidget chooser; // two loaded windows, neither of them a clip window
    loadedWindowsOf(window()).loaded(&chooser);
    window().close();
    const QMap<QString, QString> profile = readProfile();
    EXPECT_EQ(profile.size(), 15);
    EXPECT_FALSE(profile.contains("Left1"));
}

// A station whose chart system writes Shift_JIS keeps its profile in CP932 too.
class ExitInCp932 : public MainWindowFixture {
protected:
    ExitInCp932() : MainWindowFixture(QStringLiteral("CP932")) {}
};

// CP932 keeps "〜" as 0x8160, which reads back as "～": stored, the folder would send the next
// start to another folder. The profile keeps the folder it held, the other settings go in, and
// the user is told.
TEST_F(ExitInCp932, ASaveFolderTheProfileWouldChangeIsNotStoredAndTheUserIsTold)
{
    // Gives the profile a known folder to fall back on; without it the test could not tell a kept
    // value from a missing one.
    writeProfile({{"My_Save_Path_root", saveFolder()}, {"KVT_open_on_off", "0"}});
    start();
    fake.messages.clear();
    const QString typed = saveFolder() + QStringLiteral("/検査〜画像");
    child<QLineEdit>("Text5")->setText(typed);
    child<QLineEdit>("Text11")->setText(QStringLiteral("20"));
    QMap<QString, QString> profileWhenTold;
    // Reads the profile at the moment of the message, which shows that the other settings were
    // already on disk when the user was told.
    fake.messages.onShow([&](const RecordedMessage &) { profileWhenTold = readProfile(); });

    named<QPushButton>(window(), "Command6")->click();

    ASSERT_EQ(fake.messages.texts(),
              QStringList{QStringLiteral("次の設定には設定ファイルに保存できない文字が含まれている"
                                         "ため、保存されませんでした。\r\n保存先：") +
                          typed +
                          QStringLiteral("\r\n次回の起動では前回保存された値（なければ既定値）を"
                                         "使います。")});
    EXPECT_EQ(profileWhenTold.value("capture_time"), "20") << "told after the save";
    const QMap<QString, QString> profile = readProfile();
    EXPECT_EQ(profile.value("My_Save_Path_root"), saveFolder());
    EXPECT_EQ(profile.value("capture_time"), "20");
    EXPECT_EQ(profile.size(), 15);
    EXPECT_EQ(process.exits, 1);
}

// The counterpart of the test above: "～" and "①" both come back from CP932 unchanged, so the
// folder is stored and no message appears.
TEST_F(ExitInCp932, ASaveFolderWithTheCodePagesOwnCharactersIsStored)
{
    writeProfile({{"KVT_open_on_off", "0"}});
    start();
    fake.messages.clear();
    const QString typed = saveFolder() + QStringLiteral("/検査～①");
    child<QLineEdit>("Text5")->setText(typed);
    named<QPushButton>(window(), "Command6")->click();
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join('\n').toStdString();
    EXPECT_EQ(readProfile().value("My_Save_Path_root"), typed);
}

} // namespace

// A save at the exit that fails loses the user's changes of this run: the user is told, with
// the file and the system's reason, and the station still ends.
struct FailedSaveCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char *name;
    bool rootCanWrite; // the case cannot fail for root
    // After the start, before the close: given the program folder and the profile's path.
    std::function<void(const QString &, const QString &)> breakSave;
    // The whole message is compared, so this has to be the system's wording to the letter.
    const char *reason; // in the message, after the file's name
};

void PrintTo(const FailedSaveCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExitWithFailedSave : public Exit, public ::testing::WithParamInterface<FailedSaveCase> {
protected:
    // Gives the folder its write permission back, also after a failed check; with mode 0500 its
    // entries could not be removed.
    void TearDown() override { ::chmod(QFile::encodeName(folder.path()).constData(), 0700); }
};

void linkProfileTo(const QString &profile, const QByteArray &target)
{
    // symlink() fails when the name is taken, so the old profile goes first. The target need not
    // exist. A failed ASSERT leaves only this helper; the calling test runs on, though marked as
    // failed.
    QFile::remove(profile);
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(profile).constData()), 0);
}

TEST_P(ExitWithFailedSave, SaysTheSettingsWereNotSavedAndStillEnds)
{
    if (GetParam().rootCanWrite && ::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder";
    startWith({});
    ASSERT_TRUE(fake.messages.shown().isEmpty());
    // Comes after the start, so that the profile is read normally and the single message expected
    // below can only be from the save.
    GetParam().breakSave(folder.path(), profilePath());
    named<QLineEdit>(window(), "Text11")->setText("42");
    window().close();
    EXPECT_EQ(process.exits, 1);
    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(fake.messages.shown()[0].text,
              "設定を保存できませんでした。\r\n" + profilePath() + "\r\n" + GetParam().reason);
}

// In both link cases the program folder stays writable, so they fail only because the save follows
// the link to its target. That holds for root too, while mode 0500 stops only an ordinary user.
INSTANTIATE_TEST_SUITE_P(
    Causes, ExitWithFailedSave,
    ::testing::Values(
        FailedSaveCase{"ReadOnlyProgramFolder", true,
                       [](const QString &folder, const QString &) {
                           ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
                       },
                       "Permission denied"},
        FailedSaveCase{"LinkIntoAMissingFolder", false,
                       [](const QString &folder, const QString &profile) {
                           linkProfileTo(profile, QFile::encodeName(folder) + "/gone/tavrelo.ini");
                       },
                       "No such file or directory"},
        FailedSaveCase{"LinkIntoAFolderNobodyWrites", false,
                       [](const QString &, const QString &profile) {
                           linkProfileTo(profile, "/sys/tavrelo.ini");
                       },
                       "Permission denied"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Exit, ProfileTheStartCouldNotReadIsNotSaidTwice)
{
    // A FIFO exists but is no regular file, so the start cannot read settings from it. It must be
    // made before start(), and mkfifo() would fail if a profile were already there.
    ASSERT_EQ(::mkfifo(QFile::encodeName(profilePath()).constData(), 0600), 0);
    // Called directly and not through startWith(), which would write a profile and clear the very
    // message that is counted here.
    start();
    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_TRUE(fake.messages.shown()[0].text.endsWith("設定は保存されません。"));
    window().close();
    EXPECT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(process.exits, 1);
}
