#include "support/Controls.h"
#include "support/FileSizeLimit.h"
#include "support/JpegProbe.h"
#include "support/MainWindowAccess.h"
#include "support/StillCaptureFixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Gives these tests a suite name of their own; googletest requires all tests of one suite to share
// one fixture class.
class StillCaptureTest : public StillCaptureFixture {};

TEST_F(StillCaptureTest, SavesTheGrabbedFrameAndReportsIt)
{
    Tavrelo_main &w = window();
    w.picture_take();
    w.waitForSaves();

    EXPECT_EQ(stills(), QStringList{"101530_00.jpg"});
    EXPECT_EQ(fake.device.callLines(), (QStringList{"get 19", "get 18", "invoke 32"}));
    EXPECT_EQ(named<QLineEdit>(w, "Text4")->text(),
              stillPath("101530_00.jpg") + "を保存しました。00");
    EXPECT_EQ(fake.sound.log, soundCommands());
    EXPECT_TRUE(fake.messages.shown().isEmpty());
    EXPECT_EQ(w.strFolderName, saveFolder());
    EXPECT_EQ(w.strFolderNameSuper, saveFolder());
    // One file-system object for the still, released at its end.
    EXPECT_EQ(fileSystemsCreated(), 1);
    EXPECT_EQ(fake.fileSystems.alive, 0);
    EXPECT_EQ(w.objFileSystem, nullptr);

    // The file is the frame that was grabbed, at the capture size and quality 80.
    const QByteArray jpeg = JpegProbe::readFile(stillPath("101530_00.jpg"));
    const QImage grabbed = fake.clipboard.image();
    const QImage decoded = JpegProbe::decode(jpeg);
    EXPECT_EQ(decoded.size(), QSize(640, 480));
    EXPECT_LT(JpegProbe::meanAbsoluteDifference(decoded, grabbed), 4.0);
    EXPECT_EQ(JpegProbe::quantisationTables(jpeg).value(0), JpegProbe::standardTable(0, 80));
}

TEST_F(StillCaptureTest, SecondStillOfTheSameSecondTakesTheNextCounter)
{
    window().picture_take();
    window().waitForSaves();
    window().picture_take();
    window().waitForSaves();
    EXPECT_EQ(stills(), (QStringList{"101530_00.jpg", "101530_01.jpg"}));
    EXPECT_EQ(named<QLineEdit>(window(), "Text4")->text(),
              stillPath("101530_01.jpg") + "を保存しました。00");
}

TEST_F(StillCaptureTest, StillButtonTakesOne)
{
    QTest::mouseClick(named<QPushButton>(window(), "Command7"), Qt::LeftButton);
    EXPECT_EQ(stills(), QStringList{"101530_00.jpg"});
}

TEST_F(StillCaptureTest, QualityFollowsTheSetting)
{
    settingsOf(window()).jpeg_q = "40";
    window().picture_take();
    window().waitForSaves();
    const QByteArray jpeg = JpegProbe::readFile(stillPath("101530_00.jpg"));
    EXPECT_EQ(JpegProbe::quantisationTables(jpeg).value(0), JpegProbe::standardTable(0, 40));
}

TEST_F(StillCaptureTest, StoredQualityAboveTheListIsWrittenAtTheHighest)
{
    // 120 selects no list item and stays as loaded; the still must still be saved.
    settingsOf(window()).jpeg_q = "120";
    window().picture_take();
    window().waitForSaves();
    EXPECT_TRUE(fake.messages.shown().isEmpty());
    const QByteArray jpeg = JpegProbe::readFile(stillPath("101530_00.jpg"));
    EXPECT_EQ(JpegProbe::quantisationTables(jpeg).value(0), JpegProbe::standardTable(0, 100));
}

TEST_F(StillCaptureTest, FolderTextEndingInASeparatorIsUsedAsTyped)
{
    named<QLineEdit>(window(), "Text5")->setText(saveFolder() + "/");
    window().picture_take();
    window().waitForSaves();
    EXPECT_EQ(named<QLineEdit>(window(), "Text4")->text(),
              saveFolder() + "//101530_00.jpg" + "を保存しました。00");
    EXPECT_EQ(window().strFolderNameSuper, saveFolder() + "/");
    EXPECT_EQ(stills(), QStringList{"101530_00.jpg"});
}

// One status line: digits is rensya followed by stop, so mode "2" with stop 1 gives "21".
struct StatusCase {
    QString rensya;
    qint16 stop;
    QString digits;
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class StillStatusLine : public StillCaptureFixture,
                        public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StillStatusLine, EndsInTheModeAndTheStopFlag)
{
    settingsOf(window()).rensya = GetParam().rensya;
    window().rensya_stop = GetParam().stop;
    window().picture_take();
    window().waitForSaves();
    EXPECT_EQ(named<QLineEdit>(window(), "Text4")->text(),
              stillPath("101530_00.jpg") + "を保存しました。" + GetParam().digits);
}

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StatusCase.
void PrintTo(const StatusCase &c, std::ostream *os)
{
    *os << "rensya " << c.rensya.toStdString() << ", rensya_stop " << c.stop;
}

