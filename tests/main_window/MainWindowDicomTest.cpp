// The filing of stills in the PACS as the main window starts it from the profile's [DICOM]
// section: off, nothing of it is seen or made; a wrong key is named at start-up; on, each still
// saved waits in the spool and the caption says where the sending stands.

#include "support/MainWindowFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class MainWindowDicom : public MainWindowFixture {
protected:
    void startWithSection(const QByteArray &section)
    {
        QFile file(profilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Tavrelo]\r\njpeg_q=80\r\n\r\n" + section);
        file.close();
        start();
    }
    QString baseCaption() const
    {
        return QStringLiteral("Tavrelo (%1) %2").arg(paths.clinicName, paths.clinicUrl);
    }
    bool spoolMade() const
    {
        return QDir(paths.programFolder + QStringLiteral("/dicom-spool")).exists() ||
               QDir(folder.file(QStringLiteral("spool"))).exists();
    }
};

struct OffCase {
    const char *name;
    const char *section;
    const char *message; // a part of the one message shown, or none
};

class MainWindowDicomOff : public MainWindowDicom, public ::testing::WithParamInterface<OffCase> {};

TEST_P(MainWindowDicomOff, SendsNothingAndMakesNoSpool)
{
    startWithSection(GetParam().section);
    window().picture_take();
    window().waitForSaves();

    const QStringList texts = fake.messages.texts();
    if (GetParam().message) {
        ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
        EXPECT_TRUE(texts[0].contains(QString::fromUtf8(GetParam().message)))
            << texts[0].toStdString();
    } else {
        EXPECT_TRUE(texts.isEmpty()) << texts.join(u'\n').toStdString();
    }
    EXPECT_EQ(window().windowTitle(), baseCaption());
    EXPECT_FALSE(spoolMade());
}

INSTANTIATE_TEST_SUITE_P(
    Sections, MainWindowDicomOff,
    ::testing::Values(
        OffCase{"none", "", nullptr}, OffCase{"off", "[DICOM]\r\nEnabled=0\r\nPort=x\r\n", nullptr},
        OffCase{"wrong", "[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nCalledAE=PACS\r\nPort=10a\r\n",
                "[DICOM] の Port の値「10a」"},
        OffCase{"no_host", "[DICOM]\r\nEnabled=1\r\nCalledAE=PACS\r\n", "[DICOM] の Host"}),
    [](const auto &info) { return std::string(info.param.name); });

// A PACS that nobody answers for: the still is saved, waits in the spool, and the caption
// counts it as waiting with the PACS not reached.
TEST_F(MainWindowDicom, StillWaitsInTheSpoolWhileThePacsIsNotReached)
{
    const QString spool = folder.file(QStringLiteral("spool"));
    startWithSection("[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=1\r\nCalledAE=PACS\r\nSpool=" +
                     spool.toUtf8() + "\r\n");
    window().picture_take();
    window().waitForSaves();

    EXPECT_EQ(QDir(saveFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 1);
    EXPECT_EQ(QDir(spool + QStringLiteral("/pending"))
                  .entryList({QStringLiteral("*.dcm")}, QDir::Files)
                  .size(),
              1);
    const QString expected =
        baseCaption() + QStringLiteral("  PACS: 未接続  送信待ち 1  送信失敗 0");
    for (int pass = 0; pass < 500 && window().windowTitle() != expected; ++pass) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    EXPECT_EQ(window().windowTitle(), expected);
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join(u'\n').toStdString();
}

// A spool that cannot be written: every still is still saved, and the user is told once, not
// at every still of a burst.
TEST_F(MainWindowDicom, StillsAreSavedAndASpoolThatFailsIsToldOnce)
{
    const QString spool = folder.file(QStringLiteral("spool"));
    startWithSection("[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=1\r\nCalledAE=PACS\r\nSpool=" +
                     spool.toUtf8() + "\r\n");
    // The waiting folder replaced by a file: no object can be written into it, even by root.
    ASSERT_TRUE(QDir(spool + QStringLiteral("/pending")).removeRecursively());
    QFile blocker(spool + QStringLiteral("/pending"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    for (int still = 0; still < 3; ++still)
        window().picture_take();
    window().waitForSaves();

    EXPECT_EQ(QDir(saveFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 3);
    const QStringList texts = fake.messages.texts();
    ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("PACS へ送る準備ができませんでした")))
        << texts[0].toStdString();
}

} // namespace
