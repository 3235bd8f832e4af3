/*
 * Checks that the owning handles for GStreamer objects, lists, buffers, mappings and bus handlers
 * give back what they hold. The tests read GStreamer's own reference counts, or count handler
 * calls, around the moment a handle goes, so a leaked or doubled reference shows as a wrong
 * number. The fixture initialises GStreamer before its first test, which the factories and
 * allocations need.
 */
#include "gstreamer/GstHandles.h"

#include <gtest/gtest.h>

namespace {

class GstHandles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

int refs(gpointer object)
{
    return int(GST_OBJECT_REFCOUNT_VALUE(object));
}

TEST_F(GstHandles, AFreshElementIsOwnedOnceAndABinTakesARefOfItsOwn)
{
    GstElementPtr bin = sinkElement(gst_bin_new(nullptr));
    GstElementPtr element = makeElement("fakesink");
    ASSERT_TRUE(bin && element);
    EXPECT_FALSE(g_object_is_floating(bin.get()));
    EXPECT_FALSE(g_object_is_floating(element.get()));
    EXPECT_EQ(refs(element.get()), 1);
    // Had the reference still been floating, the bin would have taken it over and left the count
    // at 1; already sunk, it goes from 1 to 2.
    gst_bin_add(GST_BIN(bin.get()), element.get());
    EXPECT_EQ(refs(element.get()), 2);
}

TEST_F(GstHandles, AnObjectListDropsTheReferenceOfEachObject)
{
    GstElementPtr first = makeElement("fakesink");
    GstElementPtr second = makeElement("fakesink");
    GList *list = nullptr;
    // The list gets a reference of its own, so each count is 2 until the reset and the element
    // handles stay valid after it.
    list = g_list_append(list, gst_object_ref(first.get()));
    list = g_list_append(list, gst_object_ref(second.get()));
    GstObjectListPtr owned(list);
    owned.reset();
    EXPECT_EQ(refs(first.get()), 1);
    EXPECT_EQ(refs(second.get()), 1);
}

TEST_F(GstHandles, AMappedFrameHoldsItsBufferUntilItGoes)
{
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 16, 8);
    GstBufferPtr buffer(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr));
    {
        MappedVideoFrame frame(info, buffer.get(), GST_MAP_READ);
        ASSERT_TRUE(frame);
        EXPECT_EQ(GST_VIDEO_FRAME_WIDTH(frame.get()), 16);
        EXPECT_GT(GST_MINI_OBJECT_REFCOUNT_VALUE(buffer.get()), 1);
    }
    EXPECT_EQ(GST_MINI_OBJECT_REFCOUNT_VALUE(buffer.get()), 1);
    // Unmapped: the buffer's memory can be taken for writing again.
    MappedBuffer again(buffer.get(), GST_MAP_WRITE);
    EXPECT_TRUE(again);
    EXPECT_EQ(again.size(), GST_VIDEO_INFO_SIZE(&info));
}

TEST_F(GstHandles, NothingIsMappedFromNoBufferOrATooSmallOne)
{
    EXPECT_FALSE(MappedBuffer(nullptr, GST_MAP_READ));
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 16, 8);
    GstBufferPtr small(gst_buffer_new_allocate(nullptr, 4, nullptr));
    // I420 at 16x8 needs 128 bytes of luma and twice 32 of chroma, 192 in all, against the 4 here.
    EXPECT_FALSE(MappedVideoFrame(info, small.get(), GST_MAP_READ));
}

GstBusSyncReply counting(GstBus *, GstMessage *message, gpointer data)
{
    // Runs synchronously in the posting thread, here the test's own, so a plain int is enough.
    ++*static_cast<int *>(data);
    gst_message_unref(message); // a handler that drops a message frees it
    return GST_BUS_DROP;
}

void postTo(GstElement *element)
{
    gst_element_post_message(
        element, gst_message_new_application(GST_OBJECT(element), gst_structure_new_empty("t")));
}

TEST_F(GstHandles, ABusHandlerHearsMessagesUntilItGoesAndMovesWithItsOwner)
{
    GstElementPtr pipeline = sinkElement(gst_pipeline_new(nullptr));
    // Declared before the handler that points to it, so it outlives it.
    int heard = 0;
    BusSyncHandler kept;
    {
        BusSyncHandler handler(pipeline.get(), &counting, &heard);
        postTo(pipeline.get());
        EXPECT_EQ(heard, 1);
        kept = std::move(handler);
    }
    postTo(pipeline.get()); // the moved-from handler took nothing off the bus
    EXPECT_EQ(heard, 2);
    kept.reset();
    postTo(pipeline.get());
    EXPECT_EQ(heard, 2);
}

} // namespace
