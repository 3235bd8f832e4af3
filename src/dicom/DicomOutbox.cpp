#include "dicom/DicomOutbox.h"

#include "dicom/DicomSpool.h"
#include "dicom/MovieFrames.h"
#include "dicom/StoreSender.h"
#include "engine/AviFile.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QFile>
#include <QMetaObject>
#include <QRandomGenerator>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace dicom {

namespace {

constexpr std::chrono::milliseconds kLongestPause = std::chrono::minutes(5);
// Stills kept in memory as they were built, so that the worker sends them without reading and
// parsing their files again: a burst's worth while the PACS keeps up, a few megabytes at most
// while it is away (the rest are read from the spool).
constexpr std::size_t kBuiltKept = 64;

using Clock = std::chrono::steady_clock;

// A little jitter, so that stations that lost the same PACS do not all come back in one
// instant.
std::chrono::milliseconds withJitter(std::chrono::milliseconds pause)
{
    return pause + std::chrono::milliseconds(
                       QRandomGenerator::global()->bounded(qint64(pause.count() / 5 + 1)));
}

// An object the PACS answered with a failure for now, waiting its own pause.
struct HeldBack {
    std::chrono::milliseconds pause; // the one it waits now; doubled at its next failure
    Clock::time_point until;
};

// What the user is shown of a failed object: the pixel data, a movie's whole, is not read.
FailedObject describeFailed(const QString &path, const QString &reason)
{
    FailedObject failed;
    failed.reason = reason;
    DcmFileFormat file;
    if (file.loadFileUntilTag(OFFilename(path.toUtf8().constData()), EXS_Unknown, EGL_noChange,
                              DCM_MaxReadLength, ERM_autoDetect, DCM_PixelData)
            .bad())
        return failed;
    DcmDataset &data = *file.getDataset();
    OFString id, date, time;
    data.findAndGetOFString(DCM_PatientID, id);
    data.findAndGetOFString(DCM_ContentDate, date);
    data.findAndGetOFString(DCM_ContentTime, time);
    failed.patientId = QString::fromLatin1(id.c_str());
    failed.captured = QDateTime::fromString(QString::fromLatin1((date + time).c_str()).left(14),
                                            QStringLiteral("yyyyMMddHHmmss"));
    failed.movie = data.tagExists(DCM_NumberOfFrames);
    return failed;
}

} // namespace

// What the outbox and its worker share. The worker holds it too, so that an outbox gone at the
// exit leaves nothing under a worker that is still inside a send.
struct DicomOutbox::Shared {
    Shared(const DicomSettings &s, std::chrono::milliseconds pause)
        : settings(s), spool(s.spool), firstPause(pause)
    {
    }

    const DicomSettings settings;
    const DicomSpool spool;
    const std::chrono::milliseconds firstPause;
    SendLimits limits; // set before the worker starts

    mutable std::mutex mutex;
    mutable std::condition_variable wake;
    // The movies' spooler's own: the worker's and the drain's wake-ups, several a still, would
    // each wake it for nothing.
    std::condition_variable movieWake;
    bool stopping = false;
    bool added = false;
    struct QueuedMovie {
        CaptureIdentity identity;
        QString aviPath;
    };
    std::deque<QueuedMovie> movies; // handed over, not yet spooled
    bool moviesEnd = false;         // the outbox is going: spool what is queued and end
    bool sending = false;
    // Spooled stills as they were built, by name; only their files count, these spare the
    // reading of them.
    std::map<QString, std::shared_ptr<DcmFileFormat>> built;
    OutboxState state;
    bool told = false; // a stateChanged is on its way to the outbox's thread
    QList<FailedObject> failures;
    DicomOutbox *owner = nullptr; // none once the outbox is gone

    /// Ends a send's `sending` once everything it led to has been recorded.
    class SendingEnds {
    public:
        explicit SendingEnds(Shared &shared) : m_shared(shared) {}
        ~SendingEnds()
        {
            std::lock_guard lock(m_shared.mutex);
            m_shared.sending = false;
            m_shared.wake.notify_all();
        }
        SendingEnds(const SendingEnds &) = delete;
        SendingEnds &operator=(const SendingEnds &) = delete;

    private:
        Shared &m_shared;
    };

    void publish(const OutboxState &next)
    {
        std::lock_guard lock(mutex);
        wake.notify_all();
        if (state == next)
            return;
        state = next;
        // Posted under the lock, while the outbox is known to be there; Qt drops the call if
        // the outbox goes before it is delivered. One at a time: the changes of a still come
        // together, and the window reads the state as it is when the call is delivered.
        if (owner && !told) {
            told = true;
            QMetaObject::invokeMethod(
                owner,
                [target = owner, self = this] {
                    {
                        std::lock_guard lock(self->mutex);
                        self->told = false;
                    }
                    emit target->stateChanged();
                },
                Qt::QueuedConnection);
        }
    }

