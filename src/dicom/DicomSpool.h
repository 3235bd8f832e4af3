#pragma once

#include "platform/Result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace dicom {

/// The spool folder: objects waiting in `pending/`, those the PACS took in `sent/`, those it
/// refused for good in `failed/` beside a `.reason` text. An object is in `pending/` whole or
/// not at all, so that a kill or a power cut loses nothing and sends nothing half-written.
class DicomSpool {
public:
    explicit DicomSpool(QString folder);

    /// Makes the three folders, and removes from `pending/` the objects left half-written
    /// more than a day ago (by a run killed while it wrote them).
    Result<void> open() const;
    /// A path in `pending/` for an object to be written to before `commit`, hidden from
    /// `pending()` by its leading dot.
    QString temporaryPath(const QString &name) const;
    /// Syncs the written object, renames it to its name in `pending/` and syncs the folder.
    Result<void> commit(const QString &temporary, const QString &name) const;

    /// The waiting objects, oldest name first.
    QStringList pending() const;
    QStringList failed() const;
    /// Moves a waiting object to `sent/`, dated now: its days in `sent/` count from here. Not
    /// synced: after a power cut it may be waiting again, and goes again as the same object.
    Result<void> markSent(const QString &name) const;
    /// Moves a waiting object to `failed/` with why the PACS refused it.
    Result<void> markFailed(const QString &name, const QString &reason) const;
    /// Removes the objects in `sent/` sent longer ago than `days` before `now`; returns how
    /// many went.
    int pruneSent(int days, const QDateTime &now) const;
    /// The path of a waiting object.
    QString pendingPath(const QString &name) const;
    /// The path of a failed object.
    QString failedPath(const QString &name) const;
    /// Why the PACS refused the failed object; empty when its reason cannot be read.
    QString failedReason(const QString &name) const;

private:
    QString m_folder;
};

} // namespace dicom
