#include "dicom/DicomSpool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dicom {

namespace {

const QString kPending = QStringLiteral("pending");
const QString kSent = QStringLiteral("sent");
const QString kFailed = QStringLiteral("failed");

Result<void> syncPath(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return Failure<>::ofErrno(errno);
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0)
        return Failure<>::ofErrno(error);
    return {};
}

Result<void> moveSynced(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return Failure<>::ofErrno(errno);
    const Result<void> target = syncPath(QFileInfo(to).absolutePath(), O_RDONLY | O_DIRECTORY);
    if (!target)
        return target;
    return syncPath(QFileInfo(from).absolutePath(), O_RDONLY | O_DIRECTORY);
}

// Read at every pass of the sending, a still's: a name filter would compile its pattern each
// time, which costs more than the listing.
QStringList objectsIn(const QString &folder)
{
    QStringList names;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        if (name.endsWith(QLatin1String(".dcm")))
            names << name;
    names.sort();
    return names;
}

} // namespace

DicomSpool::DicomSpool(QString folder) : m_folder(std::move(folder)) {}

Result<void> DicomSpool::open() const
{
    for (const QString &sub : {kPending, kSent, kFailed}) {
        const QString path = QDir(m_folder).filePath(sub);
        if (!QDir().mkpath(path))
            return Failure<>{FailureKind::Failed, 0, path};
    }
    // A run killed while it wrote an object leaves it half-written under its temporary name,
    // never to be committed. Another user's station on the same spool may be writing one now:
    // only those untouched for a day go. One that cannot be removed only stays hidden.
    const QDateTime limit = QDateTime::currentDateTime().addDays(-1);
    const QDir pending(QDir(m_folder).filePath(kPending));
    for (const QFileInfo &leftover : pending.entryInfoList(
             {QStringLiteral(".*.dcm.tmp")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (leftover.lastModified() < limit)
            QFile::remove(leftover.filePath());
    return {};
}

QString DicomSpool::temporaryPath(const QString &name) const
{
    return QDir(m_folder).filePath(kPending + QStringLiteral("/.") + name + QStringLiteral(".tmp"));
}

QString DicomSpool::pendingPath(const QString &name) const
{
    return QDir(m_folder).filePath(kPending + u'/' + name);
}

QString DicomSpool::failedPath(const QString &name) const
{
    return QDir(m_folder).filePath(kFailed + u'/' + name);
}

QString DicomSpool::failedReason(const QString &name) const
{
    QFile text(failedPath(name) + QStringLiteral(".reason"));
    if (!text.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(text.readAll()).trimmed();
}

Result<void> DicomSpool::commit(const QString &temporary, const QString &name) const
{
    const Result<void> synced = syncPath(temporary, O_RDONLY);
    if (!synced)
        return synced;
    if (::rename(QFile::encodeName(temporary).constData(),
                 QFile::encodeName(pendingPath(name)).constData()) != 0)
        return Failure<>::ofErrno(errno);
    return syncPath(QDir(m_folder).filePath(kPending), O_RDONLY | O_DIRECTORY);
}

QStringList DicomSpool::pending() const
{
    return objectsIn(QDir(m_folder).filePath(kPending));
}

QStringList DicomSpool::failed() const
{
    return objectsIn(QDir(m_folder).filePath(kFailed));
}

Result<void> DicomSpool::markSent(const QString &name) const
{
    const QString sent = QDir(m_folder).filePath(kSent + u'/' + name);
    // Not synced: a move lost to a power cut leaves the object in pending/, whole, and it goes
    // once more under the same SOP Instance UID, which the PACS takes as the same object. Two
    // folder syncs a still would cost more than its building and its sending together.
    if (::rename(QFile::encodeName(pendingPath(name)).constData(),
                 QFile::encodeName(sent).constData()) != 0)
        return Failure<>::ofErrno(errno);
    // Without the new date the object would count its days from its capture: one that waited
    // long for the PACS would go at once. A failed dating only shortens its stay.
    ::utimensat(AT_FDCWD, QFile::encodeName(sent).constData(), nullptr, 0);
    return {};
}

int DicomSpool::pruneSent(int days, const QDateTime &now) const
{
    const QDir folder(QDir(m_folder).filePath(kSent));
    const QDateTime limit = now.addDays(-days);
    int removed = 0;
    for (const QFileInfo &object :
         folder.entryInfoList({QStringLiteral("*.dcm")}, QDir::Files, QDir::Name))
        if (object.lastModified() <= limit && QFile::remove(object.filePath()))
            ++removed;
    return removed;
}

Result<void> DicomSpool::markFailed(const QString &name, const QString &reason) const
{
    // The reason is written first: a failed object is never found without its reason.
    QFile text(failedPath(name) + QStringLiteral(".reason"));
    if (!text.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        text.write(reason.toUtf8() + '\n') < 0 || !text.flush())
        return Failure<>{FailureKind::Failed, 0, text.errorString()};
    text.close();
    return moveSynced(pendingPath(name), failedPath(name));
}

} // namespace dicom
