/*
 * Opens a file without blocking, accepts it only if it is a regular one, and reads it in bounded
 * steps. readWholeFile() drives the sequence: open() takes the descriptor, size and stamp, then
 * readMore() appends until the end of the file or one byte past the limit. The RegularFile object
 * owns the descriptor and closes it in its destructor, so the early returns need no cleanup.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

FileStamp stampOf(const struct stat &status)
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

} // namespace

RegularFile::RegularFile(const QString &path) : m_path(path) {}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

RegularFile::Opened RegularFile::open()
{
    const QByteArray native = QFile::encodeName(m_path);
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer, for good when none
    // comes. O_NOCTTY: a terminal device must not become the station's controlling terminal.
    m_fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        const int failure = errno;
        m_error = systemError(failure);
        // ENOTDIR means a folder part of the path is no folder, so the file cannot exist there
        // either; a refused permission, by contrast, is Failed.
        return failure == ENOENT || failure == ENOTDIR ? Opened::Missing : Opened::Failed;
    }
    struct stat status {};
    // Asking the descriptor, not the path, describes the very file that will be read, even if the
    // name now leads to another.
    if (::fstat(m_fd, &status) != 0) {
        m_error = systemError(errno);
        return Opened::Failed;
    }
    if (!S_ISREG(status.st_mode)) {
        m_error = QStringLiteral("通常のファイルではありません");
        ::close(m_fd);
        // Keeps the destructor from closing the same number twice, and makes readMore() return
        // false.
        m_fd = -1;
        return Opened::NotRegular;
    }
    m_size = status.st_size;
    m_stamp = stampOf(status);
    return Opened::Ok;
}

std::optional<FileStamp> regularFileStamp(const QString &path)
{
    struct stat status {};
    // stat() follows links, as open() does, so both stamps describe the link's target.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0 ||
        !S_ISREG(status.st_mode))
        return std::nullopt;
    return stampOf(status);
}

bool RegularFile::readMore(QByteArray &into, qint64 maxBytes)
{
    // At the end of the file this succeeds and adds nothing; without an open file it fails.
    if (m_fd < 0 || m_atEnd)
        return m_fd >= 0;
    const qsizetype start = into.size();
    into.resize(start + maxBytes);
    qsizetype filled = start;
    while (filled < into.size()) {
        const ssize_t got = ::read(m_fd, into.data() + filled, into.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            m_error = systemError(errno);
            into.resize(filled);
            return false;
        }
        // A short read does not prove the end; only a read of 0 bytes sets m_atEnd.
        if (got == 0) {
            m_atEnd = true;
            break;
        }
        filled += got;
    }
    into.resize(filled);
    return true;
}

WholeFile readWholeFile(const QString &path, qint64 maxBytes)
{
    WholeFile result;
    RegularFile file(path);
    switch (file.open()) {
    case RegularFile::Opened::Ok:
        break;
    case RegularFile::Opened::Missing:
        result.state = WholeFile::State::Missing;
        return result;
    case RegularFile::Opened::NotRegular:
        result.state = WholeFile::State::NotRegular;
        return result;
    case RegularFile::Opened::Failed:
        result.state = WholeFile::State::Failed;
        result.reason = file.errorString();
        return result;
    }
    if (file.size() > maxBytes) {
        result.state = WholeFile::State::TooLarge;
        return result;
    }
    // The size is only what the file had at the open: one byte more tells a file that grew.
    while (!file.atEnd() && result.bytes.size() <= maxBytes) {
        // As much as the file held at the open and one byte more, then in modest steps.
        const qint64 step = qMax<qint64>(file.size() + 1 - result.bytes.size(), 64 * 1024);
        // With maxBytes 100 and a file of 100 bytes, the step is cut from 65536 to 101: 100 bytes
        // arrive, the next read gives 0, and the result is Read. Had the file grown, byte 101
        // would make it TooLarge.
        if (!file.readMore(result.bytes, qMin(step, maxBytes + 1 - result.bytes.size()))) {
            result.state = WholeFile::State::Failed;
            result.reason = file.errorString();
            result.bytes.clear();
            return result;
        }
    }
    if (result.bytes.size() > maxBytes) {
        result.state = WholeFile::State::TooLarge;
        result.bytes.clear();
        return result;
    }
    result.state = WholeFile::State::Read;
    result.stamp = file.stamp();
    return result;
}
