#include "support/Controls.h"
#include "support/MainWindowAccess.h"
#include "support/MainWindowFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

const QString kTimeMessage =
    QStringLiteral("動画取込秒数を入力します。1～9000までの半角数字を入力してください");
const QString kRateMessage =
    QStringLiteral("毎秒動画取込フレーム数を入力します。1～30までの半角数字を入力してください");
const QString kTypeMismatch = QStringLiteral("型が一致しません。");

/// A started window with the start-up's messages and device calls forgotten.
class SettingsControls : public MainWindowFixture {
protected:
    void SetUp() override
    {
        // The start-up itself makes device calls and may show messages, so the clearing has to
        // come after it.
        start();
        fake.messages.clear();
        fake.device.clearCalls();
    }
    QStringList putsOf(int id) const
    {
        QStringList puts;
        // The equals sign closes the number: the prefix "put 2=" does not match a line such as
        // "put 22=320". What is left after it is the value that was sent.
        const QString prefix = QStringLiteral("put %1=").arg(id);
        for (const QString &line : fake.device.callLines()) {
            if (line.startsWith(prefix))
                puts << line.mid(prefix.size());
        }
        return puts;
    }
};

struct RangeCase {
    const char *box; // "Text11" capture time, "Text2" frame rate
    QString typed;
    QStringList messages; // in order; a critical failure description comes first
    QString shown;        // the box's text afterwards, also the setting
    // A refused capture time never reaches the device. The reset value arrives there instead, and
    // it arrives twice, hence "5", "5" where an accepted "9000" is sent once.
    QStringList puts8;    // what dispatch id 8 received
};

void PrintTo(const RangeCase &c, std::ostream *os)
{
    *os << c.box << " \"" << c.typed.toStdString() << "\"";
}

class RangeRules : public SettingsControls, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeRules, KeepTheTextOrResetIt)
{
    const RangeCase &c = GetParam();
    const bool time = QString::fromLatin1(c.box) == "Text11";
    QLineEdit *box =
        time ? named<QLineEdit>(window(), "Text11") : named<QLineEdit>(window(), "Text2");
    box->setText(c.typed);

    EXPECT_EQ(fake.messages.texts(), c.messages);
    for (const RecordedMessage &m : fake.messages.shown()) {
        EXPECT_EQ(m.buttons, MessageButtons::Ok);
        EXPECT_EQ(m.icon, m.text == kTypeMismatch ? MessageIcon::Critical : MessageIcon::None);
    }
    EXPECT_EQ(box->text(), c.shown);
    EXPECT_EQ(time ? settingsOf(window()).capture_time : settingsOf(window()).Frame_Rate, c.shown);
    EXPECT_EQ(putsOf(8), c.puts8);
    EXPECT_TRUE(putsOf(4).isEmpty()); // the frame rate goes to the device only before a movie
}

// Both ends of 1 to 9000 are accepted, and so are fractions. Accepted text is stored and sent as
// typed: " 30 " counts as a number and keeps its blanks. A number out of range brings the hint
// alone, while "", "abc" and "1,000" are no numbers and bring the mismatch first, then the hint.
INSTANTIATE_TEST_SUITE_P(
    CaptureTime, RangeRules,
    ::testing::Values(RangeCase{"Text11", "0", {kTimeMessage}, "5", {"5", "5"}},
                      RangeCase{"Text11", "-3", {kTimeMessage}, "5", {"5", "5"}},
                      RangeCase{"Text11", "0.5", {kTimeMessage}, "5", {"5", "5"}},
                      RangeCase{"Text11", "9001", {kTimeMessage}, "5", {"5", "5"}},
                      RangeCase{"Text11", "1", {}, "1", {"1"}},
                      RangeCase{"Text11", "9000", {}, "9000", {"9000"}},
                      RangeCase{"Text11", "2.5", {}, "2.5", {"2.5"}},
                      RangeCase{"Text11", " 30 ", {}, " 30 ", {" 30 "}},
                      RangeCase{"Text11", "", {kTypeMismatch, kTimeMessage}, "5", {"5", "5"}},
                      RangeCase{"Text11", "abc", {kTypeMismatch, kTimeMessage}, "5", {"5", "5"}},
                      RangeCase{
                          "Text11", "1,000", {kTypeMismatch, kTimeMessage}, "5", {"5", "5"}}));

// The last column is empty throughout, since a frame rate sends nothing to id 8; a refused one
// goes back to 15. The cases 0.99 and 31 lie just outside the limits.
INSTANTIATE_TEST_SUITE_P(
    FrameRate, RangeRules,
    ::testing::Values(RangeCase{"Text2", "0", {kRateMessage}, "15", {}},
                      RangeCase{"Text2", "31", {kRateMessage}, "15", {}},
                      RangeCase{"Text2", "0.99", {kRateMessage}, "15", {}},
                      RangeCase{"Text2", "1", {}, "1", {}}, RangeCase{"Text2", "30", {}, "30", {}},
                      RangeCase{"Text2", "2.5", {}, "2.5", {}},
                      RangeCase{"Text2", "", {kTypeMismatch, kRateMessage}, "15", {}},
                      RangeCase{"Text2", "fps", {kTypeMismatch, kRateMessage}, "15", {}}));

TEST_F(SettingsControls, TypingOneHundredTwentyIntoTheFrameRateBoxEndsAtFifteen)
{
    QLineEdit *box = named<QLineEdit>(window(), "Text2");
    box->setFocus();
    box->selectAll();
    QString textAtMessage;
    fake.messages.onShow([&](const RecordedMessage &) { textAtMessage = box->text(); });
    QStringList stored;
    for (const char key : {'1', '2', '0'}) {
        QTest::keyClick(box, key);
        stored << settingsOf(window()).Frame_Rate;
    }
    EXPECT_EQ(stored, QStringList({"1", "12", "15"}));
    EXPECT_EQ(fake.messages.texts(), QStringList({kRateMessage}));
    EXPECT_EQ(textAtMessage, "120");
    EXPECT_EQ(box->text(), "15");
}

