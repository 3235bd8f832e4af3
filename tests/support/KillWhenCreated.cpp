/*
 * Puts an open() in front of the C library's and kills the process when a watched file is created.
 * The object only sets and clears the watched name ending, under a mutex that open() takes too;
 * with no ending set, calls pass straight through.
 */
#include "support/KillWhenCreated.h"

#include <csignal>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::mutex killMutex;
QByteArray killedAt; // empty: no kill

void killIfWatched(const char *path, int flags)
{
    if (!(flags & O_CREAT))
        return;
    const std::lock_guard<std::mutex> lock(killMutex);
    // The emptiness check is needed because each name ends with an empty string. The direct system
    // call avoids coming back into this open(). If it fails, as in a missing folder, nothing is
    // killed and the ordinary open that follows reports the error.
    if (!killedAt.isEmpty() && QByteArray(path).endsWith(killedAt)) {
        // The file is made first, as the interrupted open would have left it.
        const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, 0666));
        if (fd >= 0)
            ::raise(SIGKILL);
    }
}

} // namespace

extern "C" int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    killIfWatched(path, flags);
    using Open = int (*)(const char *, int, ...);
    // RTLD_NEXT finds the definition after this one; looking up "open" in the default order could
    // return this function and recurse.
    static const Open next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    return next(path, flags, mode);
}

KillWhenCreated::KillWhenCreated(const QByteArray &nameEnd)
{
    const std::lock_guard<std::mutex> lock(killMutex);
    killedAt = nameEnd;
}

KillWhenCreated::~KillWhenCreated()
{
    const std::lock_guard<std::mutex> lock(killMutex);
    killedAt.clear();
}
