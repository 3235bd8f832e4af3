#include "platform/ProcessControl.h"

#include <cstdio>
#include <unistd.h>

void RealProcessControl::exitNow()
{
    // No further handler may run and nothing more is written: skip every destructor and
    // atexit hook, which could re-enter the event loop or touch half-closed windows.
    std::fflush(nullptr);
    ::_exit(0);
}
