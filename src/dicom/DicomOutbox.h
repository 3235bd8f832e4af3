#pragma once

#include "dicom/DicomObjects.h"
#include "dicom/DicomSettings.h"
#include "dicom/StoreSender.h"
#include "platform/Result.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <thread>

namespace dicom {

/// Where sending stands, as the main window shows it.
struct OutboxState {
    bool reached = false; // the last try reached the PACS
    int waiting = 0;      // objects in the spool not yet taken
    int failed = 0;       // objects the PACS refused for good
    bool going = false;   // the worker is going through what waits (not pausing, not idle)
    bool operator==(const OutboxState &) const = default;
};

/// An object the PACS refused for good, as the user is shown it.
struct FailedObject {
    QString patientId;
    QDateTime captured; // the exam clock at the capture; invalid when it cannot be read
    bool movie = false;
    QString reason;
    bool earlierRun = false; // in the failed folder when this run began
};

/// The captures on their way to the PACS: each is written whole into the spool by the thread
/// that saved it, then one worker thread of its own sends what waits, oldest first, on one
/// kept association. What the PACS cannot take now is tried again after a pause that doubles
/// up to five minutes, without end: a PACS not reached (or one that does not answer, or
/// aborts) pauses the whole queue, while an object it answers with a failure for now waits
/// that pause alone and the later ones go on. Those pauses are the run's only: at the next
/// start every object is tried again, oldest first. What the PACS refuses for good goes to
/// the spool's failed folder with the reason. Whatever waits at the start (a run that ended,
/// or another user's on a shared station) is sent first.
class DicomOutbox : public QObject {
    Q_OBJECT
public:
    /// `firstPause` is the first pause after a failed try.
    explicit DicomOutbox(const DicomSettings &settings,
                         std::chrono::milliseconds firstPause = std::chrono::seconds(5),
                         QObject *parent = nullptr);
    /// Tells the worker to stop and does not wait for it: the PACS never holds the exit, and
    /// what is still pending goes at the next start.
    ~DicomOutbox() override;

    /// The time limits of the sending; before `start`.
    void setSendLimits(const SendLimits &limits);
    /// Opens the spool and starts the worker.
    Result<void> start();
    /// Writes the still into the spool and wakes the worker. A failure: it is not queued.
    Result<void> addStill(const CaptureIdentity &identity, const QByteArray &jpeg);

    /// Writes the movie (its AVI's Motion JPEG frames) into the spool and wakes the worker.
    Result<void> addMovie(const CaptureIdentity &identity, const QString &aviPath);
    /// Does what `addMovie` does on a thread of its own and returns at once: a movie's AVI is
    /// read whole. A movie that could not be spooled is told by `movieNotSpooled`. The movies
    /// handed over are all spooled before the outbox is gone.
    void queueMovie(const CaptureIdentity &identity, const QString &aviPath);

    /// As last told by the worker.
    OutboxState state() const;
    /// The objects in the spool's failed folder, in the order they failed (those of earlier
    /// runs first, by name), as last told by the worker.
    QList<FailedObject> failures() const;
    /// Waits until nothing is waiting, at most `limit`; true when nothing waits. For tests
    /// and the bench.
    bool waitUntilDrained(std::chrono::milliseconds limit) const;

signals:
    /// The state changed; delivered in the thread the outbox lives in, once for changes that
    /// come before it is: `state` tells where the sending stands when it is delivered.
    void stateChanged();
    /// The movie at `aviPath` could not be spooled, for `reason`; in the outbox's thread.
    void movieNotSpooled(const QString &aviPath, const QString &reason);

private:
    struct Shared;

    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
    std::thread m_movieSpooler;
};

} // namespace dicom
