#pragma once

#include <gst/gst.h>

/// The upper halves of the processor's 256-bit vector registers, on x86 processors with AVX.
///
/// Code that leaves them in use makes every later SSE instruction of the same thread wait on
/// them, and a thread started meanwhile inherits them. Qt's sets and hashes of strings do (its
/// AES string hash, taken with the process's seed, returns with them in use), from the
/// program's first static set of strings on, before main(); a streaming thread that inherits
/// them runs GStreamer's SSE kernels (scaling, conversion, the test pattern) at about half
/// their speed.
namespace VectorState {

/// Puts the upper halves back in their clear state; nothing where there are none.
void clearUpperHalves();

/// For a bus's sync handler: a streaming thread entering its loop starts clear.
void clearOnThreadEntry(GstMessage *message);

} // namespace VectorState
