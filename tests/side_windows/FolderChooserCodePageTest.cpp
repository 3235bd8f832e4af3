/*
 * Checks that the folder chooser hands over a folder only if its name survives the trip through
 * CP932. Each case makes a real folder with the character in its name, opens the chooser on it,
 * waits for the listing and presses OK. A kept name must reach the line edit through the chosen
 * signal and end the chooser; a refused one must raise a single critical message and leave the
 * line edit and the open chooser alone.
 */
#include "platform/FolderListing.h"
#include "platform/LoadedWindows.h"
#include "platform/TextCodec.h"
#include "side_windows/DirectoryList.h"
#include "side_windows/frmFolder.h"
#include "support/Controls.h"
#include "support/FakePlatform.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A folder whose name the profile cannot give back as it is would send the next start to
// another folder: CP932 stores "〜" as 0x8160, and that reads back as "～".
struct FolderNameCase {
    const char *what;
    // Goes into the middle of the folder name; may hold several characters, as fullwidth_signs
    // does with three.
    QString character;
    bool kept;
};

void PrintTo(const FolderNameCase &c, std::ostream *os)
{
    *os << c.what;
}

class FolderNameInCp932 : public ::testing::TestWithParam<FolderNameCase> {};

TEST_P(FolderNameInCp932, OkTakesOnlyAFolderTheProfileGivesBackAsItIs)
{
    const auto codec = TextCodec::forName(QStringLiteral("CP932"));
    TempFolder drive;
    const QString folder =
        drive.path() + QStringLiteral("/検査") + GetParam().character + QStringLiteral("画像");
    ASSERT_TRUE(QDir().mkpath(folder));
    QLineEdit saveFolderBox(QStringLiteral("/srv/before"));
    FakeMessageBoxes messages;
    LoadedWindows loadedWindows;
    // The QPointer turns null once the chooser is destroyed, which is how the checks below tell a
    // closed chooser from an open one.
    QPointer<frmFolder> chooser = new frmFolder(messages, loadedWindows, *codec,
                                                {Mount{drive.path(), "ext4", "/dev/sda1", {}}},
                                                folder, std::make_shared<FileSystemFolderLister>());
    QObject::connect(chooser, &frmFolder::chosen, &saveFolderBox, &QLineEdit::setText);
    chooser->show();
    // The folders are listed in the background; OK waits for the listing.
    while (named<DirectoryList>(*chooser, "Dir1")->isMoving())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Stops here if the listing ended on another folder, since OK would then be judged on the
    // wrong name.
    ASSERT_EQ(named<DirectoryList>(*chooser, "Dir1")->path(), folder);

    QTest::mouseClick(named<QPushButton>(*chooser, "Command1"), Qt::LeftButton);
    // A deleteLater runs only from an event loop, so the pending deletions are carried out here,
    // before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (GetParam().kept) {
        EXPECT_TRUE(messages.shown().isEmpty()) << messages.texts().join('\n').toStdString();
        EXPECT_EQ(saveFolderBox.text(), folder);
        EXPECT_TRUE(chooser.isNull());
        return;
    }
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown().front().icon, MessageIcon::Critical);
    EXPECT_EQ(messages.shown().front().text,
              folder + QStringLiteral("\nこのフォルダー名には設定ファイルに保存できない文字が"
                                      "含まれています。別のフォルダーを選んでください。"));
    EXPECT_EQ(saveFolderBox.text(), QStringLiteral("/srv/before"));
    ASSERT_FALSE(chooser.isNull()); // open for another choice
    EXPECT_TRUE(chooser->isVisible());
    // A refused chooser is still alive and has no parent to delete it; in the kept case it has
    // already deleted itself.
    delete chooser;
}

// The refused signs have fullwidth twins that are kept: U+2212 gives "検査−画像" and a message, while
// U+FF0D gives "検査－画像" and is taken.
INSTANTIATE_TEST_SUITE_P(
    Characters, FolderNameInCp932,
    ::testing::Values(FolderNameCase{"wave_dash", QStringLiteral("\u301c"), false},
                      FolderNameCase{"minus_sign", QStringLiteral("\u2212"), false},
                      FolderNameCase{"double_vertical_line", QStringLiteral("\u2016"), false},
                      FolderNameCase{"em_dash", QStringLiteral("\u2014"), false},
                      FolderNameCase{"cent_sign", QStringLiteral("\u00a2"), false},
                      FolderNameCase{"pound_sign", QStringLiteral("\u00a3"), false},
                      FolderNameCase{"not_sign", QStringLiteral("\u00ac"), false},
                      FolderNameCase{"outside_the_code_page", QStringLiteral("\u00e9"), false},
                      FolderNameCase{"fullwidth_tilde", QStringLiteral("\uff5e"), true},
                      FolderNameCase{"fullwidth_minus", QStringLiteral("\uff0d"), true},
                      FolderNameCase{"fullwidth_signs", QStringLiteral("\uffe0\uffe1\uffe2"), true},
                      FolderNameCase{"plain", QStringLiteral("-01"), true}));

} // namespace
