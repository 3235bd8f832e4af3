#pragma once

#include "platform/FolderListing.h"

#include <QSet>
#include <QString>

#include <condition_variable>
#include <mutex>

/// A folder lister that reads the file system but does not answer for the folders it is told
/// to hang on, as a hard-mounted share whose server is gone, until release(). Its listings run
/// on the threads that call it.
class HangingFolderLister final : public FolderLister {
public:
    void hang(const QString &path);
    /// Lets every listing held, and every later one, answer.
    void release();
    /// Returns once a listing of `path` is being held.
    void waitUntilHeld(const QString &path) const;
    /// Returns once `count` listings of hung folders have answered after release().
    void waitUntilAnswered(int count) const;

    FolderListing list(const QString &path) const override;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QSet<QString> m_hung;
    mutable QSet<QString> m_held;
    mutable int m_answered = 0;
    bool m_released = false;
};
