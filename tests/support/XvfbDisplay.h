#pragma once

#include <QString>

/// Makes sure the test program has an X display: the one in DISPLAY, else a virtual X server
/// of its own (Xvfb), started on first use and ended with the program, with DISPLAY set to it.
/// Returns false, with the reason in `why`, when there is none and none could be started.
bool ensureXDisplay(QString *why);
