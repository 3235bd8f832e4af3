/*
 * Puts renameat2() and link() in front of the C library's and makes them fail while their flags
 * are set, so that callers have to take their fallback ways of naming a file. The object sets both
 * flags and clears them at its end; otherwise calls are passed on.
 */
#include "support/NoAtomicNaming.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

std::atomic<bool> withoutAtomicNaming{false};
std::atomic<bool> withoutLinks{false};

} // namespace

extern "C" int renameat2(int oldFolder, const char *oldName, int newFolder, const char *newName,
                         unsigned int flags)
{
    // A rename without flags still goes through, since only the flagged forms are refused.
    if (flags != 0 && withoutAtomicNaming) {
        errno = EINVAL;
        return -1;
    }
    using Rename = int (*)(int, const char *, int, const char *, unsigned int);
    static const Rename next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "renameat2"));
    return next(oldFolder, oldName, newFolder, newName, flags);
}

extern "C" int link(const char *from, const char *to)
{
    if (withoutLinks) {
        errno = EPERM;
        return -1;
    }
    using Link = int (*)(const char *, const char *);
    static const Link next = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "link"));
    return next(from, to);
}

NoAtomicNaming::NoAtomicNaming(bool hardLinks)
{
    withoutAtomicNaming = true;
    withoutLinks = !hardLinks;
}

NoAtomicNaming::~NoAtomicNaming()
{
    withoutAtomicNaming = false;
    withoutLinks = false;
}
