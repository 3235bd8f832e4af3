#include "capture/VideoCap.h"
#include "support/Controls.h"
#include "support/MainWindowAccess.h"
#include "support/MainWindowFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

const QString kAlreadyRunning = QStringLiteral("このプログラムは既に起動しています。");

using Startup = MainWindowFixture;

TEST_F(Startup, FirstStartConfiguresTheDeviceInOrderAndCreatesTheSaveFolder)
{
    removeSaveFolder();
    // The control keeps the ids that have no call of the device's own. Each value it kept is
    // logged as "keep 14=83" before the next call that reaches the device (those kept between
    // two calls by id), so that the log shows where each put came.
    QStringList log;
    QSet<int> logged;
    const QSet<int> taken{1, 4, 8, 22, 23}; // kept too, and handed on to the device
    const auto logKept = [&] {
        const QHash<int, QVariant> &kept = named<VideoCap>(window(), "VideoCap1")->keptValues();
        QList<int> ids;
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            if (!taken.contains(it.key()) && !logged.contains(it.key()))
                ids << it.key();
        }
        std::sort(ids.begin(), ids.end());
        for (const int id : ids) {
            log << QStringLiteral("keep %1=%2").arg(id).arg(kept.value(id).toString());
            logged.insert(id);
        }
    };
    fake.device.setOnCall([&] {
        logKept();
        log << fake.device.callLines().constLast();
    });
    Tavrelo_main &w = start();
    logKept();
    fake.device.setOnCall({});

    const QString status = QString::number(fake.handles.handleOf(named<QLineEdit>(w, "Text4")));
    EXPECT_EQ(log, QStringList({"keep 14=83", "put 1=" + paths.captureFile, "keep 2=1", "keep 6=0",
                                "keep 7=1", "keep 9=0", "keep 12=1", "keep 13=1", "put Width=320",
                                "put Height=240", "keep 10=15",
                                // the capture size, then again from the size boxes' rules
                                "put 22=640", "put 23=480", "put 22=640", "put 23=480",
                                // the capture time, then again from its box's rule
                                "put 8=10", "put 8=10", "get 18", "get 19", "keep 5=" + status}));
    EXPECT_EQ(fake.device.callLines(),
              QStringList({"put 1=" + paths.captureFile, "put Width=320", "put Height=240",
                           "put 22=640", "put 23=480", "put 22=640", "put 23=480", "put 8=10",
                           "put 8=10", "get 18", "get 19"}));
    // The control's own values as they were put: 16-bit integers, the status line's handle.
    for (const int id : {14, 2, 7, 6, 9, 12, 13, 10})
        EXPECT_EQ(named<VideoCap>(w, "VideoCap1")->keptValues().value(id).typeId(),
                  QMetaType::Short)
            << id;
    EXPECT_EQ(named<VideoCap>(w, "VideoCap1")->keptValues().size(), 13);
    EXPECT_EQ(named<VideoCap>(w, "VideoCap1")->statusLine(),
              fake.handles.handleOf(named<QLineEdit>(w, "Text4")));

    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(fake.messages.shown()[0].text, "指定の画像保存フォルダーが存在いたしません。\r\n" +
                                                 saveFolder() + "を作製しますか？");
    EXPECT_EQ(fake.messages.shown()[0].buttons, MessageButtons::OkCancel);
    EXPECT_EQ(fake.messages.shown()[0].icon, MessageIcon::None);
    EXPECT_TRUE(QFileInfo(saveFolder()).isDir());

    EXPECT_EQ(settingsLines(),
              QStringList({"My_Save_Path_root=" + saveFolder(), "VideoWidth=640", "VideoHeight=480",
                           "capture_time=10", "jpeg_q=80", "sound_off=0", "clip_open_on_off=1",
                           "rensya=0", "KVT_open_on_off=1", "Frame_Rate=15"}));
    EXPECT_EQ(named<QLineEdit>(w, "Text5")->text(), saveFolder());
    EXPECT_EQ(named<QLineEdit>(w, "Text1")->text(), "640");
    EXPECT_EQ(named<QLineEdit>(w, "Text10")->text(), "480");
    EXPECT_EQ(named<QLineEdit>(w, "Text11")->text(), "10");
    EXPECT_EQ(named<QLineEdit>(w, "Text2")->text(), "15");
    EXPECT_EQ(named<QListWidget>(w, "List1")->currentRow(), 1);
    EXPECT_EQ(named<QCheckBox>(w, "Check1")->checkState(), Qt::Unchecked);
    EXPECT_EQ(named<QCheckBox>(w, "Check2")->checkState(), Qt::Checked);
    EXPECT_EQ(named<QCheckBox>(w, "Check6")->checkState(), Qt::Unchecked);
    EXPECT_EQ(named<QCheckBox>(w, "Check7")->checkState(), Qt::Checked);
    EXPECT_EQ(named<QPushButton>(w, "Command1")->text(), "動画取込");

    EXPECT_EQ(w.strPatientID, "P000123");
    EXPECT_EQ(w.strPatientName, "山田 花子");
    EXPECT_EQ(named<QLineEdit>(w, "Text3")->text(), "P000123");
    EXPECT_EQ(named<QLineEdit>(w, "Text8")->text(), "山田 花子");
    EXPECT_FALSE(named<QLineEdit>(w, "Text8")->isHidden());
    EXPECT_FALSE(named<QLineEdit>(w, "Text12")->isHidden());
    EXPECT_EQ(named<QLineEdit>(w, "Text9")->text(), "2024/05/14 10:15:30");
    EXPECT_TRUE(named<QPushButton>(w, "Command3")->isEnabled());
    EXPECT_TRUE(named<QPushButton>(w, "Command4")->isEnabled());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(named<QTimer>(w, "Timer1")->isActive());
    EXPECT_EQ(w.douga, 0);
    EXPECT_EQ(w.rensya_stop, 0);

    // The file-system object served the folder check and was released.
    EXPECT_EQ(fake.fileSystems.created, 1);
    EXPECT_EQ(fake.fileSystems.alive, 0);
    EXPECT_EQ(w.objFileSystem, nullptr);
    EXPECT_EQ(process.exits, 0);
    EXPECT_FALSE(QFileInfo::exists(profilePath()));
}

