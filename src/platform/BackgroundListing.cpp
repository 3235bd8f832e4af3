#include "platform/BackgroundListing.h"

#include <QMetaObject>

#include <mutex>
#include <system_error>
#include <thread>

/// What a listing's thread shares with the window that asked: whom to answer, until the
/// window gives up on it.
struct BackgroundListing::Pending {
    QString path;
    std::mutex mutex;
    BackgroundListing *receiver = nullptr; // null once given up on
};

BackgroundListing::BackgroundListing(std::shared_ptr<const FolderLister> lister,
                                     std::chrono::milliseconds limit, QObject *parent)
    : QObject(parent), m_lister(std::move(lister)), m_limit(limit)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (!m_pending)
            return;
        const QString path = m_pending->path;
        cancel();
        FolderListing noAnswer;
        noAnswer.error = FolderListing::kNoAnswer;
        emit finished(path, noAnswer);
    });
}

BackgroundListing::~BackgroundListing()
{
    cancel();
}

void BackgroundListing::start(const QString &path)
{
    cancel();
    auto pending = std::make_shared<Pending>();
    pending->path = path;
    pending->receiver = this;
    m_pending = pending;
    m_deadline.start(m_limit);
    try {
        startThread(m_lister, pending);
    } catch (const std::system_error &failure) {
        // No thread to be had: the answer is that failure, as a listing's own would come.
        FolderListing failed;
        failed.error = failure.code().value();
        QMetaObject::invokeMethod(
            this, [this, pending, failed] { answer(pending, failed); }, Qt::QueuedConnection);
    }
}

void BackgroundListing::startThread(const std::shared_ptr<const FolderLister> &lister,
                                    const std::shared_ptr<Pending> &pending)
{
    // Detached: a thread still blocked in a dead share when the station ends must not hold the
    // end (a joined thread would wait for ever). It holds the lister and the shared state
    // itself, so whatever it finds when it wakes is still there.
    std::thread([lister, pending] {
        const FolderListing listing = lister->list(pending->path);
        // Under the lock the receiver cannot go: it gives up on the listing under the same
        // lock before it is destroyed, and a call queued to it goes with it.
        const std::lock_guard lock(pending->mutex);
        if (pending->receiver)
            QMetaObject::invokeMethod(
                pending->receiver,
                [receiver = pending->receiver, pending, listing] {
                    receiver->answer(pending, listing);
                },
                Qt::QueuedConnection);
    }).detach();
}

void BackgroundListing::cancel()
{
    if (!m_pending)
        return;
    {
        const std::lock_guard lock(m_pending->mutex);
        m_pending->receiver = nullptr;
    }
    m_pending.reset();
    m_deadline.stop();
}

void BackgroundListing::answer(const std::shared_ptr<Pending> &pending,
                               const FolderListing &listing)
{
    // An answer to a listing given up on after it was queued.
    if (pending != m_pending)
        return;
    m_pending.reset();
    m_deadline.stop();
    emit finished(pending->path, listing);
}
