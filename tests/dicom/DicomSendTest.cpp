/*
 * Exercises sending end to end against an Orthanc server that the tests start themselves. Stills
 * and movies are handed to an outbox, which keeps them as files in a spool folder and stores them
 * in the server over DICOM. What arrived is read back through Orthanc's REST interface, while the
 * spool's pending, sent and failed folders show where the files ended up. Starting the server
 * late, or killing it, gives the outage cases. One test uses the sender without an outbox, and the
 * status cases at the end need no server.
 */
#include "dicom/DicomOutbox.h"
#include "dicom/DicomSpool.h"
#include "dicom/DicomTesting.h"
#include "dicom/LoopbackOrthanc.h"
#include "dicom/MovieFrames.h"
#include "dicom/StoreSender.h"
#include "dicom/StudyGrouping.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using dicom_testing::jpegOfLength;

// The two UIDs are drawn once, when a Patient is made from an ID and a name. Stills built from the
// same object therefore share a study and a series, and two patients get different ones.
struct Patient {
    QString id;
    QString name;
    QString studyUid = dicom::newUid();
    QString seriesUid = dicom::newUid();
};

// Gives each call a new instance UID under the patient's fixed study and series. The number is
// also used as the seconds of the content time, so it must stay below 60: number 3 gives 09:00:03.
dicom::CaptureIdentity still(const Patient &patient, int number)
{
    dicom::CaptureIdentity id;
    id.patientId = patient.id;
    id.patientName = patient.name;
    id.studyUid = patient.studyUid;
    id.seriesUid = patient.seriesUid;
    id.instanceUid = dicom::newUid();
    id.instanceNumber = number;
    id.contentTime = QDateTime(QDate(2027, 1, 4), QTime(9, 0, number));
    return id;
}

// The server and the spool folder are made anew for each test. An outbox that is local to a test
// body is destroyed before these members, so the folder is still there while it finishes.
class DicomSend : public ::testing::Test {
protected:
    void SetUp() override { dicom::prepareProcessForSending(); }
    // Calls within one test name the same spool, which lets a second outbox take over what the
    // first one left. Some tests call this before the server is started, so the port has to be
    // settled by then.
    dicom::DicomSettings settings() const
    {
        return dicom_testing::loopbackSettings(orthanc.dicomPort(),
                                               spoolFolder.file(QStringLiteral("spool")));
    }
    // Orthanc answers these paths with a JSON array, one entry a resource. An answer that is not
    // an array counts as 0.
    int count(const QString &what) const { return orthanc.json(what).toArray().size(); }
    // An empty part gives the spool folder itself.
    QString spoolPart(const QString &part) const
    {
        return spoolFolder.file(QStringLiteral("spool/") + part);
    }
    // Only names ending in .dcm are counted, and a folder that does not exist gives 0.
    int filesIn(const QString &part) const
    {
        return int(QDir(spoolPart(part)).entryList({QStringLiteral("*.dcm")}, QDir::Files).size());
    }

    LoopbackOrthanc orthanc;
    TempFolder spoolFolder;
};

