#pragma once

// Owning wrappers for the GStreamer and GLib handles the capture engine and the shutter sound
// hold. Only files in src/engine and src/sound include this header.

#include <gst/gst.h>

#include <memory>

template <typename T> struct GstUnref {
    void operator()(T *p) const { gst_object_unref(p); }
};
struct GstCapsUnref {
    void operator()(GstCaps *p) const { gst_caps_unref(p); }
};
struct GstSampleUnref {
    void operator()(GstSample *p) const { gst_sample_unref(p); }
};
struct GstMessageUnref {
    void operator()(GstMessage *p) const { gst_message_unref(p); }
};
struct GstBufferUnref {
    void operator()(GstBuffer *p) const { gst_buffer_unref(p); }
};
struct GErrorFree {
    void operator()(GError *p) const { g_error_free(p); }
};
struct GFree {
    void operator()(void *p) const { g_free(p); }
};

using GstElementPtr = std::unique_ptr<GstElement, GstUnref<GstElement>>;
using GstPadPtr = std::unique_ptr<GstPad, GstUnref<GstPad>>;
using GstBusPtr = std::unique_ptr<GstBus, GstUnref<GstBus>>;
using GstDevicePtr = std::unique_ptr<GstDevice, GstUnref<GstDevice>>;
using GstClockPtr = std::unique_ptr<GstClock, GstUnref<GstClock>>;
using GstDeviceMonitorPtr = std::unique_ptr<GstDeviceMonitor, GstUnref<GstDeviceMonitor>>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
using GstBufferPtr = std::unique_ptr<GstBuffer, GstBufferUnref>;
using GstSamplePtr = std::unique_ptr<GstSample, GstSampleUnref>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFree>;

/// Takes the floating reference of a freshly made element, so the wrapper owns one real
/// reference whether or not a bin later takes the element.
inline GstElementPtr makeElement(const char *factory, const char *name = nullptr)
{
    GstElement *element = gst_element_factory_make(factory, name);
    if (element)
        gst_object_ref_sink(element);
    return GstElementPtr(element);
}
