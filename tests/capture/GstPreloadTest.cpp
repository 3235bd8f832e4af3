#include "capture/GstPreload.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

// After the preload, GStreamer is up and the elements of the capture pipeline are in memory:
// opening the camera then loads no library of its own.
TEST(GstPreloadTest, LeavesGStreamerStartedAndThePipelinesPluginsLoaded)
{
    {
        GstPreload preload;
        preload.wait();
        preload.wait(); // a second wait, and the destructor's, find the thread ended
    }
    ASSERT_TRUE(gst_is_initialized());
    for (const char *const *name = GstPreload::kMadeElements; *name; ++name) {
        GstElementFactory *factory = gst_element_factory_find(*name);
        ASSERT_NE(factory, nullptr) << *name;
        GstPlugin *plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory));
        ASSERT_NE(plugin, nullptr) << *name;
        EXPECT_TRUE(gst_plugin_is_loaded(plugin)) << *name;
        gst_object_unref(plugin);
        gst_object_unref(factory);
    }
}

// Skipping the plugins still leaves GStreamer started, with no thread left to wait for.
TEST(GstPreloadTest, StartsGStreamerAloneWhenThePluginsAreSkipped)
{
    GstPreload preload(GstPreload::Plugins::Skip);
    EXPECT_TRUE(gst_is_initialized());
    preload.wait();
}
