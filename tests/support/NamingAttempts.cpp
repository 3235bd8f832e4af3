/*
 * Puts a linkat() in front of the C library's that notes each target name while recording is on,
 * then passes the call on. The flag is atomic, so calls outside a recording take no lock; the list
 * itself is guarded by the mutex.
 */
#include "support/NamingAttempts.h"

#include <QFileInfo>
#include <QString>

#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace {

std::atomic<bool> recording{false};
std::mutex namesMutex;
QStringList asked;

} // namespace

extern "C" int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    if (recording) {
        const std::lock_guard lock(namesMutex);
        // Noted before the real call, so a name that turns out to be taken is listed too.
        asked << QFileInfo(QString::fromLocal8Bit(to)).fileName();
    }
    using Link = int (*)(int, const char *, int, const char *, int);
    static const Link next = reinterpret_cast<Link>(dlsym(RTLD_NEXT, "linkat"));
    return next(fromFolder, from, toFolder, to, flags);
}

NamingAttempts::NamingAttempts()
{
    // Cleared before recording starts, because the list outlives the object that filled it.
    clear();
    recording = true;
}

NamingAttempts::~NamingAttempts()
{
    recording = false;
}

QStringList NamingAttempts::names() const
{
    const std::lock_guard lock(namesMutex);
    return asked;
}

void NamingAttempts::clear()
{
    const std::lock_guard lock(namesMutex);
    asked.clear();
}
