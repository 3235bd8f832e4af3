#include "side_windows/DirectoryList.h"
#include "side_windows/frmFolder.h"
#include "support/HangingFolderLister.h"
#include "support/MainWindowAccess.h"
#include "support/StillCaptureFixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

/// The main window started on fakes, with two drives made of temporary folders and one that is
/// not there. The process works in exams/today on drive A, so the chooser starts there.
class FolderChooserTest : public StillCaptureFixture {
protected:
    void SetUp() override
    {
        StillCaptureFixture::SetUp();
        QDir a(driveA());
        for (const char *sub : {"exams/today/left", "exams/today/right", "exams/older", "other"})
            ASSERT_TRUE(a.mkpath(QString::fromLatin1(sub)));
        ASSERT_TRUE(QDir(driveB()).mkpath(QStringLiteral("photos")));
        m_previousFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(today()));
        window().setDriveSource([this](const QString &) {
            return QList<Mount>{Mount{driveA(), "ext4", "/dev/sda1", {}},
                                Mount{driveB(), "vfat", "/dev/sdb1", "STICK"},
                                Mount{missingDrive(), "nfs4", "server:/gone", {}}};
        });
    }
    void TearDown() override
    {
        // Listings still held end now, before the folders go.
        lister->release();
        QDir::setCurrent(m_previousFolder);
        delete chooser();
    }
    /// A folder on a network share whose server is gone (drive B unless given): its listings
    /// do not answer until the lister is released; each listing is given `limit`.
    void hangDriveB(std::chrono::milliseconds limit, const QString &folder = {})
    {
        lister->hang(folder.isEmpty() ? driveB() : folder);
        window().setFolderLister(lister, limit);
    }

    QString driveA() const { return drives.file("a"); }
    QString driveB() const { return drives.file("b"); }
    QString missingDrive() const { return drives.file("not-mounted"); }
    QString today() const { return driveA() + "/exams/today"; }

    frmFolder *chooser() const { return folderChooserOf(window_()); }
    Tavrelo_main &window_() const { return const_cast<FolderChooserTest *>(this)->window(); }
    QLineEdit *Text5() const { return child<QLineEdit>("Text5"); }
    QComboBox *Drive1() const { return chooser()->findChild<QComboBox *>("Drive1"); }
    DirectoryList *Dir1() const { return chooser()->findChild<DirectoryList *>("Dir1"); }

    /// Lets the listing under way in the chooser answer, or run out of time, as the event loop
    /// would while the user looks on.
    void settle()
    {
        while (chooser() && Dir1()->isMoving())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    frmFolder *browse()
    {
        QTest::mouseClick(child<QPushButton>("Command10"), Qt::LeftButton);
        settle();
        return chooser();
    }
    void chooseDrive(int index)
    {
        Drive1()->setCurrentIndex(index);
        settle();
    }
    void pressOk()
    {
        QTest::mouseClick(chooser()->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QListWidgetItem *entry(const QString &text) const
    {
        const QList<QListWidgetItem *> found = Dir1()->findItems(text, Qt::MatchExactly);
        return found.size() == 1 ? found.front() : nullptr;
    }
    /// Where a user would click the entry, scrolled into view first.
    QPoint centre(QListWidgetItem *item) const
    {
        Dir1()->scrollToItem(item);
        return Dir1()->visualItemRect(item).center();
    }
    void click(const QString &text)
    {
        QTest::mouseClick(Dir1()->viewport(), Qt::LeftButton, {}, centre(entry(text)));
    }
    void doubleClick(const QString &text)
    {
        // A real double-click starts with a press of its own.
        QTest::mouseClick(Dir1()->viewport(), Qt::LeftButton, {}, centre(entry(text)));
        QTest::mouseDClick(Dir1()->viewport(), Qt::LeftButton, {}, centre(entry(text)));
        settle();
    }
    /// The list as a user reads it: each entry's text behind two blanks per level.
    QStringList shownTree() const
    {
        QStringList lines;
        for (int i = 0; i < Dir1()->count(); ++i) {
            const QListWidgetItem *item = Dir1()->item(i);
            lines << QString(2 * item->data(DirectoryList::kDepthRole).toInt(), ' ') + item->text();
        }
        return lines;
    }

    TempFolder drives;
    std::shared_ptr<HangingFolderLister> lister = std::make_shared<HangingFolderLister>();

private:
    QString m_previousFolder;
};

TEST_F(FolderChooserTest, OpensAsAWindowOfItsOwnAtTheProcesssFolder)
{
    ASSERT_NE(browse(), nullptr);
    EXPECT_EQ(chooser()->windowTitle(), "Folder");
    EXPECT_EQ(chooser()->parentWidget(), nullptr); // no owner: a taskbar entry of its own
    EXPECT_EQ(chooser()->windowType(), Qt::Window);
    EXPECT_TRUE(chooser()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(chooser()->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(chooser()->isModal());
    EXPECT_TRUE(chooser()->isVisible());
    EXPECT_EQ(chooser()->size(), QSize(365, 172));
    EXPECT_EQ(chooser()->frameGeometry().topLeft(), QPoint(683, 35));
    EXPECT_EQ(loadedWindowsOf(window()).count(), 2);

    // The process's drive and folder, not the save folder.
    EXPECT_EQ(Drive1()->currentText(), driveA() + "  [ext4]");
    EXPECT_EQ(Drive1()->itemText(1), driveB() + "  [STICK]");
    EXPECT_EQ(Dir1()->path(), today());
    EXPECT_EQ(shownTree(),
              (QStringList{driveA(), "  exams", "    today", "      left", "      right"}));
    EXPECT_EQ(Dir1()->currentItem()->text(), "today");
}

TEST_F(FolderChooserTest, OkAtOnceTakesTheProcesssFolder)
{
    browse();
    pressOk();
    EXPECT_EQ(Text5()->text(), today());
    EXPECT_EQ(settingsOf(window()).My_Save_Path_root, today());
    EXPECT_EQ(chooser(), nullptr); // closed and unloaded
    EXPECT_EQ(loadedWindowsOf(window()).count(), 1);
    EXPECT_TRUE(fake.messages.shown().isEmpty());
}

// Enter highlights the entry without the mouse and presses the main Return key; ClickThenEnter
// uses the keypad's Enter, so both key codes are covered.
enum class Gesture { Click, DoubleClick, Enter, ClickThenEnter };

// The entry is the text in the list, and chosen is appended to drive A's path to give the folder
// expected.
struct GestureCase {
    Gesture gesture;
    const char *entry;
    const char *chosen; // below drive A
};

// GoogleTest finds this function by argument type and uses it to name the case in its messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const GestureCase &c, std::ostream *os)
{
    *os << int(c.gesture) << " " << c.entry;
}

class FolderChooserGesture : public FolderChooserTest,
                             public ::testing::WithParamInterface<GestureCase> {};

TEST_P(FolderChooserGesture, OkTakesTheOpenFolderNotTheHighlightedOne)
{
    browse();
    // The empty entry stands for the drive's root, shown by its full path.
    const QString name = *GetParam().entry ? QString::fromLatin1(GetParam().entry) : driveA();
    ASSERT_NE(entry(name), nullptr);
    switch (GetParam().gesture) {
    case Gesture::Click:
        click(name);
        EXPECT_EQ(Dir1()->currentItem()->text(), name); // highlighted
        break;
    case Gesture::DoubleClick:
        doubleClick(name);
        break;
    case Gesture::Enter:
        Dir1()->setCurrentItem(entry(name));
        QTest::keyClick(Dir1(), Qt::Key_Return);
        settle();
        break;
    case Gesture::ClickThenEnter:
        click(name);
        QTest::keyClick(Dir1(), Qt::Key_Enter, Qt::KeypadModifier);
        settle();
        break;
    }
    pressOk();
    EXPECT_EQ(Text5()->text(), driveA() + GetParam().chosen);
    EXPECT_EQ(settingsOf(window()).My_Save_Path_root, driveA() + GetParam().chosen);
}

// The two Click cases keep /exams/today, although one highlights a subfolder and the other an
// ancestor. The names used must be in the list at the start, so older, which is not shown yet,
// cannot be one of them.
INSTANTIATE_TEST_SUITE_P(
    Gestures, FolderChooserGesture,
    ::testing::Values(GestureCase{Gesture::Click, "left", "/exams/today"},
                      GestureCase{Gesture::Click, "exams", "/exams/today"},
                      GestureCase{Gesture::DoubleClick, "left", "/exams/today/left"},
                      GestureCase{Gesture::DoubleClick, "exams", "/exams"},
                      // The drive's root, as a drive's root is written: with its separator.
                      GestureCase{Gesture::DoubleClick, "", "/"},
                      GestureCase{Gesture::Enter, "right", "/exams/today/right"},
                      GestureCase{Gesture::ClickThenEnter, "exams", "/exams"}));

TEST_F(FolderChooserTest, OpeningAFolderShowsItsPathAndItsSubfolders)
{
    browse();
    doubleClick("exams");
    // Opening an ancestor drops the levels below it: left and right are gone, and the subfolders
    // of exams stand in name order.
    EXPECT_EQ(shownTree(), (QStringList{driveA(), "  exams", "    older", "    today"}));
    EXPECT_EQ(Dir1()->currentItem()->text(), "exams");
    doubleClick("older");
    EXPECT_EQ(Dir1()->path(), driveA() + "/exams/older");
    // The folder older has no subfolders, and its sibling today leaves the list because it is not
    // on the open path.
    EXPECT_EQ(shownTree(), (QStringList{driveA(), "  exams", "    older"}));
}

TEST_F(FolderChooserTest, ChangingTheDriveMovesTheListToItsRoot)
{
    browse();
    chooseDrive(1);
    EXPECT_EQ(Dir1()->path(), driveB() + "/");
    EXPECT_EQ(shownTree(), (QStringList{driveB(), "  photos"}));
    doubleClick("photos");
    pressOk();
    EXPECT_EQ(Text5()->text(), driveB() + "/photos");
    EXPECT_TRUE(fake.messages.shown().isEmpty());
}

// The first field selects how drive B is spoiled and names the case; the second is the first line
// of the message expected.
struct UnreadableDrive {
    const char *what;
    const char *description;
};

void PrintTo(const UnreadableDrive &c, std::ostream *os)
{
    *os << c.what;
}

class FolderChooserUnreadableDrive : public FolderChooserTest,
                                     public ::testing::WithParamInterface<UnreadableDrive> {
protected:
    /// Turns drive B into the case at hand.
    void spoilDriveB()
    {
        const QString what = QString::fromLatin1(GetParam().what);
        if (what == "missing") {
            ASSERT_TRUE(QDir(driveB()).removeRecursively());
        } else if (what == "file") {
            ASSERT_TRUE(QDir(driveB()).removeRecursively());
            drives.write("b", "not a folder");
        } else if (what == "no permission") {
            // The superuser is not held back by folder permissions, so the case could not fail as
            // it should.
            if (::geteuid() == 0)
                GTEST_SKIP() << "the superuser reads every folder";
            // Leaves the owner the right to write but not to read or enter the folder.
            ASSERT_TRUE(QFile::setPermissions(driveB(), QFileDevice::WriteOwner));
        }
    }
    void TearDown() override
    {
        // Gives the rights back so that the temporary folder can be cleared away. In the missing
        // case there is nothing to change, and the call just returns false.
        QFile::setPermissions(driveB(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
        FolderChooserTest::TearDown();
    }
};

TEST_P(FolderChooserUnreadableDrive, SaysWhyAndKeepsTheListWhereItWas)
{
    browse();
    doubleClick("left");
    spoilDriveB();
    if (IsSkipped())
        return;
    chooseDrive(1);

    ASSERT_EQ(fake.messages.shown().size(), 1);
    const RecordedMessage message = fake.messages.shown().front();
    EXPECT_EQ(message.text, QString::fromUtf8(GetParam().description) + "\n（" + driveB() + "）");
    EXPECT_EQ(message.icon, MessageIcon::Critical);
    EXPECT_EQ(message.buttons, MessageButtons::Ok);
    // The drive just chosen stays chosen; the folder list is the one before.
    EXPECT_EQ(Drive1()->currentIndex(), 1);
    EXPECT_EQ(Dir1()->path(), today() + "/left");
    EXPECT_EQ(shownTree().last(), "      left");

    pressOk();
    EXPECT_EQ(Text5()->text(), today() + "/left");
}

INSTANTIATE_TEST_SUITE_P(
    Drives, FolderChooserUnreadableDrive,
    ::testing::Values(UnreadableDrive{"missing", "指定されたパスが見つかりません。"},
                      UnreadableDrive{"file", "フォルダーではありません。"},
                      UnreadableDrive{"no permission", "アクセスが拒否されました。"}));

TEST_F(FolderChooserTest, ADriveNotMountedSaysSoAndAnotherCanBeChosen)
{
    browse();
    chooseDrive(2);
    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(Dir1()->path(), today());
    chooseDrive(1);
    EXPECT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(Dir1()->path(), driveB() + "/");
}

// A share whose server is gone does not answer: at the time limit the chooser says that the
// drive is not ready, as for a drive without its medium, and keeps the folder it showed.
TEST_F(FolderChooserTest, ADriveThatDoesNotAnswerInTimeIsNotReady)
{
    hangDriveB(std::chrono::milliseconds(50));
    browse();
    doubleClick("left");
    chooseDrive(1);

    ASSERT_EQ(fake.messages.shown().size(), 1);
    const RecordedMessage message = fake.messages.shown().front();
    EXPECT_EQ(message.text,
              "ドライブが応答しません。ネットワーク上の場所に接続できないか、デバイスの準備ができ"
              "ていません。\n（" +
                  driveB() + "）");
    EXPECT_EQ(message.icon, MessageIcon::Critical);
    EXPECT_EQ(message.buttons, MessageButtons::Ok);
    EXPECT_EQ(Drive1()->currentIndex(), 1);
    EXPECT_EQ(Dir1()->path(), today() + "/left");
    EXPECT_EQ(shownTree().last(), "      left");
    pressOk();
    EXPECT_EQ(Text5()->text(), today() + "/left");
}

// While the share is tried, both windows go on: the event loop runs, a still is taken, the
// chooser still shows the folder before and takes another drive, which answers and is shown.
// The share's answer, when it comes at last, changes nothing.
TEST_F(FolderChooserTest, TheWindowsGoOnWhileADriveIsTried)
{
    hangDriveB(std::chrono::hours(1));
    browse();
    Drive1()->setCurrentIndex(1);
    lister->waitUntilHeld(driveB());
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    while (!ran)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_TRUE(Dir1()->isMoving());
    QTest::mouseClick(child<QPushButton>("Command7"), Qt::LeftButton);
    EXPECT_EQ(stills(), QStringList{"101530_00.jpg"});
    EXPECT_EQ(Dir1()->path(), today());
    EXPECT_TRUE(fake.messages.shown().isEmpty());

    chooseDrive(0);
    EXPECT_EQ(Dir1()->path(), driveA() + "/");
    lister->release();
    lister->waitUntilAnswered(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Dir1()->path(), driveA() + "/");
    EXPECT_TRUE(fake.messages.shown().isEmpty());
    doubleClick("other");
    pressOk();
    EXPECT_EQ(Text5()->text(), driveA() + "/other");
}

// A slow share that answers within the limit is shown as any drive is.
TEST_F(FolderChooserTest, ADriveThatAnswersInTimeIsShown)
{
    hangDriveB(std::chrono::hours(1));
    browse();
    Drive1()->setCurrentIndex(1);
    lister->waitUntilHeld(driveB());
    lister->release();
    settle();
    EXPECT_EQ(Dir1()->path(), driveB() + "/");
    EXPECT_EQ(shownTree(), (QStringList{driveB(), "  photos"}));
    EXPECT_TRUE(fake.messages.shown().isEmpty());
}

// The chooser closed while its drive hangs goes at once; the late answer finds no window.
TEST_F(FolderChooserTest, ClosedWhileADriveHangsItGoesAndTheLateAnswerIsDropped)
{
    hangDriveB(std::chrono::hours(1));
    browse();
    Drive1()->setCurrentIndex(1);
    lister->waitUntilHeld(driveB());
    chooser()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(loadedWindowsOf(window()).count(), 1);
    lister->release();
    lister->waitUntilAnswered(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.messages.shown().isEmpty());
    // Opened again, it lists afresh.
    browse();
    EXPECT_EQ(Dir1()->path(), today());
}

// The station started from a folder that does not answer: the chooser starts on its drive's
// root without a message, as for a start folder that cannot be read. OK has nothing to take
// until a folder is shown.
TEST_F(FolderChooserTest, AStartFolderThatDoesNotAnswerLeavesTheListOnItsDrivesRoot)
{
    hangDriveB(std::chrono::hours(1), today());
    QTest::mouseClick(child<QPushButton>("Command10"), Qt::LeftButton);
    lister->waitUntilHeld(today());
    auto *ok = chooser()->findChild<QPushButton *>("Command1");
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(Dir1()->count(), 0);
    // Given up on: the root answers, and OK takes it.
    window().setFolderLister(lister, std::chrono::milliseconds(50));
    chooser()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    browse();
    EXPECT_TRUE(fake.messages.shown().isEmpty());
    EXPECT_EQ(Dir1()->path(), driveA() + "/");
    EXPECT_TRUE(chooser()->findChild<QPushButton *>("Command1")->isEnabled());
    pressOk();
    EXPECT_EQ(Text5()->text(), driveA() + "/");
}

TEST_F(FolderChooserTest, AFolderGoneSinceItWasListedSaysSoAndStays)
{
    browse();
    // Removed behind the chooser's back, so the list still offers the entry when it is
    // double-clicked.
    ASSERT_TRUE(QDir(today() + "/right").removeRecursively());
    doubleClick("right");
    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(fake.messages.shown().front().icon, MessageIcon::Critical);
    EXPECT_EQ(Dir1()->path(), today());
    pressOk();
    // The chooser stays usable after the message, with the folder that was open before.
    EXPECT_EQ(Text5()->text(), today());
}

TEST_F(FolderChooserTest, TheCloseBoxChangesNothing)
{
    const QString before = Text5()->text();
    browse();
    doubleClick("left");
    chooser()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(loadedWindowsOf(window()).count(), 1);
    EXPECT_EQ(Text5()->text(), before);
    EXPECT_EQ(settingsOf(window()).My_Save_Path_root, before);
    EXPECT_TRUE(fake.messages.shown().isEmpty());
}

TEST_F(FolderChooserTest, ASecondClickShowsTheSameChooser)
{
    frmFolder *first = browse();
    doubleClick("left");
    first->showMinimized();
    EXPECT_EQ(browse(), first);
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(Dir1()->path(), today() + "/left"); // the same chooser, as the user left it
    EXPECT_EQ(loadedWindowsOf(window()).count(), 2);
    int choosers = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        choosers += qobject_cast<frmFolder *>(w) ? 1 : 0;
    EXPECT_EQ(choosers, 1);
}

TEST_F(FolderChooserTest, TheNextClickAfterClosingLoadsItAfresh)
{
    browse();
    chooser()->move(100, 100);
    chooseDrive(1);
    chooser()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    browse();
    EXPECT_EQ(chooser()->frameGeometry().topLeft(), QPoint(683, 35));
    EXPECT_EQ(Drive1()->currentIndex(), 0);
    EXPECT_EQ(Dir1()->path(), today());
}

TEST_F(FolderChooserTest, APathTheProfileCannotKeepIsRefused)
{
    // Two long names make a path over the profile's 255 bytes per value.
    const QString deep = today() + "/" + QString(120, 'x') + "/" + QString(120, 'y');
    // Each name alone fits the usual limit of 255 bytes. With their separators the two take 242
    // bytes and /a/exams/today another 14, which makes 256 before the temporary folder's own path
    // is added.
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QDir::setCurrent(deep));
    const QString before = Text5()->text();
    browse();
    pressOk();

    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(fake.messages.shown().front().icon, MessageIcon::Critical);
    EXPECT_TRUE(fake.messages.shown().front().text.startsWith(deep + "\n"));
    EXPECT_EQ(Text5()->text(), before);
    ASSERT_NE(chooser(), nullptr); // stays open for another choice
    EXPECT_TRUE(chooser()->isVisible());
    // The refused path is still the open folder, so its ancestor exams is in the list and can be
    // opened as a shorter choice.
    doubleClick("exams");
    pressOk();
    EXPECT_EQ(Text5()->text(), driveA() + "/exams");
}

TEST_F(FolderChooserTest, StillsGoOnWhileItIsOpenAndLandInTheChosenFolder)
{
    browse();
    QTest::mouseClick(child<QPushButton>("Command7"), Qt::LeftButton);
    window().waitForSaves();
    EXPECT_EQ(stills(), QStringList{"101530_00.jpg"});
    EXPECT_TRUE(chooser()->isVisible());

    doubleClick("right");
    pressOk();
    QTest::mouseClick(child<QPushButton>("Command7"), Qt::LeftButton);
    window().waitForSaves();
    EXPECT_EQ(QDir(today() + "/right").entryList({"*.jpg"}, QDir::Files),
              QStringList{"101530_00.jpg"});
    EXPECT_TRUE(child<QLineEdit>("Text4")->text().startsWith(
        today() + "/right/101530_00.jpgを保存しました。"));
}

TEST_F(FolderChooserTest, TheClipWindowsPlacementIsNotSavedWhileItIsOpen)
{
    writeProfile({{"Left1", "100"}, {"Top1", "50"}});
    browse();
    QTest::mouseClick(child<QPushButton>("Command7"), Qt::LeftButton);

    // Two windows before the still: the clip window comes at its design placement.
    ClipForm *clip = clipFormOf(window());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->frameGeometry().topLeft(), QPoint(22, 380));
    EXPECT_EQ(loadedWindowsOf(window()).count(), 3);
    clip->move(300, 200);
    QTest::mouseClick(child<QPushButton>("Command7"), Qt::LeftButton);
    EXPECT_EQ(readProfile().value("Left1"), "100");

    // Closed, the chooser no longer counts: the next still keeps the clip window's place.
    chooser()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(child<QPushButton>("Command7"), Qt::LeftButton);
    EXPECT_EQ(readProfile().value("Left1"), "300");
    EXPECT_EQ(stills().size(), 3);
}

TEST_F(FolderChooserTest, TheExitWithItOpenWritesTheClipPlacementOfAClipWindowOnScreen)
{
    QTest::mouseClick(child<QPushButton>("Command7"), Qt::LeftButton); // clip window placed
    clipFormOf(window())->move(300, 200);
    browse();
    doubleClick("left");
    EXPECT_EQ(loadedWindowsOf(window()).count(), 3);

    window().close();
    const QMap<QString, QString> profile = readProfile();
    EXPECT_EQ(profile.value("Left1"), "300");
    // The chooser took nothing over: the save folder is the one before.
    EXPECT_EQ(profile.value("My_Save_Path_root"), saveFolder());
    EXPECT_EQ(process.exits, 1);
}

TEST_F(FolderChooserTest, TheExitWithItOpenAndNoClipWindowWritesNoClipPlacement)
{
    browse();
    window().close();
    // The main window and the chooser make two windows as well, so a count of two is not enough to
    // write a clip placement.
    EXPECT_FALSE(readProfile().contains("Left1"));
    EXPECT_EQ(readProfile().value("My_Save_Path_root"), saveFolder());
}

TEST_F(FolderChooserTest, AFolderOfThousandsOfSubfoldersListsThemAll)
{
    QDir exams(today() + "/left");
    for (int i = 0; i < 3000; ++i)
        ASSERT_TRUE(exams.mkdir(QStringLiteral("exam%1").arg(i)));
    browse();
    doubleClick("left");
    // Ancestors root, exams, today, left; then every subfolder, in number order.
    ASSERT_EQ(Dir1()->count(), 4 + 3000);
    EXPECT_EQ(Dir1()->item(4)->text(), "exam0");
    // Number order shows at the end of the list: sorted as plain text, exam999 would come last and
    // exam10 before exam2.
    EXPECT_EQ(Dir1()->item(4 + 2999)->text(), "exam2999");
    // Far below the visible part, so the click works because centre() scrolls the entry into view
    // first.
    doubleClick("exam1234");
    pressOk();
    EXPECT_EQ(Text5()->text(), today() + "/left/exam1234");
}

} // namespace
