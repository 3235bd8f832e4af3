#include "support/MainWindowAccess.h"
#include "support/MainWindowFixture.h"
#include "support/ShareMount.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

/// A station whose program folder, with its profile, and save folder are on a share.
class StationOnShare : public MainWindowFixture {
protected:
    StationOnShare()
    {
        paths.programFolder = share.path();
        paths.defaultSaveFolder = share.path() + QStringLiteral("/gazou");
        QDir().mkpath(paths.defaultSaveFolder);
    }

    /// The profile beside the program, on the share.
    void writeShareProfile(const QByteArray &lines)
    {
        QFile file(share.path() + QStringLiteral("/tavrelo.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Tavrelo]\r\n" + lines);
    }

    ShareMount share;
};

QString described(const QMap<QString, long> &counts)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts << it.key() + QLatin1Char(' ') + QString::number(it.value());
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Every file-system call on a share is a round trip: after the first, each still of a second
// costs the same, and none reads the profile again for a clip window that stayed where it was,
// also right after the station wrote the window's place there itself. A profile that another
// program changed since is read again and gets the place back.
TEST_F(StationOnShare, EachStillCostsTheSameAndReadsNoProfile)
{
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    start();
    QList<QMap<QString, long>> perStill;
    for (int n = 0; n < 6; ++n) {
        share.reset();
        window().picture_take();
        window().waitForSaves();
        perStill << share.counts();
    }
    for (int n = 1; n < perStill.size(); ++n) {
        SCOPED_TRACE(described(perStill[n]).toStdString());
        EXPECT_EQ(perStill[n].value("read"), 0) << "still " << n << " read the profile";
        EXPECT_EQ(perStill[n].value("open"), 0) << "still " << n;
        EXPECT_EQ(perStill[n], perStill[1]) << "still " << n;
    }
    ::testing::Test::RecordProperty("operations_per_still",
                                    described(perStill.last()).toStdString());
    EXPECT_EQ(QDir(paths.defaultSaveFolder).entryList(QDir::Files).size(), 6);

    const QString profile = share.backing() + QStringLiteral("/tavrelo.ini");
    QFile other(profile);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    other.write("[Tavrelo]\r\nsound_off=1\r\n");
    other.close();
    window().picture_take();
    window().waitForSaves();
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    const QByteArray after = other.readAll();
    EXPECT_TRUE(after.contains("sound_off=1")) << after.toStdString();
    EXPECT_TRUE(after.contains("Left1=")) << after.toStdString();
}

namespace {

const QString kWaiting = QStringLiteral("保存先への書き込みを待っています（%1 枚）");
const QString kExitWaiting =
    QStringLiteral("終了する前に、保存先への書き込みを待っています（%1 枚）");

QStringList stillsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

} // namespace

// A share that holds its syncs holds only the still's save: the key returns at once, nothing is
// said saved and no sound plays before the still is on the disk, and once it is late the line
// says that saving waits. When the share lets go, the still is told as ever.
TEST_F(StationOnShare, AStillOnAStalledShareIsToldOnlyOnceItIsSynced)
{
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    // The clip window's place is kept in the profile, which this station has on the share too.
    writeShareProfile("sound_off=0\r\nclip_open_on_off=0\r\n");
    start();
    auto *status = child<QLineEdit>("Text4");
    const QString before = status->text();
    fake.sound.log.clear();
    share.stall("fsync", 60000);
    window().picture_take();
    EXPECT_EQ(status->text(), before);
    EXPECT_EQ(stillsIn(share.backing() + "/gazou"), QStringList());
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->text() == kWaiting.arg(1); }, 10000))
        << status->text().toStdString();
    EXPECT_TRUE(fake.sound.log.isEmpty());
    EXPECT_EQ(stillsIn(share.backing() + "/gazou"), QStringList());

    share.stall("fsync", 0);
    window().waitForSaves();
    const QStringList stills = stillsIn(share.backing() + "/gazou");
    ASSERT_EQ(stills.size(), 1);
    EXPECT_EQ(status->text(), saveFolder() + "/" + stills.first() +
                                  QStringLiteral("を保存しました。") + settingsOf(window()).rensya +
                                  "0");
    EXPECT_FALSE(fake.sound.log.isEmpty());
    EXPECT_TRUE(fake.messages.texts().isEmpty());
}

