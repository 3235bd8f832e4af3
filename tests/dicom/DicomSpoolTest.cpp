#include "dicom/DicomSpool.h"
#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QString commitObject(const dicom::DicomSpool &spool, const QString &name)
{
    const QString temporary = spool.temporaryPath(name);
    QFile file(temporary);
    if (file.open(QIODevice::WriteOnly))
        file.write("DICM");
    file.close();
    EXPECT_TRUE(spool.commit(temporary, name).ok());
    return name;
}

void backdate(const QString &path, qint64 secondsAgo)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - secondsAgo;
    const struct timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// An object waits hidden while it is written, is listed once committed, and leaves the list
// when sent or failed, the failed one with its reason beside it.
TEST(DicomSpool, ObjectsMoveFromPendingToSentOrFailed)
{
    const TempFolder folder;
    const dicom::DicomSpool spool(folder.path());
    ASSERT_TRUE(spool.open().ok());
    QFile hidden(spool.temporaryPath(QStringLiteral("c.dcm")));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    commitObject(spool, QStringLiteral("a.dcm"));
    commitObject(spool, QStringLiteral("b.dcm"));
    EXPECT_EQ(spool.pending(), (QStringList{"a.dcm", "b.dcm"}));

    ASSERT_TRUE(spool.markSent(QStringLiteral("a.dcm")).ok());
    ASSERT_TRUE(
        spool.markFailed(QStringLiteral("b.dcm"), QStringLiteral("PACS の応答 0xa900")).ok());

    EXPECT_TRUE(spool.pending().isEmpty());
    EXPECT_EQ(spool.failed(), QStringList{"b.dcm"});
    EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("sent/a.dcm"))));
    QFile reason(folder.file(QStringLiteral("failed/b.dcm.reason")));
    ASSERT_TRUE(reason.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(reason.readAll()), QStringLiteral("PACS の応答 0xa900\n"));
}

// Sent objects are kept for their days counted from the sending, not from the capture: one
// that waited long for the PACS is not removed at once.
TEST(DicomSpool, SentObjectsAreKeptTheirDaysFromTheSending)
{
    const TempFolder folder;
    const dicom::DicomSpool spool(folder.path());
    ASSERT_TRUE(spool.open().ok());
    for (const char *name : {"old.dcm", "waited.dcm", "new.dcm"})
        commitObject(spool, QString::fromLatin1(name));
    backdate(spool.pendingPath(QStringLiteral("waited.dcm")), 30 * 86400);
    for (const char *name : {"old.dcm", "waited.dcm", "new.dcm"})
        ASSERT_TRUE(spool.markSent(QString::fromLatin1(name)).ok());
    backdate(folder.file(QStringLiteral("sent/old.dcm")), 8 * 86400);

    EXPECT_EQ(spool.pruneSent(7, QDateTime::currentDateTime()), 1);
    EXPECT_EQ(QDir(folder.file(QStringLiteral("sent"))).entryList(QDir::Files, QDir::Name),
              (QStringList{"new.dcm", "waited.dcm"}));
    EXPECT_EQ(spool.pruneSent(0, QDateTime::currentDateTime().addSecs(1)), 2);
}

// An object half-written by a run that was killed stays hidden in pending/ for ever unless it
// is removed; one written now (another user's station on the same spool) must not be, nor
// anything else in the folder.
TEST(DicomSpool, OpeningRemovesOnlyOldHalfWrittenObjects)
{
    const TempFolder folder;
    const dicom::DicomSpool spool(folder.path());
    ASSERT_TRUE(spool.open().ok());
    const struct {
        const char *name;
        qint64 secondsAgo;
        bool kept;
    } files[] = {
        {".killed.dcm.tmp", 2 * 86400, false}, {".yesterday.dcm.tmp", 86400 + 60, false},
        {".writing.dcm.tmp", 0, true},         {".hours.dcm.tmp", 20 * 3600, true},
        {"waiting.dcm", 30 * 86400, true},     {".other", 30 * 86400, true},
    };
    for (const auto &file : files) {
        const QString path = folder.file(QStringLiteral("pending/") + file.name);
        QFile object(path);
        ASSERT_TRUE(object.open(QIODevice::WriteOnly));
        object.close();
        backdate(path, file.secondsAgo);
    }

    ASSERT_TRUE(spool.open().ok());

    for (const auto &file : files)
        EXPECT_EQ(QFile::exists(folder.file(QStringLiteral("pending/") + file.name)), file.kept)
            << file.name;
    EXPECT_EQ(spool.pending(), QStringList{"waiting.dcm"});
}

// What a capture waits for before it is reported is on the disk: the object and then the
// folder that names it. The moves after the sending are not synced, but for a refusal's: one
// lost to a power cut leaves the object waiting, and it goes again as the same object, while
// each sync costs a still more than its building and sending.
TEST(DicomSpool, TheCommitIsSyncedAndTheMoveToSentIsNot)
{
    const TempFolder folder;
    const dicom::DicomSpool spool(folder.path());
    ASSERT_TRUE(spool.open().ok());
    const QString pending = QFileInfo(folder.file(QStringLiteral("pending"))).canonicalFilePath();
    const QString failed = QFileInfo(folder.file(QStringLiteral("failed"))).canonicalFilePath();
    SyncRecorder syncs;

    commitObject(spool, QStringLiteral("a.dcm"));
    const QStringList committed = syncs.fullSyncs();
    ASSERT_EQ(committed.size(), 2) << committed.join(u' ').toStdString();
    EXPECT_TRUE(committed[0].startsWith(pending + u'/')) << committed[0].toStdString();
    EXPECT_EQ(committed[1], pending);

    ASSERT_TRUE(spool.markSent(QStringLiteral("a.dcm")).ok());
    EXPECT_EQ(syncs.fullSyncs(), committed) << syncs.fullSyncs().join(u' ').toStdString();
    EXPECT_EQ(syncs.dataSyncs(), QStringList());

    commitObject(spool, QStringLiteral("b.dcm"));
    ASSERT_TRUE(spool.markFailed(QStringLiteral("b.dcm"), QStringLiteral("0xa900")).ok());
    EXPECT_TRUE(syncs.fullSyncs().mid(4).contains(failed))
        << syncs.fullSyncs().join(u' ').toStdString();
}

} // namespace