    void run()
    {
        spool.pruneSent(settings.keepSentDays, QDateTime::currentDateTime());
        StoreSender sender(settings, limits);
        std::chrono::milliseconds pause = firstPause;
        OutboxState now;
        QList<FailedObject> earlier;
        for (const QString &name : spool.failed()) {
            earlier << describeFailed(spool.failedPath(name), spool.failedReason(name));
            earlier.back().earlierRun = true;
        }
        {
            std::lock_guard lock(mutex);
            failures = earlier;
        }
        now.failed = int(earlier.size());
        // Memory only: at the next start every object is tried again, the oldest first.
        std::map<QString, HeldBack> heldBack;
        for (;;) {
            const QStringList waiting = spool.pending();
            // What left pending/ otherwise (another user's station on the same spool sent it)
            // is forgotten.
            for (auto held = heldBack.begin(); held != heldBack.end();)
                held = waiting.contains(held->first) ? std::next(held) : heldBack.erase(held);
            {
                // A still spooled since the listing comes again at the next pass, read from
                // its file.
                std::lock_guard lock(mutex);
                for (auto kept = built.begin(); kept != built.end();)
                    kept = waiting.contains(kept->first) ? std::next(kept) : built.erase(kept);
            }
            now.waiting = int(waiting.size());
            now.going = true;
            publish(now);
            bool tryLater = false;
            for (const QString &name : waiting) {
                const auto held = heldBack.find(name);
                if (held != heldBack.end() && held->second.until > Clock::now())
                    continue;
                // Taken once: an object tried again is read from its file.
                std::shared_ptr<DcmFileFormat> object;
                {
                    std::lock_guard lock(mutex);
                    if (stopping)
                        return;
                    sending = true;
                    if (const auto kept = built.find(name); kept != built.end()) {
                        object = std::move(kept->second);
                        built.erase(kept);
                    }
                }
                // Until the object's outcome is in the spool and in the state, nothing counts as
                // drained: a waiter would see pending/ empty with the state a step behind.
                const SendingEnds sendingEnds(*this);
                const SendOutcome outcome = object ? sender.send(*object->getDataset())
                                                   : sender.send(spool.pendingPath(name));
                object.reset();
                {
                    std::lock_guard lock(mutex);
                    if (stopping)
                        return;
                }
                if (outcome.kind == SendOutcome::Kind::Retry) {
                    // The association stays open only when the PACS answered this object with
                    // a failure for now (out of resources, a processing failure): it takes
                    // others meanwhile, and only this one waits. Not reached, no answer or an
                    // abort: the next objects would only wait as long, and all pause.
                    now.reached = sender.connected();
                    if (!now.reached) {
                        tryLater = true;
                        break;
                    }
                    pause = firstPause;
                    const std::chrono::milliseconds itsPause =
                        held == heldBack.end() ? firstPause
                                               : std::min(held->second.pause * 2, kLongestPause);
                    heldBack[name] = {itsPause, Clock::now() + withJitter(itsPause)};
                    publish(now);
                    continue;
                }
                heldBack.erase(name);
                now.reached = true;
                pause = firstPause;
                const Result<void> moved = outcome.kind == SendOutcome::Kind::Stored
                                               ? spool.markSent(name)
                                               : spool.markFailed(name, outcome.reason);
                if (!moved) {
                    // The spool cannot be written: the object stays and goes again later,
                    // which the PACS takes as the same object.
                    tryLater = true;
                    break;
                }
                if (outcome.kind == SendOutcome::Kind::Refused) {
                    const FailedObject failed =
                        describeFailed(spool.failedPath(name), outcome.reason);
                    std::lock_guard lock(mutex);
                    failures << failed;
                    now.failed = int(failures.size());
                }
                --now.waiting;
                publish(now);
            }
            // Counted without listing again: what came meanwhile is listed by the next pass,
            // which its adding asks for.
            now.going = false;
            publish(now);

            std::unique_lock lock(mutex);
            if (tryLater) {
                wake.wait_for(lock, withJitter(pause), [this] { return stopping; });
                pause = std::min(pause * 2, kLongestPause);
            } else if (!heldBack.empty()) {
                Clock::time_point first = heldBack.begin()->second.until;
                for (const auto &[name, held] : heldBack)
                    first = std::min(first, held.until);
                wake.wait_until(lock, first, [this] { return stopping || added; });
            } else {
                wake.wait(lock, [this] { return stopping || added; });
            }
            added = false;
            if (stopping)
                return;
        }
    }

