#include "support/MainWindowAccess.h"
#include "support/MainWindowFixture.h"
#include "support/ShareMount.h"

#include <QDir>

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
