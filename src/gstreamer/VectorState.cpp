/*
 * Issues one AVX instruction behind a run-time processor check, directly or when a message reports
 * a streaming thread entering.
 */
#include "gstreamer/VectorState.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)

bool hasAvx()
{
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

// Built for AVX whatever the build's baseline, so call it only after hasAvx() returns true.
__attribute__((target("avx"))) void zeroUpper()
{
    _mm256_zeroupper();
}

#endif

} // namespace

namespace VectorState {

void clearUpperHalves()
{
#if defined(__x86_64__) || defined(__i386__)
    if (hasAvx())
        zeroUpper();
#endif
}

void clearOnThreadEntry(GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS)
        return;
    GstStreamStatusType type = GST_STREAM_STATUS_TYPE_CREATE;
    gst_message_parse_stream_status(message, &type, nullptr);
    // The entering thread posts this message itself, so a sync handler clears that thread's own
    // registers.
    if (type == GST_STREAM_STATUS_TYPE_ENTER)
        clearUpperHalves();
}

} // namespace VectorState