    Result<void> spoolObject(const QString &instanceUid,
                             const std::function<Result<void>(const QString &path)> &write,
                             std::shared_ptr<DcmFileFormat> object = {})
    {
        const QString name = instanceUid + QStringLiteral(".dcm");
        const QString temporary = spool.temporaryPath(name);
        Result<void> written = write(temporary);
        if (written)
            written = spool.commit(temporary, name);
        if (!written) {
            QFile::remove(temporary);
            return written;
        }
        {
            std::lock_guard lock(mutex);
            added = true;
            if (object && built.size() < kBuiltKept)
                built.emplace(name, std::move(object));
        }
        wake.notify_all();
        return {};
    }

    Result<void> spoolMovie(const CaptureIdentity &identity, const QString &aviPath)
    {
        const Result<QList<QByteArray>> frames = movieFrames(aviPath);
        if (!frames)
            return frames.failure();
        const AviInfo avi = readAviFile(aviPath, false);
        if (!avi.ok())
            return Failure<>{FailureKind::Failed, 0, avi.error};
        return spoolObject(identity.instanceUid, [&](const QString &path) {
            return writeMovieObject(settings, identity, *frames, avi.microSecPerFrame, path);
        });
    }

    // The movies' spooling: a movie's AVI is read whole and written again, which the movie's
    // save must not wait for. Apart from the sending, so that a PACS that holds the worker
    // does not hold a movie out of the spool.
    void spoolMovies()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            movieWake.wait(lock, [this] { return moviesEnd || !movies.empty(); });
            if (movies.empty())
                return;
            const QueuedMovie movie = movies.front();
            movies.pop_front();
            lock.unlock();
            const Result<void> spooled = spoolMovie(movie.identity, movie.aviPath);
            lock.lock();
            if (!spooled && owner)
                QMetaObject::invokeMethod(
                    owner,
                    [target = owner, path = movie.aviPath, reason = spooled.failure().reason] {
                        emit target->movieNotSpooled(path, reason);
                    },
                    Qt::QueuedConnection);
        }
    }
};

DicomOutbox::DicomOutbox(const DicomSettings &settings, std::chrono::milliseconds firstPause,
                         QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>(settings, firstPause))
{
    m_shared->owner = this;
}

DicomOutbox::~DicomOutbox()
{
    // The movies handed over are spooled first: their saves were told, and a movie left out of
    // the spool would never reach the PACS. It is work on the local disk, never on the network.
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->moviesEnd = true;
        m_shared->owner = nullptr;
    }
    m_shared->movieWake.notify_all();
    if (m_movieSpooler.joinable())
        m_movieSpooler.join();
    bool sending = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        sending = m_shared->sending;
    }
    m_shared->wake.notify_all();
    if (!m_worker.joinable())
        return;
    // A worker between sends stops at once; one inside a send is left to end by itself,
    // holding what it shares, and the object it sends stays pending for the next start.
    if (sending)
        m_worker.detach();
    else
        m_worker.join();
}

void DicomOutbox::setSendLimits(const SendLimits &limits)
{
    m_shared->limits = limits;
}

Result<void> DicomOutbox::start()
{
    const Result<void> opened = m_shared->spool.open();
    if (!opened)
        return opened;
    m_worker = std::thread([shared = m_shared] { shared->run(); });
    m_movieSpooler = std::thread([shared = m_shared] { shared->spoolMovies(); });
    return {};
}

Result<void> DicomOutbox::addStill(const CaptureIdentity &identity, const QByteArray &jpeg)
{
    const Result<std::shared_ptr<DcmFileFormat>> object =
        stillObject(m_shared->settings, identity, jpeg);
    if (!object)
        return object.failure();
    return m_shared->spoolObject(
        identity.instanceUid, [&](const QString &path) { return writeObject(**object, path); },
        *object);
}

Result<void> DicomOutbox::addMovie(const CaptureIdentity &identity, const QString &aviPath)
{
    return m_shared->spoolMovie(identity, aviPath);
}

void DicomOutbox::queueMovie(const CaptureIdentity &identity, const QString &aviPath)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->movies.push_back({identity, aviPath});
    }
    m_shared->movieWake.notify_all();
}

OutboxState DicomOutbox::state() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->state;
}

QList<FailedObject> DicomOutbox::failures() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->failures;
}

bool DicomOutbox::waitUntilDrained(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->wake.wait_for(
        lock, limit, [this] { return !m_shared->sending && m_shared->spool.pending().isEmpty(); });
    return m_shared->spool.pending().isEmpty();
}

} // namespace dicom