// Each still arrives under its patient, one study and one series a patient, its frame the
// saved JPEG's own bytes, and moves to sent/.
TEST_F(DicomSend, StillsArriveGroupedAndByteExact)
{
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    dicom::DicomOutbox outbox(settings());
    ASSERT_TRUE(outbox.start().ok());
    const Patient yamada{QStringLiteral("000123"), QStringLiteral("山田^太郎")};
    const Patient sato{QStringLiteral("000456"), QString()}; // the name empty after an ID edit
    // Keyed by instance UID, because the server's list need not follow the order of sending.
    QMap<QString, QByteArray> sentBytes;
    const struct {
        const Patient &patient;
        bool odd;
    } stills[] = {{yamada, false}, {yamada, true}, {yamada, true}, {sato, false}};
    int number = 0;
    for (const auto &s : stills) {
        // number is still the old value here and is raised on the next line. The widths run 64,
        // 80, 96, 112 while the instance numbers run 1 to 4, so one picture cannot pass for
        // another.
        const QByteArray jpeg = jpegOfLength(s.odd, 64 + 16 * number, 48);
        const dicom::CaptureIdentity id = still(s.patient, ++number);
        ASSERT_TRUE(outbox.addStill(id, jpeg).ok());
        sentBytes.insert(id.instanceUid, jpeg);
    }

    // The counts below hold only once the sending is over; the wait returns false if that takes
    // more than a minute.
    ASSERT_TRUE(outbox.waitUntilDrained(60s)) << orthanc.log().toStdString();

    EXPECT_EQ(count(QStringLiteral("/patients")), 2);
    EXPECT_EQ(count(QStringLiteral("/studies")), 2);
    EXPECT_EQ(count(QStringLiteral("/series")), 2);
    EXPECT_EQ(count(QStringLiteral("/instances")), 4);
    for (const QJsonValue patient : orthanc.json(QStringLiteral("/patients")).toArray()) {
        const QJsonObject p =
            orthanc.json(QStringLiteral("/patients/") + patient.toString()).toObject();
        const QJsonObject tags = p.value(QStringLiteral("MainDicomTags")).toObject();
        const QString id = tags.value(QStringLiteral("PatientID")).toString();
        // An unknown ID falls to sato and then fails the comparison of IDs below.
        const Patient &expected = id == yamada.id ? yamada : sato;
        EXPECT_EQ(id, expected.id);
        EXPECT_EQ(tags.value(QStringLiteral("PatientName")).toString(), expected.name);
    }
    for (const QJsonValue instance : orthanc.json(QStringLiteral("/instances")).toArray()) {
        const QString path = QStringLiteral("/instances/") + instance.toString();
        const QString uid = orthanc.json(path)
                                .toObject()
                                .value(QStringLiteral("MainDicomTags"))
                                .toObject()
                                .value(QStringLiteral("SOPInstanceUID"))
                                .toString();
        // An assertion, because value() would give an empty array for an unknown UID and the
        // comparison would then fail without saying why.
        ASSERT_TRUE(sentBytes.contains(uid)) << uid.toStdString();
        // The raw frame comes back with the pad byte it was sent with, so an odd JPEG is compared
        // with one zero added.
        QByteArray expected = sentBytes.value(uid);
        if (expected.size() % 2 != 0)
            expected.append('\0');
        EXPECT_TRUE(orthanc.get(path + QStringLiteral("/frames/0/raw")) == expected)
            << uid.toStdString();
    }
    EXPECT_EQ(filesIn(QStringLiteral("pending")), 0);
    EXPECT_EQ(filesIn(QStringLiteral("sent")), 4);
    EXPECT_EQ(outbox.state(), (dicom::OutboxState{true, 0, 0}));
}

// Stills taken while the PACS is down wait in the spool, are tried again, and arrive once
// each when it comes up; what waits when a run ends goes out at the next start.
TEST_F(DicomSend, WhatWaitsWhilePacsIsDownArrivesOnceWhenItIsUp)
{
    const Patient yamada{QStringLiteral("000123"), QStringLiteral("山田^太郎")};
    {
        // This outbox lives only for the block, as in a run of the station that ends, while its
        // files stay on disk. The server has not been started yet.
        dicom::DicomOutbox earlierRun(settings(), 20ms);
        ASSERT_TRUE(earlierRun.start().ok());
        for (int n = 1; n <= 2; ++n)
            ASSERT_TRUE(earlierRun.addStill(still(yamada, n), jpegOfLength(true)).ok());
        // With nothing listening the spool cannot drain, so the wait has to run out and return
        // false.
        EXPECT_FALSE(earlierRun.waitUntilDrained(200ms));
        EXPECT_FALSE(earlierRun.state().reached);
    }
    EXPECT_EQ(filesIn(QStringLiteral("pending")), 2);

    // Works on the same spool, so start() has to find stills 1 and 2 by itself; numbers 3 to 5 are
    // added to them.
    dicom::DicomOutbox outbox(settings(), 20ms);
    ASSERT_TRUE(outbox.start().ok());
    for (int n = 3; n <= 5; ++n)
        ASSERT_TRUE(outbox.addStill(still(yamada, n), jpegOfLength(false)).ok());
    // The server is still down during this wait, so the outbox has to recover from failed attempts
    // and not just from a late start.
    EXPECT_FALSE(outbox.waitUntilDrained(200ms));
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();

    ASSERT_TRUE(outbox.waitUntilDrained(60s)) << orthanc.log().toStdString();
    // Two stills from the earlier run and three from this one make five, all under the one series
    // UID that yamada holds.
    EXPECT_EQ(count(QStringLiteral("/instances")), 5);
    EXPECT_EQ(count(QStringLiteral("/series")), 1);
    EXPECT_EQ(filesIn(QStringLiteral("sent")), 5);
    EXPECT_TRUE(outbox.state().reached);
}