TEST_F(Startup, CancelAtTheFolderPromptAdvisesAndGoesOnWithoutTheFolder)
{
    removeSaveFolder();
    fake.messages.answerNext(MessageAnswer::Cancel);
    Tavrelo_main &w = start();

    EXPECT_EQ(fake.messages.texts(),
              QStringList({"指定の画像保存フォルダーが存在いたしません。\r\n" + saveFolder() +
                               "を作製しますか？",
                           "予めファイル保管フォルダーを作成し指定ください。\r\n"
                           "ネットワーク上のフォルダーも指定可能です。"}));
    EXPECT_EQ(fake.messages.shown()[1].buttons, MessageButtons::Ok);
    EXPECT_FALSE(QFileInfo::exists(saveFolder()));
    EXPECT_EQ(named<QLineEdit>(w, "Text3")->text(), "P000123");
    EXPECT_EQ(process.exits, 0);
}

TEST_F(Startup, FolderThatCannotBeCreatedIsNamedWithTheReasonAndStartUpGoesOn)
{
    writeProfile({{"My_Save_Path_root", folder.file("missing/parent/gazou")}});
    Tavrelo_main &w = start();

    ASSERT_EQ(fake.messages.shown().size(), 2);
    const QString failure = fake.messages.shown()[1].text;
    EXPECT_TRUE(failure.contains(folder.file("missing/parent/gazou"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains("作製できませんでした")) << failure.toStdString();
    EXPECT_GT(failure.split("\r\n").size(), 2); // the reason on a line of its own
    EXPECT_EQ(named<QLineEdit>(w, "Text3")->text(), "P000123");
    EXPECT_EQ(named<QLineEdit>(w, "Text9")->text(), "2024/05/14 10:15:30");
    EXPECT_EQ(process.exits, 0);
}

TEST_F(Startup, EmptyFolderSettingIsOfferedAndItsFailureReported)
{
    // With an empty setting the path part of the prompt is empty too, so the question follows the
    // line break directly.
    writeProfile({{"My_Save_Path_root", ""}});
    start();
    ASSERT_EQ(fake.messages.shown().size(), 2);
    EXPECT_EQ(fake.messages.shown()[0].text,
              "指定の画像保存フォルダーが存在いたしません。\r\nを作製しますか？");
    EXPECT_TRUE(fake.messages.shown()[1].text.contains("作製できませんでした"));
    EXPECT_EQ(process.exits, 0);
}

TEST_F(Startup, MissingHandoffFileEndsTheProgramAfterWritingTheProfile)
{
    removeHandoff();
    QMap<QString, QString> profileAtMessage;
    fake.messages.onShow([&](const RecordedMessage &) { profileAtMessage = readProfile(); });
    QMap<QString, QString> profileAtExit;
    process.onExit = [&] { profileAtExit = readProfile(); };

    Tavrelo_main &w = start();

    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(fake.messages.shown()[0].text, "電子カルテとの連繋に必要な\r\n" + paths.handoffFile +
                                                 "がみつかりません。\r\n終了します。");
    EXPECT_EQ(fake.messages.shown()[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(fake.messages.shown()[0].icon, MessageIcon::None);
    EXPECT_TRUE(profileAtMessage.isEmpty());
    EXPECT_EQ(process.exits, 1);
    EXPECT_EQ(profileAtExit.value("capture_time"), "10");
    EXPECT_EQ(profileAtExit.value("jpeg_q"), "80");
    EXPECT_EQ(profileAtExit.value("My_Save_Path_root"), saveFolder());
    for (const char *key : {"Left", "Right", "Top", "Bottom", "showCmd"})
        EXPECT_TRUE(profileAtExit.contains(key)) << key;
    EXPECT_FALSE(profileAtExit.contains("Left1"));
    // Nothing after the hand-off ran.
    EXPECT_EQ(named<QLineEdit>(w, "Text3")->text(), "Text3");
    EXPECT_EQ(named<QLineEdit>(w, "Text9")->text(), "");
    EXPECT_FALSE(fake.device.callLines().contains("get 18"));
}

TEST_F(Startup, HandoffFileWithTwoFieldsFailsLikeAMissingOne)
{
    // The patient name is the third field, so a line that stops after two cannot supply it and is
    // reported with the same message as an absent file.
    writeHandoff("P000123,20240514\r\n");
    start();
    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_TRUE(fake.messages.shown()[0].text.endsWith("がみつかりません。\r\n終了します。"));
    EXPECT_EQ(process.exits, 1);
}

// The chart system was still writing the name and stopped in the middle of a character: the
// name is never shown as if it were whole.
TEST_F(Startup, HandoffNameCutInsideACharacterFailsLikeAMissingOne)
{
    writeHandoff("P000123,20240514,\xe5\xb1\xb1\xe7\x94\xb0 \xe8\x8a\xb1\xe5\xad");
    Tavrelo_main &w = start();
    ASSERT_EQ(fake.messages.shown().size(), 1);
    EXPECT_EQ(fake.messages.shown()[0].text, "電子カルテとの連繋に必要な\r\n" + paths.handoffFile +
                                                 "がみつかりません。\r\n終了します。");
    EXPECT_EQ(process.exits, 1);
    EXPECT_EQ(named<QLineEdit>(w, "Text8")->text(), "Text8");
    EXPECT_EQ(named<QLineEdit>(w, "Text3")->text(), "Text3");
}

TEST_F(Startup, EmptyPatientIdLeavesTheIdBoxEmpty)
{
    writeHandoff(",x,\"山田, 花子\"\r\n");
    Tavrelo_main &w = start();
    EXPECT_EQ(w.strPatientID, "");
    EXPECT_EQ(named<QLineEdit>(w, "Text3")->text(), "");
    EXPECT_EQ(named<QLineEdit>(w, "Text8")->text(), "山田, 花子");
    EXPECT_FALSE(named<QLineEdit>(w, "Text8")->isHidden());
    EXPECT_FALSE(named<QLineEdit>(w, "Text12")->isHidden());
}

TEST_F(Startup, SecondInstanceIsRefusedAndWritesWhatItRead)
{
    fake.instance.otherRunning = true;
    writeProfile({{"capture_time", "0"}, {"jpeg_q", "70"}});
    Tavrelo_main &w = start();

    EXPECT_EQ(fake.messages.texts(), QStringList({kAlreadyRunning}));
    EXPECT_EQ(fake.messages.shown()[0].icon, MessageIcon::None);
    EXPECT_EQ(process.exits, 1);
    EXPECT_TRUE(fake.device.callLines().isEmpty());
    EXPECT_EQ(fake.fileSystems.created, 0);
    // The settings go back as loaded: no rule has run on them.
    const QMap<QString, QString> profile = readProfile();
    EXPECT_EQ(profile.value("capture_time"), "0");
    EXPECT_EQ(profile.value("jpeg_q"), "70");
    EXPECT_EQ(profile.value("Frame_Rate"), "15");
    EXPECT_EQ(named<QLineEdit>(w, "Text3")->text(), "Text3");
}

TEST_F(Startup, StoredValuesOutOfRangeBringTheRangeMessagesAndResets)
{
    writeProfile({{"capture_time", "9001"}, {"Frame_Rate", "0"}});
    Tavrelo_main &w = start();

    EXPECT_EQ(
        fake.messages.texts(),
        QStringList({"毎秒動画取込フレーム数を入力します。1～30までの半角数字を入力してください",
                     "動画取込秒数を入力します。1～9000までの半角数字を入力してください"}));
    EXPECT_EQ(settingsOf(w).Frame_Rate, "15");
    EXPECT_EQ(settingsOf(w).capture_time, "5");
    EXPECT_EQ(named<QLineEdit>(w, "Text2")->text(), "15");
    EXPECT_EQ(named<QLineEdit>(w, "Text11")->text(), "5");
    const QStringList calls = fake.device.callLines();
    const qsizetype first = calls.indexOf("put 8=9001");
    ASSERT_GE(first, 0);
    EXPECT_EQ(calls.mid(first, 4), QStringList({"put 8=9001", "put 8=5", "put 8=5", "get 18"}));
    EXPECT_EQ(process.exits, 0);
}

// One stored text for one check box, with the state and the setting it must lead to.
struct CheckSettingCase {
    const char *key;
    const char *stored;
    Qt::CheckState state;
    const char *setting; // what the setting holds after start-up
};

void PrintTo(const CheckSettingCase &c, std::ostream *os)
{
    *os << c.key << "=" << c.stored;
}

class StoredCheckBoxes : public MainWindowFixture,
                         public ::testing::WithParamInterface<CheckSettingCase> {};

TEST_P(StoredCheckBoxes, TakeTheStoredStateOrTheDefault)
{
    const CheckSettingCase &c = GetParam();
    writeProfile({{c.key, c.stored}});
    Tavrelo_main &w = start();
    const QMap<QString, QCheckBox *> boxes{{"rensya", named<QCheckBox>(w, "Check1")},
                                           {"KVT_open_on_off", named<QCheckBox>(w, "Check2")},
                                           {"sound_off", named<QCheckBox>(w, "Check6")},
                                           {"clip_open_on_off", named<QCheckBox>(w, "Check7")}};
    EXPECT_EQ(boxes.value(c.key)->checkState(), c.state);
    EXPECT_TRUE(settingsLines().contains(QString::fromLatin1(c.key) + "=" + c.setting));
    EXPECT_TRUE(fake.messages.shown().isEmpty());
    EXPECT_EQ(process.exits, 0);
}

// The texts 0, 1 and 2 stand for unchecked, checked and grey, and blanks around them are ignored.
// Anything else gives the default of that key: "7" turns into 0 for rensya, while "3" turns into 1
// for clip_open_on_off.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredCheckBoxes,
    ::testing::Values(CheckSettingCase{"rensya", "2", Qt::PartiallyChecked, "2"},
                      CheckSettingCase{"rensya", "1", Qt::Checked, "1"},
                      CheckSettingCase{"rensya", " 1 ", Qt::Checked, "1"},
                      CheckSettingCase{"rensya", "7", Qt::Unchecked, "0"},
                      CheckSettingCase{"rensya", "x", Qt::Unchecked, "0"},
                      CheckSettingCase{"KVT_open_on_off", "0", Qt::Unchecked, "0"},
                      CheckSettingCase{"KVT_open_on_off", "", Qt::Checked, "1"},
                      CheckSettingCase{"KVT_open_on_off", "2", Qt::PartiallyChecked, "2"},
                      CheckSettingCase{"sound_off", "-1", Qt::Unchecked, "0"},
                      CheckSettingCase{"sound_off", "1", Qt::Checked, "1"},
                      CheckSettingCase{"clip_open_on_off", "3", Qt::Checked, "1"},
                      CheckSettingCase{"clip_open_on_off", "0", Qt::Unchecked, "0"}));

TEST_F(Startup, StoredGreyBurstModeKeepsTheMovieCaption)
{
    writeProfile({{"rensya", "2"}});
    Tavrelo_main &w = start();
    EXPECT_EQ(named<QPushButton>(w, "Command1")->text(), "動画取込");
}

// A stored quality with the list row and the setting expected from it.
struct QualityCase {
    const char *stored;
    int row;             // -1: nothing selected
    const char *setting; // jpeg_q after start-up
};

void PrintTo(const QualityCase &c, std::ostream *os)
{
    *os << "jpeg_q=" << c.stored;
}

class StoredQuality : public MainWindowFixture,
                      public ::testing::WithParamInterface<QualityCase> {};

TEST_P(StoredQuality, SelectsTheRoundedItemAndStoresItsQuality)
{
    writeProfile({{"jpeg_q", GetParam().stored}});
    Tavrelo_main &w = start();
    const QList<QListWidgetItem *> selected = named<QListWidget>(w, "List1")->selectedItems();
    EXPECT_EQ(selected.isEmpty() ? -1 : named<QListWidget>(w, "List1")->row(selected.first()),
              GetParam().row);
    EXPECT_EQ(settingsOf(w).jpeg_q, GetParam().setting);
    EXPECT_TRUE(fake.messages.shown().isEmpty());
}

// The rows hold 100, 80, 60, 40 and 20, and the expected row equals (100 - q) / 20 with halves
// rounded to the even number. So 90 gives 0.5 and row 0, while 70 gives 1.5 and row 2. 115 gives
// -0.75, rounded to -1: nothing is selected and the text is kept. Results outside -1 to 4, such as
// 5 for a quality of 5 or -2 for 140, fall back to 80, as does text that is no number.
INSTANTIATE_TEST_SUITE_P(Table, StoredQuality,
                         ::testing::Values(QualityCase{"100", 0, "100"}, QualityCase{"80", 1, "80"},
                                           QualityCase{"60", 2, "60"}, QualityCase{"40", 3, "40"},
                                           QualityCase{"20", 4, "20"}, QualityCase{"90", 0, "100"},
                                           QualityCase{"70", 2, "60"}, QualityCase{"50", 2, "60"},
                                           QualityCase{"30", 4, "20"}, QualityCase{"10", 4, "20"},
                                           QualityCase{"115", -1, "115"}, QualityCase{"5", 1, "80"},
                                           QualityCase{"140", 1, "80"},
                                           QualityCase{"high", 1, "80"}));

TEST_F(Startup, WithoutCaptureDeviceTheDialogButtonsAreDisabled)
{
    fake.device.setPresent(false);
    Tavrelo_main &w = start();
    EXPECT_FALSE(named<QPushButton>(w, "Command3")->isEnabled());
    EXPECT_FALSE(named<QPushButton>(w, "Command4")->isEnabled());
    EXPECT_TRUE(named<QPushButton>(w, "Command11")->isEnabled());
}

TEST_F(Startup, FirstEditOfTheIdHidesTheNameForGood)
{
    Tavrelo_main &w = start();
    named<QLineEdit>(w, "Text3")->selectAll();
    QTest::keyClicks(named<QLineEdit>(w, "Text3"), "Q");
    EXPECT_TRUE(named<QLineEdit>(w, "Text8")->isHidden());
    EXPECT_TRUE(named<QLineEdit>(w, "Text12")->isHidden());
    EXPECT_EQ(named<QLineEdit>(w, "Text8")->text(), "");
    EXPECT_EQ(w.strPatientID, "Q");

    named<QLineEdit>(w, "Text3")->setText("P000123");
    EXPECT_EQ(w.strPatientID, "P000123");
    EXPECT_TRUE(named<QLineEdit>(w, "Text8")->isHidden());
    EXPECT_TRUE(named<QLineEdit>(w, "Text12")->isHidden());
    EXPECT_EQ(w.strPatientName, "山田 花子"); // kept, only no longer shown
}

TEST_F(Startup, ExamClockTicksWithTheLocalTimeAcrossMidnight)
{
    Tavrelo_main &w = start();
    fake.clock.set(QDateTime(QDate(2005, 1, 26), QTime(9, 5, 3)));
    QMetaObject::invokeMethod(named<QTimer>(w, "Timer1"), "timeout");
    EXPECT_EQ(named<QLineEdit>(w, "Text9")->text(), "2005/01/26 09:05:03");
    fake.clock.set(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59)));
    QMetaObject::invokeMethod(named<QTimer>(w, "Timer1"), "timeout");
    fake.clock.advance(1000);
    QMetaObject::invokeMethod(named<QTimer>(w, "Timer1"), "timeout");
    EXPECT_EQ(named<QLineEdit>(w, "Text9")->text(), "2025/01/01 00:00:00");
    EXPECT_EQ(named<QLineEdit>(w, "Text9")->text().size(), 19);
}

} // namespace

namespace {

/// A station whose chart system writes Shift_JIS: the profile and the hand-off file in CP932.
class StartupInCp932 : public MainWindowFixture {
protected:
    // The code page is handed to the base fixture, whose codec the test then uses to build and
    // check raw bytes.
    StartupInCp932() : MainWindowFixture(QStringLiteral("CP932")) {}
};

TEST_F(StartupInCp932, ReadsAndWritesTheStationsCodePage)
{
    const QString folderName = folder.file(QStringLiteral("画像"));
    QDir().mkpath(folderName);
    writeProfile({{"My_Save_Path_root", folderName}});
    writeHandoff(QByteArray("J01,x,") + fake.codec->encode(QStringLiteral("髙橋 一郎")) + "\r\n");
    Tavrelo_main &w = start();

    EXPECT_TRUE(fake.messages.shown().isEmpty());
    EXPECT_EQ(named<QLineEdit>(w, "Text5")->text(), folderName);
    EXPECT_EQ(named<QLineEdit>(w, "Text8")->text(), "髙橋 一郎");

    w.close();
    QFile file(profilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("My_Save_Path_root=" + fake.codec->encode(folderName)));
}

} // namespace
