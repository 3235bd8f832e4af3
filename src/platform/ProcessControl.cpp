#include "platform/ProcessControl.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

void RealProcessControl::exitNow()
{
#ifdef TAVRELO_SANITIZE
    // The sanitizer build ends through exit(), so that the leak check, which runs from an
    // exit hook, sees the program's own allocations too.
    std::exit(0);
#else
    // No further handler may run and nothing more is written: skip every destructor and
    // atexit hook, which could re-enter the event loop or touch half-closed windows.
    std::fflush(nullptr);
    ::_exit(0);
#endif
}
