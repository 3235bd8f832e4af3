// Sending over TLS to a loopback Orthanc with certificates the test makes: what arrives, and
// what the station refuses to send to.
#include "dicom/DicomOutbox.h"
#include "dicom/DicomTesting.h"
#include "dicom/LoopbackOrthanc.h"
#include "dicom/StoreSender.h"
#include "dicom/TestCertificates.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Kind = dicom::SendOutcome::Kind;

struct TlsCase {
    const char *name;
    const char *host;
    bool otherAuthority;      // the station trusts an authority that did not issue the PACS's
    bool pacsForAnotherHost;  // the PACS shows a certificate for another host name
    bool stationCertificate;  // the station gives its certificate and key
    bool certificateRequired; // the PACS refuses a station without one
    Kind expected;
};

class TlsSend : public ::testing::TestWithParam<TlsCase> {
protected:
    void SetUp() override { dicom::prepareProcessForSending(); }
};

// The still arrives only when the PACS's certificate comes from the trusted authority and
// names the host the station connects to, and the station shows its own where the PACS asks
// for one; otherwise nothing is sent and the object is worth another try once the
// certificates are put right.
TEST_P(TlsSend, ReachesOnlyAPacsItCanTrust)
{
    const TlsCase &c = GetParam();
    const TestCertificates &files = TestCertificates::get();
    ASSERT_FALSE(files.authority.isEmpty()) << files.error.toStdString();
    LoopbackOrthanc orthanc;
    orthanc.useTls(c.pacsForAnotherHost ? files.otherHost : files.server,
                   c.pacsForAnotherHost ? files.otherHostKey : files.serverKey, files.authority,
                   c.certificateRequired);
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    const TempFolder folder;
    auto settings =
        dicom_testing::loopbackSettings(orthanc.dicomPort(), folder.file(QStringLiteral("spool")));
    settings.host = QString::fromLatin1(c.host);
    settings.tls = true;
    settings.trustedCertificate = c.otherAuthority ? files.otherAuthority : files.authority;
    if (c.stationCertificate) {
        settings.certificate = files.client;
        settings.privateKey = files.clientKey;
    }
    const QString path = folder.file(QStringLiteral("still.dcm"));
    ASSERT_TRUE(dicom::writeStillObject(settings, dicom_testing::sampleIdentity(),
                                        dicom_testing::jpegOfLength(false), path)
                    .ok());

    dicom::StoreSender sender(settings);
    const dicom::SendOutcome outcome = sender.send(path);

    EXPECT_EQ(outcome.kind, c.expected) << outcome.reason.toStdString() << "\n"
                                        << orthanc.log().toStdString();
    EXPECT_EQ(sender.connected(), c.expected == Kind::Stored);
    EXPECT_EQ(orthanc.json(QStringLiteral("/instances")).toArray().size(),
              c.expected == Kind::Stored ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsSend,
    ::testing::Values(
        TlsCase{"station_certificate_shown", "127.0.0.1", false, false, true, true, Kind::Stored},
        TlsCase{"by_host_name", "localhost", false, false, false, false, Kind::Stored},
        TlsCase{"untrusted_authority", "127.0.0.1", true, false, true, false, Kind::Retry},
        TlsCase{"certificate_for_another_host", "127.0.0.1", false, true, true, false, Kind::Retry},
        TlsCase{"no_station_certificate", "127.0.0.1", false, false, false, true, Kind::Retry}),
    [](const auto &info) { return std::string(info.param.name); });

// A PACS whose certificate the station cannot trust is never reached: the still waits in the
// spool, and the caption's state says not reached, one waiting, none failed.
TEST(TlsOutbox, AnUntrustedPacsLeavesTheStillPending)
{
    dicom::prepareProcessForSending();
    const TestCertificates &files = TestCertificates::get();
    ASSERT_FALSE(files.authority.isEmpty()) << files.error.toStdString();
    LoopbackOrthanc orthanc;
    orthanc.useTls(files.server, files.serverKey, files.authority, false);
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    const TempFolder folder;
    const QString spool = folder.file(QStringLiteral("spool"));
    auto settings = dicom_testing::loopbackSettings(orthanc.dicomPort(), spool);
    settings.tls = true;
    settings.trustedCertificate = files.otherAuthority;

    dicom::DicomOutbox outbox(settings, 20ms);
    ASSERT_TRUE(outbox.start().ok());
    ASSERT_TRUE(
        outbox.addStill(dicom_testing::sampleIdentity(), dicom_testing::jpegOfLength(true)).ok());

    EXPECT_FALSE(outbox.waitUntilDrained(1500ms));
    EXPECT_EQ(outbox.state(), (dicom::OutboxState{false, 1, 0}));
    EXPECT_EQ(QDir(spool + QStringLiteral("/pending"))
                  .entryList({QStringLiteral("*.dcm")}, QDir::Files)
                  .size(),
              1);
    EXPECT_EQ(orthanc.json(QStringLiteral("/instances")).toArray().size(), 0);
}

// A trusted certificate that cannot be loaded when the sending needs it (removed after the
// start-up) holds the sending, and is loaded again at the next try once it is back.
TEST(TlsSender, LoadsItsFilesAgainAfterAFailedTry)
{
    dicom::prepareProcessForSending();
    const TestCertificates &files = TestCertificates::get();
    ASSERT_FALSE(files.authority.isEmpty()) << files.error.toStdString();
    LoopbackOrthanc orthanc;
    orthanc.useTls(files.server, files.serverKey, files.authority, false);
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    const TempFolder folder;
    auto settings =
        dicom_testing::loopbackSettings(orthanc.dicomPort(), folder.file(QStringLiteral("spool")));
    settings.tls = true;
    settings.trustedCertificate = folder.file(QStringLiteral("authority.pem"));
    const QString path = folder.file(QStringLiteral("still.dcm"));
    ASSERT_TRUE(dicom::writeStillObject(settings, dicom_testing::sampleIdentity(),
                                        dicom_testing::jpegOfLength(false), path)
                    .ok());
    dicom::StoreSender sender(settings);

    const dicom::SendOutcome before = sender.send(path);
    ASSERT_TRUE(QFile::copy(files.authority, settings.trustedCertificate));
    const dicom::SendOutcome after = sender.send(path);

    EXPECT_EQ(before.kind, Kind::Retry);
    EXPECT_TRUE(before.reason.contains(QStringLiteral("TrustedCertificate")))
        << before.reason.toStdString();
    EXPECT_EQ(after.kind, Kind::Stored) << after.reason.toStdString();
    EXPECT_EQ(orthanc.json(QStringLiteral("/instances")).toArray().size(), 1);
}

} // namespace
