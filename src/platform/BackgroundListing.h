#pragma once

#include "platform/FolderListing.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

/// Lists one folder at a time on a thread of its own, so that a folder whose file system does
/// not answer cannot stop the user-interface thread, and gives up on it after a time limit. The
/// answer comes as finished() on the user-interface thread: the listing, or a failure with
/// FolderListing::kNoAnswer once the limit has passed. A listing given up on, replaced by a
/// later one or outlived by this object is left to end by itself, on its thread, and its
/// answer is dropped; its thread holds nothing that keeps the process from ending.
class BackgroundListing : public QObject {
    Q_OBJECT

public:
    BackgroundListing(std::shared_ptr<const FolderLister> lister, std::chrono::milliseconds limit,
                      QObject *parent = nullptr);
    ~BackgroundListing() override;

    /// Starts listing `path`, giving up on a listing still under way.
    void start(const QString &path);
    /// Gives up on the listing under way, if any: no answer comes for it.
    void cancel();
    bool isBusy() const { return m_pending != nullptr; }

signals:
    void finished(const QString &path, const FolderListing &listing);

private:
    struct Pending;

    static void startThread(const std::shared_ptr<const FolderLister> &lister,
                            const std::shared_ptr<Pending> &pending);
    void answer(const std::shared_ptr<Pending> &pending, const FolderListing &listing);

    std::shared_ptr<const FolderLister> m_lister;
    std::chrono::milliseconds m_limit;
    QTimer m_deadline;
    std::shared_ptr<Pending> m_pending; // the listing under way
};
