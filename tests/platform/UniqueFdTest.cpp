#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool isOpenDescriptor(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesWhatItHoldsOnceAndOnlyThat)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    {
        UniqueFd read(ends[0]);
        UniqueFd moved(std::move(read));
        EXPECT_FALSE(read.isOpen());
        EXPECT_EQ(moved.get(), ends[0]);
        UniqueFd write(ends[1]);
        write = std::move(moved); // closes the write end, takes the read end
        EXPECT_FALSE(isOpenDescriptor(ends[1]));
        EXPECT_TRUE(isOpenDescriptor(ends[0]));
        const int kept = write.release();
        EXPECT_EQ(kept, ends[0]);
        write.reset(kept);
    }
    EXPECT_FALSE(isOpenDescriptor(ends[0]));
}

TEST(UniqueFd, CloseReportsTheSystemsFailure)
{
    UniqueFd none;
    EXPECT_TRUE(none.close().ok());

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[1]);
    UniqueFd read(ends[0]);
    EXPECT_TRUE(read.close().ok());
    EXPECT_FALSE(read.isOpen());
    UniqueFd stale(1 << 24); // above any descriptor a process may hold
    const Result<> closed = stale.close();
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.failure().error, EBADF);
}

// More than a pipe's buffer takes in one write, read back by the test while a child writes: the
// writer must go on through short writes.
TEST(WriteAll, WritesEverythingThroughShortWritesOrSaysWhy)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd read(ends[0]);
    UniqueFd write(ends[1]);
    const std::string data(1 << 20, 'x');
    std::string got;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        read.reset();
        ::_exit(writeAll(write.get(), data.data(), data.size()).ok() ? 0 : 1);
    }
    write.reset();
    char buffer[65536];
    for (ssize_t n; (n = ::read(read.get(), buffer, sizeof buffer)) > 0;)
        got.append(buffer, size_t(n));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_EQ(got, data);

    const Result<> failed = writeAll(read.get(), data.data(), 1); // a read end takes no bytes
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.failure().error, EBADF);
    EXPECT_FALSE(failed.failure().reason.isEmpty());
}

} // namespace
