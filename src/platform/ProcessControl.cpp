#include "platform/ProcessControl.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#ifdef TAVRELO_SANITIZE
#include <sanitizer/lsan_interface.h>
#endif

void RealProcessControl::exitNow()
{
    // No further handler may run and nothing more is written: skip every destructor and
    // atexit hook, which could re-enter the event loop or touch half-closed windows.
    std::fflush(nullptr);
#ifdef TAVRELO_SANITIZE
    // The sanitizer build checks for leaks here, with the world stopped, rather than from its
    // exit hook: exit() would unload the libraries' data (HarfBuzz's, under the test pattern's
    // time overlay) while the engine's streaming threads still draw with them, and the report
    // of that use after free then waits for ever on the loader lock exit() holds.
    __lsan_do_leak_check();
#endif
    ::_exit(0);
}
