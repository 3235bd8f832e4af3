#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

/// A folder seen through the tests' share file system (support/sharefs): every operation that
/// reaches it waits a set delay and is counted, and one kind can be made to stall. Mounting
/// needs root and the built file system; `whyNot()` says what is missing, for a skip.
///
/// Unlike a real network share it has no attribute or name cache (every lookup reaches it, as
/// on a share mounted with noac) and no close-to-open rule: each write goes through at once and
/// a close costs nothing, where a share's client holds written data until the close or the sync
/// and looks at a file's attributes again when it is opened.
class ShareMount {
public:
    explicit ShareMount(long delayUs = 0);
    ~ShareMount();
    ShareMount(const ShareMount &) = delete;
    ShareMount &operator=(const ShareMount &) = delete;

    /// Empty when mounted; else why not (no root, no file system, a failed mount).
    QString whyNot() const { return m_whyNot; }
    /// The folder as the station sees it, through the share.
    QString path() const { return m_mountPoint.path(); }
    /// The folder behind the share, seen directly (nothing counted, nothing delayed).
    QString backing() const { return m_backing.path(); }

    /// The operations that reached the share since the mount or the last reset, by kind.
    QMap<QString, long> counts() const;
    /// All operations counted, of every kind.
    long total() const;
    void reset() { control("reset"); }
    void setDelayUs(long delayUs) { control("delay-us " + QByteArray::number(qlonglong(delayUs))); }
    /// Every operation of `kind` (fsync, fsyncdir, create, ...) waits `ms` more; 0 ends it, also
    /// for the operations waiting in it.
    void stall(const QByteArray &kind, long ms);

private:
    bool control(const QByteArray &line);
    void unmount();

    QTemporaryDir m_backing;
    QTemporaryDir m_mountPoint;
    std::unique_ptr<QProcess> m_process;
    QString m_whyNot;
    bool m_mounted = false;
};