// The exit waits for the stills not yet told and says so; each is told saved before the station
// ends, and the settings are written after them.
TEST_F(StationOnShare, TheExitWaitsForTheStillsNotYetSaved)
{
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    writeShareProfile("clip_open_on_off=0\r\n");
    start();
    auto *status = child<QLineEdit>("Text4");
    share.stall("fsync", 60000);
    window().picture_take();
    window().picture_take();
    QStringList seen; // the status line's texts, with whether the station had ended by then
    QObject::connect(status, &QLineEdit::textChanged, [&](const QString &text) {
        seen << text + (process.exits > 0 ? " (ended)" : "");
        if (text == kExitWaiting.arg(2))
            share.stall("fsync", 0); // the share comes back while the exit waits
    });
    window().close();
    EXPECT_EQ(process.exits, 1);
    ASSERT_GE(seen.size(), 3) << seen.join('|').toStdString();
    EXPECT_EQ(seen.first(), kExitWaiting.arg(2));
    EXPECT_EQ(seen.filter(QStringLiteral("を保存しました。")).size(), 2)
        << seen.join('|').toStdString();
    EXPECT_EQ(seen.filter(QStringLiteral("(ended)")), QStringList());
    EXPECT_EQ(stillsIn(share.backing() + "/gazou").size(), 2);
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join('|').toStdString();
}

// A share that does not come back during the exit: after a while the user is asked, and ending
// without the stills never tells them saved.
TEST_F(StationOnShare, TheExitAsksWhenTheShareDoesNotComeBack)
{
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    writeShareProfile("clip_open_on_off=0\r\n");
    start();
    MainWindowAccess::setExitPatience(window(), std::chrono::milliseconds(300));
    auto *status = child<QLineEdit>("Text4");
    share.stall("fsync", 60000);
    window().picture_take();
    fake.messages.answerNext(MessageAnswer::Ok); // go on waiting, once
    fake.messages.answerNext(MessageAnswer::Cancel);
    fake.messages.onShow([&](const RecordedMessage &) {
        // The profile is written on the same share when the station ends: the share comes back
        // once the user has been asked the second time.
        fake.messages.onShow([&](const RecordedMessage &) { share.stall("fsync", 0); });
    });
    window().close();
    EXPECT_EQ(process.exits, 1);
    ASSERT_EQ(fake.messages.shown().size(), 2);
    EXPECT_TRUE(fake.messages.shown().first().text.contains(QStringLiteral("1 枚")))
        << fake.messages.shown().first().text.toStdString();
    EXPECT_EQ(fake.messages.shown().first().buttons, MessageButtons::OkCancel);
    EXPECT_FALSE(status->text().contains(QStringLiteral("を保存しました。")))
        << status->text().toStdString();
}

// The stills waiting on a share that does not answer take memory: once the room set aside for
// them is full, a still is refused with a message, never dropped unsaid, and the stills taken
// before are saved once the share answers.
TEST_F(StationOnShare, AStillBeyondTheRoomIsRefusedAloud)
{
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    writeShareProfile("clip_open_on_off=0\r\n");
    start();
    MainWindowAccess::setStillRoom(window(), 1); // room for the first still waiting only
    share.stall("fsync", 60000);
    for (int n = 0; n < 3; ++n)
        window().picture_take();
    EXPECT_EQ(fake.messages.texts(),
              QStringList(2, QStringLiteral("保存先への書き込みが滞っているため、この静止画は保存"
                                            "しませんでした（書き込み待ち 1 枚）。")));
    share.stall("fsync", 0);
    window().waitForSaves();
    EXPECT_EQ(stillsIn(share.backing() + "/gazou").size(), 1);
    EXPECT_TRUE(child<QLineEdit>("Text4")->text().contains(QStringLiteral("を保存しました。")));
}