// A movie arrives in the patient's study beside the stills, in a series of its own, with
// every frame of the AVI as it is.
TEST_F(DicomSend, MovieArrivesWithEveryFrameInASeriesOfItsOwn)
{
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    dicom::DicomOutbox outbox(settings());
    ASSERT_TRUE(outbox.start().ok());
    // The AVI lies beside the spool folder, not in it.
    const QString avi = dicom_testing::mjpegAvi(spoolFolder.path(), 6);
    ASSERT_FALSE(avi.isEmpty());
    // These frames serve only as the expectation. The outbox is given the AVI's path and has to
    // read the frames itself.
    const auto frames = dicom::movieFrames(avi);
    ASSERT_TRUE(frames.ok());
    dicom::StudyGrouping grouping;
    const QDateTime clock(QDate(2027, 1, 4), QTime(9, 10));
    const QString id = QStringLiteral("000123");
    const QString name = QStringLiteral("山田^太郎");
    // One grouping hands out all three identities. The same ID and name keep them in one study,
    // and each movie gets a new series: one for the still and two for the movies make the three
    // expected below.
    ASSERT_TRUE(outbox.addStill(grouping.nextStill(id, name, clock), jpegOfLength(true)).ok());
    ASSERT_TRUE(outbox.addMovie(grouping.nextMovie(id, name, clock), avi).ok());
    ASSERT_TRUE(outbox.addMovie(grouping.nextMovie(id, name, clock), avi).ok());

    ASSERT_TRUE(outbox.waitUntilDrained(60s)) << orthanc.log().toStdString();

    EXPECT_EQ(count(QStringLiteral("/studies")), 1);
    EXPECT_EQ(count(QStringLiteral("/series")), 3);
    EXPECT_EQ(count(QStringLiteral("/instances")), 3);
    int movies = 0;
    for (const QJsonValue instance : orthanc.json(QStringLiteral("/instances")).toArray()) {
        const QString path = QStringLiteral("/instances/") + instance.toString();
        const QJsonArray arrived = orthanc.json(path + QStringLiteral("/frames")).toArray();
        // A still has one frame and these movies have six, so the frame count tells them apart.
        if (arrived.size() == 1)
            continue;
        ++movies;
        ASSERT_EQ(arrived.size(), 6);
        for (int i = 0; i < 6; ++i) {
            QByteArray expected = frames->at(i);
            if (expected.size() % 2 != 0)
                expected.append('\0');
            // Orthanc numbers frames from 0 in this path, as the list of frames does.
            EXPECT_TRUE(orthanc.get(path + QStringLiteral("/frames/%1/raw").arg(i)) == expected)
                << i;
        }
    }
    // Without this count, a movie that arrived with a single frame would be skipped above as a
    // still and go unnoticed.
    EXPECT_EQ(movies, 2);
}

// A movie handed over for spooling is in the spool once the outbox is gone, even when the run
// ends at once: its save was reported, and only the spool takes it to the PACS.
TEST_F(DicomSend, AQueuedMovieIsSpooledBeforeTheOutboxGoes)
{
    const QString avi = dicom_testing::mjpegAvi(spoolFolder.path(), 3);
    ASSERT_FALSE(avi.isEmpty());
    dicom::StudyGrouping grouping;
    const dicom::CaptureIdentity movie = grouping.nextMovie(
        QStringLiteral("000123"), QStringLiteral("山田^太郎"), QDateTime(QDate(2027, 1, 4), {}));
    {
        dicom::DicomOutbox outbox(settings()); // the PACS is not up
        ASSERT_TRUE(outbox.start().ok());
        // The block ends right after this call, so the outbox's destructor must not return before
        // the movie is written to the spool.
        outbox.queueMovie(movie, avi);
    }
    // A spooled file is named after its instance UID. Comparing the whole list also shows that
    // nothing else is waiting.
    EXPECT_EQ(QDir(spoolPart(QStringLiteral("pending"))).entryList({QStringLiteral("*.dcm")}),
              QStringList{movie.instanceUid + QStringLiteral(".dcm")});
}

