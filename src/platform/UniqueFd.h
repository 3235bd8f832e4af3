#pragma once

#include "platform/Result.h"

#include <cstddef>

/// A file descriptor of the station's own, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    /// Closes the one held (if any) and holds `fd`.
    void reset(int fd = -1);
    /// Gives the descriptor up without closing it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    /// Closes it now. On some file systems (NFS) a write fails only here, so a file that is
    /// being stored takes this failure as its own.
    Result<> close();

private:
    int m_fd = -1;
};

/// Writes all `size` bytes at `data` to `fd`, through interrupted and short writes.
Result<> writeAll(int fd, const void *data, std::size_t size);