// Test names must be unique and alphanumeric. Mode 2 appears twice, so the stop flag is part of
// the name, as in Mode2Stop1; a negative flag would bring in a minus sign, which is not allowed.
std::string statusCaseName(const ::testing::TestParamInfo<StatusCase> &info)
{
    return "Mode" + info.param.rensya.toStdString() + "Stop" + std::to_string(info.param.stop);
}

INSTANTIATE_TEST_SUITE_P(Modes, StillStatusLine,
                         ::testing::Values(StatusCase{"0", 0, "00"}, StatusCase{"2", 0, "20"},
                                           StatusCase{"1", 1, "11"}, StatusCase{"2", 1, "21"}),
                         statusCaseName);

TEST_F(StillCaptureTest, NoDeviceShowsOnlyTheDeviceMessage)
{
    Tavrelo_main &w = window();
    fake.device.setPresent(false);
    fake.clipboard.setImage(QImage(8, 8, QImage::Format_RGB888));
    const int sets = fake.clipboard.sets;
    const QString status = named<QLineEdit>(w, "Text4")->text();

    w.picture_take();

    w.waitForSaves();

    EXPECT_EQ(fake.messages.texts(), QStringList{"ビデオ取込装置の接続を確認下さい"});
    EXPECT_EQ(fake.device.callLines(), (QStringList{"get 19", "get 18"}));
    EXPECT_EQ(fake.clipboard.sets, sets);
    EXPECT_EQ(fake.clipboard.image().size(), QSize(8, 8));
    EXPECT_EQ(named<QLineEdit>(w, "Text4")->text(), status);
    EXPECT_TRUE(fake.sound.log.isEmpty());
    EXPECT_EQ(fileSystemsCreated(), 0);
    EXPECT_TRUE(stills().isEmpty());
    EXPECT_EQ(clipFormOf(w), nullptr);
}

TEST_F(StillCaptureTest, GrabWithoutAFrameSavesNothingFromTheOldClipboard)
{
    // The device still answers, but the camera gave no frame: what the clipboard held before
    // (a picture the user copied, or the last still) must not be filed as a new still.
    Tavrelo_main &w = window();
    fake.device.setGrabSucceeds(false);
    fake.clipboard.setImage(QImage(8, 8, QImage::Format_RGB888));
    const int sets = fake.clipboard.sets;
    const QString status = named<QLineEdit>(w, "Text4")->text();

    w.picture_take();

    w.waitForSaves();

    ASSERT_EQ(fake.messages.texts().size(), 1);
    EXPECT_TRUE(fake.messages.texts().first().contains("保存しませんでした"))
        << qPrintable(fake.messages.texts().first());
    // The device's own words say why.
    EXPECT_TRUE(fake.messages.texts().first().endsWith("（no frame arrived）"))
        << qPrintable(fake.messages.texts().first());
    EXPECT_EQ(fake.clipboard.sets, sets);
    EXPECT_EQ(fake.clipboard.image().size(), QSize(8, 8));
    // The file-system object is made only after a grab.
    EXPECT_EQ(fileSystemsCreated(), 0);
    EXPECT_TRUE(stills().isEmpty());
    EXPECT_EQ(named<QLineEdit>(w, "Text4")->text(), status);
    EXPECT_TRUE(fake.sound.log.isEmpty());
    EXPECT_EQ(clipFormOf(w), nullptr);
}

TEST_F(StillCaptureTest, MissingFolderGrabsButSavesNothing)
{
    Tavrelo_main &w = window();
    const QString missing = saveFolder() + "/gone";
    named<QLineEdit>(w, "Text5")->setText(missing);
    const QString status = named<QLineEdit>(w, "Text4")->text();
    const int sets = fake.clipboard.sets;

    w.picture_take();

    w.waitForSaves();

    EXPECT_EQ(fake.messages.texts(), QStringList{missing + "がありません。確認お願いします。"});
    EXPECT_EQ(fake.clipboard.sets, sets + 1); // the frame is on the clipboard all the same
    EXPECT_EQ(named<QLineEdit>(w, "Text4")->text(), status);
    EXPECT_TRUE(fake.sound.log.isEmpty());
    EXPECT_TRUE(stills().isEmpty());
    EXPECT_EQ(clipFormOf(w), nullptr);
    EXPECT_TRUE(w.strFolderName.isEmpty());
    EXPECT_EQ(fileSystemsCreated(), 1);
    EXPECT_EQ(fake.fileSystems.alive, 0);
    EXPECT_EQ(w.objFileSystem, nullptr);
}