// A station killed (SIGKILL) while it sends a burst's stills loses none and sends none twice:
// after the restart each still that was spooled is in the PACS once, under its own UID, and
// nothing waits or failed.
TEST_F(DicomSend, AKillWhileSendingABurstLosesNothing)
{
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    // The station runs as a process of its own, so that SIGKILL ends it without any destructor or
    // cleanup while the test and the server go on.
    QProcess station;
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(
        QStringLiteral(TAVRELO_OUTBOX_CHILD),
        {QString::number(orthanc.dicomPort()), spoolPart(QString()), QStringLiteral("150")});
    ASSERT_TRUE(station.waitForStarted());
    // Killed once some have gone and while many wait.
    for (int pass = 0; pass < 30000 && filesIn(QStringLiteral("sent")) < 10; ++pass)
        QThread::usleep(200);
    // The loop above looks every 200 microseconds, for at least 6 seconds in all if it never sees
    // ten sent files. If it runs out, the assertion on sentBeforeKill fails.
    station.kill();
    ASSERT_TRUE(station.waitForFinished());
    // A crash exit shows that the kill ended the station and that it had not finished by itself.
    ASSERT_EQ(station.exitStatus(), QProcess::CrashExit);
    const int sentBeforeKill = filesIn(QStringLiteral("sent"));
    ASSERT_GE(sentBeforeKill, 10);
    // Counted after the process is gone, so no file moves in between. With 12 sent and 80 pending,
    // for example, the restarted outbox has to end with 92 in sent.
    const int spooled = sentBeforeKill + filesIn(QStringLiteral("pending"));
    EXPECT_GT(filesIn(QStringLiteral("pending")), 0) << "the kill came after the sending";

    dicom::DicomOutbox restarted(settings());
    ASSERT_TRUE(restarted.start().ok());
    ASSERT_TRUE(restarted.waitUntilDrained(60s)) << orthanc.log().toStdString();

    // Sorted by name, to match the sort of the arrived list below.
    QStringList sent = QDir(spoolPart(QStringLiteral("sent")))
                           .entryList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name);
    EXPECT_EQ(sent.size(), spooled);
    EXPECT_EQ(filesIn(QStringLiteral("failed")), 0);
    QStringList arrived;
    // With expand the server returns the full entries and not just their identifiers, so one
    // request gives every UID.
    for (const QJsonValue instance : orthanc.json(QStringLiteral("/instances?expand")).toArray())
        arrived << instance.toObject()
                           .value(QStringLiteral("MainDicomTags"))
                           .toObject()
                           .value(QStringLiteral("SOPInstanceUID"))
                           .toString() +
                       QStringLiteral(".dcm");
    arrived.sort();
    // Equal sorted lists rule out a lost still, an extra one and one under another UID at the same
    // time.
    EXPECT_EQ(arrived, sent);
}

// A PACS that closed the kept association (an idle time-out, a restart) does not hold the next
// object back for a pause: it goes at once on a new association.
TEST_F(DicomSend, AClosedKeptAssociationIsOpenedAgainAtOnce)
{
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    const Patient yamada{QStringLiteral("000123"), QStringLiteral("山田^太郎")};
    QStringList files;
    for (int n = 1; n <= 2; ++n) {
        files << spoolFolder.file(QStringLiteral("%1.dcm").arg(n));
        // The objects are written straight to files, as the sender takes a path and needs no
        // spool.
        ASSERT_TRUE(
            dicom::writeStillObject(settings(), still(yamada, n), jpegOfLength(true), files.back())
                .ok());
    }
    dicom::StoreSender sender(settings());
    // The first send opens the association, which the sender then keeps for the next object.
    ASSERT_EQ(sender.send(files[0]).kind, dicom::SendOutcome::Kind::Stored);
    // The sender is not told of the restart; it can notice only when it next uses the association.
    orthanc.kill();
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();

    // A single call with no loop around it, so the sender has to open the new association within
    // this send.
    const dicom::SendOutcome second = sender.send(files[1]);

    EXPECT_EQ(second.kind, dicom::SendOutcome::Kind::Stored) << second.reason.toStdString();
    // Two instances also show that the server kept the first one over its restart.
    EXPECT_EQ(count(QStringLiteral("/instances")), 2);
}

struct StatusCase {
    unsigned status;
    dicom::SendOutcome::Kind kind;
};

class StoreStatus : public ::testing::TestWithParam<StatusCase> {};

// A response's status decides: stored, refused for good, or tried again.
TEST_P(StoreStatus, DecidesTheObjectsFate)
{
    // Called on the class itself, so no association is needed to check the mapping.
    EXPECT_EQ(dicom::StoreSender::kindOfStatus(GetParam().status), GetParam().kind);
}

using Kind = dicom::SendOutcome::Kind;
// The cases take both ends of a range where one outcome covers it: a700 and a7ff are tried again,
// c000 and cfff are refused. Codes that begin with b are warnings in DICOM, given for an object
// that was stored, so they count as stored.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StoreStatus,
    ::testing::Values(StatusCase{0x0000, Kind::Stored}, StatusCase{0xb000, Kind::Stored},
                      StatusCase{0xb007, Kind::Stored}, StatusCase{0xb006, Kind::Stored},
                      StatusCase{0xa700, Kind::Retry}, StatusCase{0xa7ff, Kind::Retry},
                      StatusCase{0xa900, Kind::Refused}, StatusCase{0xc000, Kind::Refused},
                      StatusCase{0xcfff, Kind::Refused}, StatusCase{0x0122, Kind::Refused},
                      StatusCase{0x0124, Kind::Refused}, StatusCase{0x0110, Kind::Retry},
                      StatusCase{0xfe00, Kind::Retry}));

} // namespace
