#include "support/TestScp.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scp.h>

#include <QDir>
#include <QHash>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const char *const kStationClasses[] = {
    UID_VLPhotographicImageStorage,
    UID_VLEndoscopicImageStorage,
    UID_VideoPhotographicImageStorage,
    UID_VideoEndoscopicImageStorage,
};

int localPort(int fd);

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    const int port = bound ? localPort(fd) : 0;
    if (fd >= 0)
        ::close(fd);
    return port;
}

int localPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
    return -1;
}

// The sockets of this process on the peer's side of its connections: DcmSCP keeps its
// association to itself, and this is how the peer closes one without a DICOM word.
QList<int> acceptedSockets(int port, bool listening = false)
{
    QList<int> sockets;
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files)) {
        const int fd = entry.toInt();
        if (localPort(fd) != port)
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const bool connected = ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0;
        if (connected || listening)
            sockets << fd;
    }
    return sockets;
}

} // namespace

struct TestScp::Private {
    int port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::deque<Store> stores;
    QHash<QString, std::deque<Store>> storesOf;
    std::deque<Association> associations;
    QStringList requests;
    QStringList stored;
    int associationRequests = 0;

    class Peer : public DcmSCP {
    public:
        explicit Peer(Private &owner) : m_owner(owner) {}

    protected:
        OFCondition handleIncomingCommand(T_DIMSE_Message *message,
                                          const DcmPresentationContextInfo &context) override
        {
            if (message->CommandField != DIMSE_C_STORE_RQ)
                return DcmSCP::handleIncomingCommand(message, context);
            T_DIMSE_C_StoreRQ &request = message->msg.CStoreRQ;
            DcmDataset *dataset = nullptr;
            const OFCondition received =
                receiveSTORERequest(request, context.presentationContextID, dataset);
            delete dataset;
            if (received.bad())
                return received;
            const Store store = m_owner.nextStore(request.AffectedSOPInstanceUID);
            switch (store.answer) {
            case Answer::Status:
                return sendSTOREResponse(context.presentationContextID, request,
                                         Uint16(store.status));
            case Answer::Silence:
                m_owner.waitForPeerOrStop();
                return EC_Normal;
            case Answer::Abort:
                abortAssociation();
                return DIMSE_ILLEGALASSOCIATION;
            case Answer::CloseConnection:
                for (const int fd : acceptedSockets(m_owner.port))
                    ::shutdown(fd, SHUT_RDWR);
                return DIMSE_ILLEGALASSOCIATION;
            }
            return EC_Normal;
        }

        void notifyAssociationRequest(const T_ASC_Parameters &, DcmSCPActionType &action) override
        {
            m_reject = m_owner.nextAssociation();
            if (m_reject != Association::Accept)
                action = DCMSCP_ACTION_REFUSE_ASSOCIATION;
        }

        void refuseAssociation(const DcmRefuseReasonType reason) override
        {
            if (m_reject == Association::RejectPermanent)
                DcmSCP::refuseAssociation(DCMSCP_CALLED_AE_TITLE_NOT_RECOGNIZED);
            else if (m_reject == Association::RejectTransient)
                DcmSCP::refuseAssociation(DCMSCP_TOO_MANY_ASSOCIATIONS);
            else
                DcmSCP::refuseAssociation(reason);
        }

        OFBool stopAfterConnectionTimeout() override
        {
            std::lock_guard lock(m_owner.mutex);
            return m_owner.stopping;
        }

    private:
        Private &m_owner;
        Association m_reject = Association::Accept;
    };
    Peer peer{*this};

    Store nextStore(const char *instanceUid)
    {
        std::lock_guard lock(mutex);
        const QString uid = QString::fromLatin1(instanceUid);
        std::deque<Store> &own = storesOf[uid];
        std::deque<Store> &turn = own.empty() ? stores : own;
        Store store;
        if (!turn.empty()) {
            store = turn.front();
            turn.pop_front();
        }
        requests << uid;
        if (store.answer == Answer::Status &&
            (store.status == 0x0000 || (store.status & 0xf000) == 0xb000))
            stored << uid;
        return store;
    }

    Association nextAssociation()
    {
        std::lock_guard lock(mutex);
        ++associationRequests;
        if (associations.empty())
            return Association::Accept;
        const Association next = associations.front();
        associations.pop_front();
        return next;
    }

    // Until the station gives up on the answer (its abort or its closing comes in) or the
    // test ends.
    void waitForPeerOrStop()
    {
        const QList<int> sockets = acceptedSockets(port);
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (stopped.wait_for(lock, std::chrono::milliseconds(20),
                                     [this] { return stopping; }))
                    return;
            }
            for (const int fd : sockets) {
                pollfd one{fd, POLLIN | POLLRDHUP, 0};
                if (::poll(&one, 1, 0) != 0)
                    return;
            }
        }
    }
};

TestScp::TestScp(const QStringList &acceptedClasses) : d(std::make_unique<Private>())
{
    DcmSCPConfig &config = d->peer.getConfig();
    config.setAETitle("TESTPACS");
    config.setRespondWithCalledAETitle(OFTrue);
    config.setConnectionBlockingMode(DUL_NOBLOCK);
    config.setConnectionTimeout(1);
    config.setACSETimeout(5);
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_JPEGProcess1TransferSyntax);
    if (acceptedClasses.isEmpty()) {
        for (const char *uid : kStationClasses)
            config.addPresentationContext(uid, syntaxes);
    }
    for (const QString &uid : acceptedClasses)
        config.addPresentationContext(uid.toLatin1().constData(), syntaxes);
}

TestScp::~TestScp()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->stopped.notify_all();
    if (!d->thread.joinable())
        return;
    // An association the station keeps open would hold the peer inside it, and the listening
    // socket in a wait for the next one.
    for (const int fd : acceptedSockets(d->port, true))
        ::shutdown(fd, SHUT_RDWR);
    d->thread.join();
}

bool TestScp::start()
{
    for (int attempt = 0; attempt < 5 && !d->thread.joinable(); ++attempt) {
        d->port = freePort();
        d->peer.getConfig().setPort(Uint16(d->port));
        if (d->port != 0 && d->peer.openListenPort().good())
            d->thread = std::thread([this] { d->peer.acceptAssociations(); });
    }
    return d->thread.joinable();
}

int TestScp::port() const
{
    return d->port;
}

void TestScp::answerStores(const QList<Store> &answers)
{
    std::lock_guard lock(d->mutex);
    d->stores.assign(answers.begin(), answers.end());
}

void TestScp::answerAssociations(const QList<Association> &answers)
{
    std::lock_guard lock(d->mutex);
    d->associations.assign(answers.begin(), answers.end());
}

void TestScp::answerStoresOf(const QString &instanceUid, const QList<Store> &answers)
{
    std::lock_guard lock(d->mutex);
    d->storesOf[instanceUid].assign(answers.begin(), answers.end());
}

QStringList TestScp::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

QStringList TestScp::stored() const
{
    std::lock_guard lock(d->mutex);
    return d->stored;
}

int TestScp::associationRequests() const
{
    std::lock_guard lock(d->mutex);
    return d->associationRequests;
}
