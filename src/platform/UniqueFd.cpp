#include "platform/UniqueFd.h"

#include <cerrno>
#include <unistd.h>

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

Result<> UniqueFd::close()
{
    const int fd = release();
    if (fd < 0 || ::close(fd) == 0)
        return {};
    return Failure<>::ofErrno(errno);
}

Result<> writeAll(int fd, const void *data, std::size_t size)
{
    const char *next = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Failure<>::ofErrno(errno);
        // Only a write of nothing may write nothing; taken as the device's failure.
        if (written == 0)
            return Failure<>::ofErrno(EIO);
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}
