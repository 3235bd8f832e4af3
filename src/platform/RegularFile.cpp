#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray folderOf(const QByteArray &native)
{
    const qsizetype slash = native.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
}

// As many links on one way as the kernel itself follows.
constexpr int kMaxLinks = 40;

QString refusedLink()
{
    return QStringLiteral("他の利用者が作ったリンクです");
}

/// Whether the link `native`, of status `link`, may be followed.
bool linkPermitted(const QByteArray &native, const struct stat &link, QString &why)
{
    struct stat folder {};
    if (::stat(folderOf(native).constData(), &folder) != 0) {
        why = systemError(errno);
        return false;
    }
    const bool othersWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!othersWrite || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid)
        return true;
    why = refusedLink();
    return false;
}

} // namespace

FileStamp fileStampOf(const struct stat &status)
{
    FileStamp stamp;
    stamp.device = static_cast<quint64>(status.st_dev);
    stamp.inode = static_cast<quint64>(status.st_ino);
    stamp.size = static_cast<qint64>(status.st_size);
    stamp.modifiedSeconds = static_cast<qint64>(status.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<qint64>(status.st_mtim.tv_nsec);
    stamp.changedSeconds = static_cast<qint64>(status.st_ctim.tv_sec);
    stamp.changedNanoseconds = static_cast<qint64>(status.st_ctim.tv_nsec);
    return stamp;
}

namespace {

/// followPermittedLinks, also giving the status of what the walk stopped at, when it found
/// something there that is no link: the look that ended the walk is the one a caller needs.
LinkedPath followLinks(const QString &path, std::optional<struct stat> *end)
{
    QByteArray native = QFile::encodeName(path);
    for (int followed = 0; followed <= kMaxLinks; ++followed) {
        struct stat status {};
        if (native.isEmpty() || ::lstat(native.constData(), &status) != 0)
            return {QFile::decodeName(native), QString()};
        if (!S_ISLNK(status.st_mode)) {
            if (end)
                *end = status;
            return {QFile::decodeName(native), QString()};
        }
        QString why;
        if (!linkPermitted(native, status, why))
            return {QFile::decodeName(native), why};
        char target[PATH_MAX];
        const ssize_t length = ::readlink(native.constData(), target, sizeof target);
        if (length < 0 || length >= static_cast<ssize_t>(sizeof target))
            return {QFile::decodeName(native), systemError(length < 0 ? errno : ENAMETOOLONG)};
        const QByteArray next(target, length);
        native = next.startsWith('/') ? next : folderOf(native) + '/' + next;
    }
    return {QFile::decodeName(native), systemError(ELOOP)};
}

} // namespace

LinkedPath followPermittedLinks(const QString &path)
{
    return followLinks(path, nullptr);
}

RegularFile::RegularFile(const QString &path) : m_path(path) {}

RegularFile::Opened RegularFile::open()
{
    const LinkedPath linked = followPermittedLinks(m_path);
    if (!linked.refused.isEmpty()) {
        m_error = linked.refused;
        return Opened::Failed;
    }
    const QByteArray native = QFile::encodeName(linked.path);
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer, for good when none
    // comes. O_NOCTTY: a terminal device must not become the station's controlling terminal.
    // O_NOFOLLOW: a link put there since the links were looked at is not followed unchecked.
    m_fd.reset(
        ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    if (!m_fd.isOpen()) {
        const int failure = errno;
        m_error = failure == ELOOP ? refusedLink() : systemError(failure);
        return failure == ENOENT || failure == ENOTDIR ? Opened::Missing : Opened::Failed;
    }
    struct stat status {};
    if (::fstat(m_fd.get(), &status) != 0) {
        m_error = systemError(errno);
        return Opened::Failed;
    }
    if (!S_ISREG(status.st_mode)) {
        m_error = QStringLiteral("通常のファイルではありません");
        m_fd.reset();
        return Opened::NotRegular;
    }
    m_size = status.st_size;
    m_stamp = fileStampOf(status);
    return Opened::Ok;
}

std::optional<FileStamp> regularFileStamp(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // One look at the file: on a share every look is a round trip, and the profile's stamp is
    // asked for with every still.
    std::optional<struct stat> status;
    const LinkedPath linked = followLinks(path, &status);
    if (!linked.refused.isEmpty() || !status || !S_ISREG(status->st_mode))
        return std::nullopt;
    return fileStampOf(*status);
}

bool RegularFile::readMore(QByteArray &into, qint64 maxBytes)
{
    if (!m_fd.isOpen() || m_atEnd)
        return m_fd.isOpen();
    const qsizetype start = into.size();
    into.resize(start + maxBytes);
    qsizetype filled = start;
    while (filled < into.size()) {
        const ssize_t got = ::read(m_fd.get(), into.data() + filled, into.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            m_error = systemError(errno);
            into.resize(filled);
            return false;
        }
        if (got == 0) {
            m_atEnd = true;
            break;
        }
        filled += got;
    }
    into.resize(filled);
    return true;
}

Result<WholeFile, ReadFailure> readWholeFile(const QString &path, qint64 maxBytes)
{
    const auto failure = [](ReadFailure kind, const QString &reason = QString()) {
        return Failure<ReadFailure>{kind, 0, reason};
    };
    WholeFile result;
    RegularFile file(path);
    switch (file.open()) {
    case RegularFile::Opened::Ok:
        break;
    case RegularFile::Opened::Missing:
        return failure(ReadFailure::Missing);
    case RegularFile::Opened::NotRegular:
        return failure(ReadFailure::NotRegular);
    case RegularFile::Opened::Failed:
        return failure(ReadFailure::Failed, file.errorString());
    }
    if (file.size() > maxBytes)
        return failure(ReadFailure::TooLarge);
    // The size is only what the file had at the open: one byte more tells a file that grew.
    while (!file.atEnd() && result.bytes.size() <= maxBytes) {
        // As much as the file held at the open and one byte more, then in modest steps.
        const qint64 step = qMax<qint64>(file.size() + 1 - result.bytes.size(), 64 * 1024);
        if (!file.readMore(result.bytes, qMin(step, maxBytes + 1 - result.bytes.size())))
            return failure(ReadFailure::Failed, file.errorString());
    }
    if (result.bytes.size() > maxBytes)
        return failure(ReadFailure::TooLarge);
    result.stamp = file.stamp();
    return result;
}
