#include "capture/GstPreload.h"

#include <gst/gst.h>

// Not the clock overlay: its class sets up Pango's fonts through fontconfig, which must not
// overlap Qt setting up its own fonts on the main thread.
const char *const GstPreload::kMadeElements[] = {"videotestsrc", "jpegdec",    "videoconvert",
                                                 "videoscale",   "capsfilter", "tee",
                                                 "queue",        "appsink",    nullptr};

namespace {

void preload()
{
    // Made once: a class is set up when its first element is made (the clock overlay's font map
    // among them), and that stays for the program's lifetime.
    for (const char *const *name = GstPreload::kMadeElements; *name; ++name) {
        if (GstElement *element = gst_element_factory_make(*name, nullptr))
            gst_object_unref(gst_object_ref_sink(element));
    }
    // The camera source's library only: an element of it would be free to look at devices.
    if (GstElementFactory *factory = gst_element_factory_find("v4l2src")) {
        if (GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory)))
            gst_object_unref(loaded);
        gst_object_unref(factory);
    }
}

} // namespace

GstPreload::GstPreload(Plugins plugins)
{
    // GStreamer itself starts here, on the caller's thread. Not skipped on gst_is_initialized():
    // a start under way on another thread reports itself initialized before its plugin
    // registry is read, and gst_init() waits for it.
    gst_init(nullptr, nullptr);
    if (plugins == Plugins::Load)
        m_thread = std::thread(preload);
}

GstPreload::~GstPreload()
{
    wait();
}

void GstPreload::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}