TEST_F(SettingsControls, ClearingTheCaptureTimeBoxReportsTheFailureFirst)
{
    QLineEdit *box = named<QLineEdit>(window(), "Text11");
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(fake.messages.texts(), QStringList({kTypeMismatch, kTimeMessage}));
    EXPECT_EQ(fake.messages.shown()[0].icon, MessageIcon::Critical);
    EXPECT_EQ(box->text(), "5");
    EXPECT_EQ(putsOf(8), QStringList({"5", "5"}));
}

struct CheckCase {
    const char *box;
    // A pointer to member lets one test body reach a different settings field for each box.
    QString AppSettings::*setting;
};

void PrintTo(const CheckCase &c, std::ostream *os)
{
    *os << c.box;
}

class CheckBoxes : public SettingsControls, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckBoxes, ClickStoresTheStateAndNeverGreys)
{
    auto *box = child<QCheckBox>(GetParam().box);
    ASSERT_NE(box, nullptr);
    QString &setting = settingsOf(window()).*GetParam().setting;

    box->setCheckState(Qt::PartiallyChecked); // as a stored "2" arrives at start-up
    EXPECT_EQ(setting, "2");
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(setting, "1");
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    EXPECT_EQ(setting, "0");
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_EQ(setting, "1");
}

INSTANTIATE_TEST_SUITE_P(Boxes, CheckBoxes,
                         ::testing::Values(CheckCase{"Check1", &AppSettings::rensya},
                                           CheckCase{"Check2", &AppSettings::KVT_open_on_off},
                                           CheckCase{"Check6", &AppSettings::sound_off},
                                           CheckCase{"Check7", &AppSettings::clip_open_on_off}));

TEST_F(SettingsControls, BurstModeBoxSetsTheCommandCaption)
{
    QCheckBox *box = named<QCheckBox>(window(), "Check1");
    box->click();
    EXPECT_EQ(settingsOf(window()).rensya, "1");
    EXPECT_EQ(named<QPushButton>(window(), "Command1")->text(), "連写取込");
    box->click();
    EXPECT_EQ(settingsOf(window()).rensya, "0");
    EXPECT_EQ(named<QPushButton>(window(), "Command1")->text(), "動画取込");
    box->setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(settingsOf(window()).rensya, "2");
    EXPECT_EQ(named<QPushButton>(window(), "Command1")->text(), "動画取込");
}

TEST_F(SettingsControls, ClickingAQualityStoresItAndKeepsTheItem)
{
    QListWidget *list = named<QListWidget>(window(), "List1");
    list->scrollToItem(list->item(0));
    const QRect item = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    EXPECT_EQ(settingsOf(window()).jpeg_q, "100");
    list->setCurrentRow(2);
    EXPECT_EQ(settingsOf(window()).jpeg_q, "60");
    EXPECT_EQ(list->currentRow(), 2);
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->selectedItems().first()->text(), "中");
}

TEST_F(SettingsControls, DeselectingTheListReselectsTheStoredQuality)
{
    QListWidget *list = named<QListWidget>(window(), "List1");
    list->clearSelection();
    EXPECT_EQ(settingsOf(window()).jpeg_q, "80");
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(list->row(list->selectedItems().first()), 1);
}

TEST_F(SettingsControls, SaveFolderBoxStoresItsText)
{
    named<QLineEdit>(window(), "Text5")->setText("/srv/images");
    EXPECT_EQ(settingsOf(window()).My_Save_Path_root, "/srv/images");
    EXPECT_TRUE(fake.messages.shown().isEmpty());
}

TEST_F(SettingsControls, FormatDialogFillsTheSizeBoxesAndSettings)
{
    fake.device.setFormatDialogChoice(QSize(320, 240));
    named<QPushButton>(window(), "Command3")->click();
    EXPECT_EQ(fake.device.callLines(), QStringList({"invoke 27", "get 22", "put 22=320", "get 23",
                                                    "put 23=240", "get 22", "get 23"}));
    EXPECT_EQ(named<QLineEdit>(window(), "Text1")->text(), "320");
    EXPECT_EQ(named<QLineEdit>(window(), "Text10")->text(), "240");
    EXPECT_EQ(settingsOf(window()).VideoWidth, "320");
    EXPECT_EQ(settingsOf(window()).VideoHeight, "240");
}

TEST_F(SettingsControls, FormatDialogClosedWithoutChangeStoresTheSizeAgain)
{
    settingsOf(window()).VideoWidth = "junk";
    settingsOf(window()).VideoHeight = "";
    named<QPushButton>(window(), "Command3")->click();
    EXPECT_EQ(fake.device.callLines(),
              QStringList({"invoke 27", "get 22", "get 23", "get 22", "get 23"}));
    EXPECT_EQ(named<QLineEdit>(window(), "Text1")->text(), "640");
    EXPECT_EQ(settingsOf(window()).VideoWidth, "640");
    EXPECT_EQ(settingsOf(window()).VideoHeight, "480");
}

TEST_F(SettingsControls, SourceAndCompressionButtonsOpenTheirDialogsOnly)
{
    const QStringList before = settingsLines();
    named<QPushButton>(window(), "Command4")->click();
    named<QPushButton>(window(), "Command11")->click();
    EXPECT_EQ(fake.device.callLines(), QStringList({"invoke 28", "invoke 34"}));
    EXPECT_EQ(settingsLines(), before);
}

} // namespace
