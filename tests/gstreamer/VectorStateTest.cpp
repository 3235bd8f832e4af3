#include "gstreamer/VectorState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

/// Whether this thread's upper halves are in use; empty where the processor does not tell.
/// XGETBV with ECX = 1 reads which register states are in use (bit 2: the upper halves).
std::optional<bool> upperHalvesInUse()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool canRead = [] {
        unsigned int a = 0, b = 0, c = 0, d = 0;
        return __builtin_cpu_supports("avx") && __get_cpuid_count(0xd, 1, &a, &b, &c, &d) &&
               (a & (1u << 2)) != 0;
    }();
    if (!canRead)
        return std::nullopt;
    unsigned int low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & (1u << 2)) != 0;
#else
    return std::nullopt;
#endif
}

/// Leaves this thread's upper halves in use, as Qt's string hash does: a 256-bit instruction
/// the compiler does not see, so nothing clears them after it.
void dirtyUpperHalves()
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("vpcmpeqd %%ymm1, %%ymm1, %%ymm1" ::: "xmm1");
#endif
}

/// What the streaming thread of a short test pattern found at its first buffer.
struct ThreadSeen {
    std::atomic<int> inUse{-1}; // -1 not yet, 0 clear, 1 in use
};

GstPadProbeReturn onBuffer(GstPad *, GstPadProbeInfo *, gpointer data)
{
    auto *seen = static_cast<ThreadSeen *>(data);
    if (seen->inUse.load() < 0)
        seen->inUse.store(upperHalvesInUse().value_or(false) ? 1 : 0);
    return GST_PAD_PROBE_OK;
}

GstBusSyncReply clearing(GstBus *, GstMessage *message, gpointer)
{
    VectorState::clearOnThreadEntry(message);
    return GST_BUS_PASS;
}

/// Runs three frames of the test pattern, started from a thread whose upper halves are in
/// use; with `handler` as the bus's sync handler when given.
int streamingThreadState(GstBusSyncHandler handler)
{
    GstElement *pipeline =
        gst_parse_launch("videotestsrc num-buffers=3 ! fakesink name=sink", nullptr);
    EXPECT_NE(pipeline, nullptr);
    if (!pipeline)
        return -1;
    ThreadSeen seen;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad *pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &onBuffer, &seen, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    GstBus *bus = gst_element_get_bus(pipeline);
    if (handler)
        gst_bus_set_sync_handler(bus, handler, nullptr, nullptr);
    dirtyUpperHalves();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstMessage *end = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (end)
        gst_message_unref(end);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    VectorState::clearUpperHalves();
    return seen.inUse.load();
}

class VectorStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!upperHalvesInUse())
            GTEST_SKIP() << "this processor does not tell which register states are in use";
        gst_init(nullptr, nullptr);
    }
};

TEST_F(VectorStateTest, ClearsTheUpperHalvesOfThisThread)
{
    dirtyUpperHalves();
    EXPECT_EQ(upperHalvesInUse(), std::optional<bool>(true));
    VectorState::clearUpperHalves();
    EXPECT_EQ(upperHalvesInUse(), std::optional<bool>(false));
}

TEST_F(VectorStateTest, StreamingThreadsStartClearThoughTheirStarterIsNot)
{
    // Without the handler the streaming thread inherits its starter's state: the fault.
    const int inherited = streamingThreadState(nullptr);
    if (inherited != 1)
        GTEST_SKIP() << "a new thread does not inherit the state here";
    EXPECT_EQ(streamingThreadState(&clearing), 0);
}

TEST_F(VectorStateTest, OnlyAThreadEnteringItsLoopIsCleared)
{
    // Other messages, other stream states, leave the posting thread as it is.
    GstMessage *eos = gst_message_new_eos(nullptr);
    GstMessage *leave =
        gst_message_new_stream_status(nullptr, GST_STREAM_STATUS_TYPE_LEAVE, nullptr);
    for (GstMessage *message : {eos, leave}) {
        dirtyUpperHalves();
        VectorState::clearOnThreadEntry(message);
        EXPECT_EQ(upperHalvesInUse(), std::optional<bool>(true));
        gst_message_unref(message);
    }
    VectorState::clearUpperHalves();
}

} // namespace
