#include "dicom/StoreSender.h"

#include "dicom/TlsLayer.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scu.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdlib>

namespace dicom {

namespace {

// The storage classes the station sends, each only as JPEG Baseline, the form of its files.
const char *const kClasses[] = {
    UID_VLPhotographicImageStorage,
    UID_VLEndoscopicImageStorage,
    UID_VideoPhotographicImageStorage,
    UID_VideoEndoscopicImageStorage,
};

// DCMTK's client, with the call that puts its associations on a TLS layer at hand.
class Scu : public DcmSCU {
public:
    using DcmSCU::useSecureConnection;
};

QString textOf(const OFCondition &condition)
{
    return QString::fromLocal8Bit(condition.text());
}

// A failure status as the user reads it, with the code for the PACS's administrator.
QString reasonOfStatus(unsigned status)
{
    QString meaning = QStringLiteral("PACS が失敗を返しました");
    if ((status & 0xff00) == 0xa700)
        meaning = QStringLiteral("PACS の空き容量などが足りません");
    else if ((status & 0xff00) == 0xa900)
        meaning = QStringLiteral("PACS が画像の内容を種類に合わないとしました");
    else if ((status & 0xf000) == 0xc000)
        meaning = QStringLiteral("PACS が画像を読み取れませんでした");
    else if (status == 0x0122)
        meaning = QStringLiteral("PACS がこの種類の画像に対応していません");
    else if (status == 0x0124)
        meaning = QStringLiteral("PACS が送信を許可していません");
    else if (status == 0x0117)
        meaning = QStringLiteral("PACS が画像の識別子を不正としました");
    else if (status == 0x0110)
        meaning = QStringLiteral("PACS での処理に失敗しました");
    return meaning + QStringLiteral(" (PACS の応答 0x%1)").arg(status, 4, 16, QLatin1Char('0'));
}

} // namespace

struct StoreSender::Private {
    DicomSettings settings;
    SendLimits limits;
    std::unique_ptr<Scu> scu;
    // Made at the first association and kept for the later ones; it outlives each.
    std::unique_ptr<TlsLayer> tls;

    // Puts the association on TLS when the section asks for it.
    OFCondition secure()
    {
        if (!settings.tls)
            return EC_Normal;
        if (!tls)
            tls = std::make_unique<TlsLayer>(settings);
        if (!tls->transportLayer()) {
            // A file that went wrong since the start-up: loaded again at the next try.
            const QString problem =
                tls->problem().key + QStringLiteral(": ") + tls->problem().reason;
            tls.reset();
            return makeOFCondition(OFM_dcmtls, 1, OF_error, problem.toUtf8().constData());
        }
        return scu->useSecureConnection(tls->transportLayer());
    }

    OFCondition open()
    {
        scu = std::make_unique<Scu>();
        scu->setAETitle(settings.callingAE.toLatin1().constData());
        scu->setPeerHostName(settings.host.toUtf8().constData());
        scu->setPeerPort(Uint16(settings.port));
        scu->setPeerAETitle(settings.calledAE.toLatin1().constData());
        scu->setConnectionTimeout(Sint32(limits.connectSeconds));
        scu->setACSETimeout(Uint32(limits.associationSeconds));
        scu->setDIMSETimeout(Uint32(limits.messageSeconds));
        scu->setDIMSEBlockingMode(DIMSE_NONBLOCKING);
        OFList<OFString> syntaxes;
        syntaxes.push_back(UID_JPEGProcess1TransferSyntax);
        for (const char *uid : kClasses)
            scu->addPresentationContext(uid, syntaxes);
        OFCondition status = scu->initNetwork();
        if (status.good())
            status = secure();
        if (status.good())
            status = scu->negotiateAssociation();
        if (status.bad())
            scu.reset();
        return status;
    }
};

StoreSender::StoreSender(const DicomSettings &settings, const SendLimits &limits)
    : d(std::make_unique<Private>())
{
    d->settings = settings;
    d->limits = limits;
}

void prepareProcessForSending()
{
    // DCMTK leaves Nagle's algorithm on unless this is set, and each small message of a
    // C-STORE then waits for the peer's delayed acknowledgement: tens of milliseconds a still.
    // It is read at each association, and the environment is changed safely only while no
    // other thread reads it.
    ::setenv("TCP_NODELAY", "1", 1);
    // DCMTK tells every association and message on the standard error; the spool and the
    // caption tell what matters.
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
}

StoreSender::~StoreSender()
{
    close();
}

bool StoreSender::connected() const
{
    return d->scu && d->scu->isConnected();
}

void StoreSender::close()
{
    if (connected())
        d->scu->releaseAssociation();
    d->scu.reset();
}

SendOutcome::Kind StoreSender::kindOfStatus(unsigned status)
{
    using Kind = SendOutcome::Kind;
    if (status == 0x0000 || status == 0x0001 || (status & 0xf000) == 0xb000)
        return Kind::Stored;
    // Out of resources may pass; anything the station does not know is tried again rather
    // than given up on.
    if ((status & 0xff00) == 0xa700)
        return Kind::Retry;
    // The data set does not match the class, cannot be understood, or the class or instance
    // is refused: the same object is refused the same way again.
    if ((status & 0xff00) == 0xa900 || (status & 0xf000) == 0xc000 || status == 0x0122 ||
        status == 0x0124 || status == 0x0117 || status == 0x0211 || status == 0x0212)
        return Kind::Refused;
    return Kind::Retry;
}

SendOutcome StoreSender::send(const QString &path)
{
    using Kind = SendOutcome::Kind;
    DcmFileFormat file;
    const OFCondition loaded = file.loadFile(OFFilename(path.toUtf8().constData()));
    if (loaded.bad())
        return {Kind::Refused, textOf(loaded)};
    return send(*file.getDataset());
}

SendOutcome StoreSender::send(DcmDataset &dataset)
{
    using Kind = SendOutcome::Kind;
    OFString classUid;
    dataset.findAndGetOFString(DCM_SOPClassUID, classUid);

    // A kept association may have been closed by the PACS while the station was idle (many
    // close one after some seconds without a message): a send that fails on one is made once
    // more on a new association before it counts as a failure.
    const bool kept = connected();
    Uint16 status = 0;
    for (int attempt = kept ? 0 : 1; attempt < 2; ++attempt) {
        if (!connected()) {
            const OFCondition opened = d->open();
            if (opened.bad())
                return {Kind::Retry, textOf(opened)};
        }
        const T_ASC_PresentationContextID context =
            d->scu->findPresentationContextID(classUid, UID_JPEGProcess1TransferSyntax);
        if (context == 0) {
            // The PACS did not accept this class in JPEG Baseline: it will not on a re-send
            // either.
            return {Kind::Refused, QStringLiteral("PACS がこの種類の画像を受け付けません (%1)")
                                       .arg(QString::fromLatin1(classUid.c_str()))};
        }
        const OFCondition sent = d->scu->sendSTORERequest(context, OFFilename(), &dataset, status);
        if (sent.good())
            break;
        // Aborted, timed out, or the connection went: a new association for the next try.
        d->scu->abortAssociation();
        d->scu.reset();
        if (attempt == 1)
            return {Kind::Retry, textOf(sent)};
    }
    const Kind kind = kindOfStatus(status);
    if (kind == Kind::Stored)
        return {kind, {}};
    return {kind, reasonOfStatus(status)};
}

} // namespace dicom
