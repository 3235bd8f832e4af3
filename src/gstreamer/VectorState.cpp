#include "gstreamer/VectorState.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)

bool hasAvx()
{
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

/// XGETBV with ECX = 1 reads which register states are in use (bit 2: the upper halves).
bool canReadStatesInUse()
{
    static const bool can = [] {
        unsigned int a = 0, b = 0, c = 0, d = 0;
        return hasAvx() && __get_cpuid_count(0xd, 1, &a, &b, &c, &d) && (a & (1u << 2)) != 0;
    }();
    return can;
}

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

std::optional<bool> upperHalvesInUse()
{
#if defined(__x86_64__) || defined(__i386__)
    if (!canReadStatesInUse())
        return std::nullopt;
    unsigned int low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & (1u << 2)) != 0;
#else
    return std::nullopt;
#endif
}

void clearOnThreadEntry(GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_STREAM_STATUS)
        return;
    GstStreamStatusType type = GST_STREAM_STATUS_TYPE_CREATE;
    gst_message_parse_stream_status(message, &type, nullptr);
    if (type == GST_STREAM_STATUS_TYPE_ENTER)
        clearUpperHalves();
}

} // namespace VectorState