TEST_F(StillCaptureTest, AllNamesOfTheSecondTakenEndsTheSearchAndWritesNothing)
{
    Tavrelo_main &w = window();
    occupy(0, 100);
    const QString status = named<QLineEdit>(w, "Text4")->text();

    w.picture_take();

    w.waitForSaves();

    ASSERT_EQ(fake.messages.texts().size(), 1);
    const QString message = fake.messages.texts().first();
    EXPECT_TRUE(message.contains(saveFolder())) << qPrintable(message);
    EXPECT_TRUE(message.contains("101530")) << qPrintable(message);
    EXPECT_EQ(stills().size(), 101);
    for (const QString &name : stills())
        EXPECT_EQ(QFileInfo(stillPath(name)).size(), 0) << qPrintable(name);
    EXPECT_EQ(named<QLineEdit>(w, "Text4")->text(), status);
    EXPECT_TRUE(fake.sound.log.isEmpty());
    EXPECT_EQ(fake.fileSystems.alive, 0);
    // The frame was shown at the key, before the writer found no name for it.
    EXPECT_NE(clipFormOf(w), nullptr);
}

TEST_F(StillCaptureTest, NameTakenBetweenSearchAndWriteIsNotReplaced)
{
    // Another program creates the first free name a moment after the search found it free; the
    // exclusive create refuses it, and the still takes the next free name.
    occupy(0, 0);
    fake.fileSystems.appearAfterSearch << stillPath("101530_00.jpg");
    occupy(2, 2);

    window().picture_take();

    window().waitForSaves();

    EXPECT_TRUE(fake.messages.shown().isEmpty());
    EXPECT_EQ(QFileInfo(stillPath("101530_00.jpg")).size(), 0);
    EXPECT_EQ(QFileInfo(stillPath("101530_02.jpg")).size(), 0);
    EXPECT_GT(QFileInfo(stillPath("101530_01.jpg")).size(), 0);
    EXPECT_EQ(named<QLineEdit>(window(), "Text4")->text(),
              stillPath("101530_01.jpg") + "を保存しました。00");
}

TEST_F(StillCaptureTest, AFolderUnderAStillsNameIsPassedOver)
{
    // A folder holds the name as a file would: the search passes it, and it stays a folder.
    QDir(saveFolder()).mkdir("101530_00.jpg");
    occupy(1, 1);

    window().picture_take();

    window().waitForSaves();

    EXPECT_TRUE(fake.messages.shown().isEmpty());
    EXPECT_TRUE(QFileInfo(stillPath("101530_00.jpg")).isDir());
    EXPECT_EQ(QFileInfo(stillPath("101530_01.jpg")).size(), 0);
    EXPECT_GT(QFileInfo(stillPath("101530_02.jpg")).size(), 0);
    EXPECT_EQ(named<QLineEdit>(window(), "Text4")->text(),
              stillPath("101530_02.jpg") + "を保存しました。00");
}

TEST_F(StillCaptureTest, FailedWriteIsReportedNotAnnounced)
{
    Tavrelo_main &w = window();
    const QString status = named<QLineEdit>(w, "Text4")->text();
    {
        // The disk fills up halfway through the file.
        const FileSizeLimit diskFull(2048);
        w.picture_take();
        w.waitForSaves();
    }
    ASSERT_EQ(fake.messages.texts().size(), 1);
    EXPECT_TRUE(fake.messages.texts().first().startsWith(stillPath("101530_00.jpg") +
                                                         "を保存できませんでした。"))
        << qPrintable(fake.messages.texts().first());
    // The system's words say why.
    EXPECT_TRUE(fake.messages.texts().first().endsWith("）"));
    EXPECT_FALSE(fake.messages.texts().first().contains("（）"))
        << qPrintable(fake.messages.texts().first());
    EXPECT_TRUE(stills().isEmpty());
    EXPECT_EQ(named<QLineEdit>(w, "Text4")->text(), status);
    EXPECT_TRUE(fake.sound.log.isEmpty());
    EXPECT_EQ(fake.fileSystems.alive, 0);
}

TEST_F(StillCaptureTest, SilentStationSendsTheSoundNoCommand)
{
    settingsOf(window()).sound_off = "1";
    window().picture_take();
    window().waitForSaves();
    EXPECT_EQ(stills(), QStringList{"101530_00.jpg"});
    EXPECT_TRUE(fake.sound.log.isEmpty());
}

} // namespace

// A folder that goes right after a still was saved into it: the next still is not asked about
// at the key (the writer has just been there), and is told with the folder's own message once
// the writer finds the folder gone; nothing is saved and the status line keeps the last still.
TEST_F(StillCaptureTest, AFolderGoneRightAfterAStillGetsTheFolderMessage)
{
    Tavrelo_main &w = window();
    w.picture_take();
    w.waitForSaves();
    ASSERT_EQ(stills(), QStringList{"101530_00.jpg"});
    const QString status = named<QLineEdit>(w, "Text4")->text();
    fake.messages.clear();
    QDir(saveFolder()).removeRecursively();

    w.picture_take();
    w.waitForSaves();
    EXPECT_EQ(fake.messages.texts(),
              QStringList{saveFolder() + QStringLiteral("がありません。確認お願いします。")});
    EXPECT_EQ(named<QLineEdit>(w, "Text4")->text(), status);
    EXPECT_FALSE(QDir(saveFolder()).exists());
}
