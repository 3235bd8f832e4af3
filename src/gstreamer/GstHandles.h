#pragma once

// Owning wrappers for the GStreamer and GLib handles the capture engine and the shutter sound
// hold. Only files in src/engine and src/sound include this header.

#include <gst/gst.h>
#include <gst/video/video.h>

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
struct GstStructureFree {
    void operator()(GstStructure *p) const { gst_structure_free(p); }
};
struct GstVideoConverterFree {
    void operator()(GstVideoConverter *p) const { gst_video_converter_free(p); }
};
/// A list of objects the caller owns, such as gst_device_monitor_get_devices() gives.
struct GstObjectListFree {
    void operator()(GList *p) const { g_list_free_full(p, gst_object_unref); }
};
struct GSListFree {
    void operator()(GSList *p) const { g_slist_free(p); }
};
struct GstClockIdUnref {
    void operator()(void *p) const { gst_clock_id_unref(p); }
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
using GstStructurePtr = std::unique_ptr<GstStructure, GstStructureFree>;
using GstVideoConverterPtr = std::unique_ptr<GstVideoConverter, GstVideoConverterFree>;
using GstObjectListPtr = std::unique_ptr<GList, GstObjectListFree>;
using GstClockIdPtr = std::unique_ptr<void, GstClockIdUnref>;
/// A list whose entries the list does not own.
using GSListPtr = std::unique_ptr<GSList, GSListFree>;

/// Owns the floating reference of a freshly made object (an element, a bin), so the wrapper
/// holds one real reference whether or not a bin later takes it.
inline GstElementPtr sinkElement(GstElement *element)
{
    if (element)
        gst_object_ref_sink(element);
    return GstElementPtr(element);
}

/// Takes the floating reference of a freshly made element, so the wrapper owns one real
/// reference whether or not a bin later takes the element.
inline GstElementPtr makeElement(const char *factory, const char *name = nullptr)
{
    return sinkElement(gst_element_factory_make(factory, name));
}

/// A sync handler on an element's bus, set for as long as this lives; `notify` frees `data`
/// once the handler is off the bus.
class BusSyncHandler {
public:
    BusSyncHandler() = default;
    BusSyncHandler(GstElement *element, GstBusSyncHandler handler, gpointer data,
                   GDestroyNotify notify = nullptr)
        : m_bus(gst_element_get_bus(element))
    {
        gst_bus_set_sync_handler(m_bus.get(), handler, data, notify);
    }
    ~BusSyncHandler() { reset(); }
    BusSyncHandler(BusSyncHandler &&) = default;
    BusSyncHandler &operator=(BusSyncHandler &&other)
    {
        reset();
        m_bus = std::move(other.m_bus);
        return *this;
    }

    /// Takes the handler off the bus: no message reaches it from here on.
    void reset()
    {
        if (m_bus)
            gst_bus_set_sync_handler(m_bus.get(), nullptr, nullptr, nullptr);
        m_bus.reset();
    }

private:
    GstBusPtr m_bus;
};

/// A buffer's memory mapped for as long as this lives.
class MappedBuffer {
public:
    MappedBuffer(GstBuffer *buffer, GstMapFlags flags)
        : m_buffer(buffer), m_mapped(buffer && gst_buffer_map(buffer, &m_map, flags))
    {
    }
    ~MappedBuffer()
    {
        if (m_mapped)
            gst_buffer_unmap(m_buffer, &m_map);
    }
    MappedBuffer(const MappedBuffer &) = delete;
    MappedBuffer &operator=(const MappedBuffer &) = delete;

    explicit operator bool() const { return m_mapped; }
    const guint8 *data() const { return m_map.data; }
    gsize size() const { return m_map.size; }

private:
    GstBuffer *m_buffer;
    GstMapInfo m_map{};
    bool m_mapped;
};

/// A video frame of a buffer mapped for as long as this lives.
class MappedVideoFrame {
public:
    MappedVideoFrame(const GstVideoInfo &info, GstBuffer *buffer, GstMapFlags flags)
        : m_mapped(gst_video_frame_map(&m_frame, &info, buffer, flags))
    {
    }
    ~MappedVideoFrame()
    {
        if (m_mapped)
            gst_video_frame_unmap(&m_frame);
    }
    MappedVideoFrame(const MappedVideoFrame &) = delete;
    MappedVideoFrame &operator=(const MappedVideoFrame &) = delete;

    explicit operator bool() const { return m_mapped; }
    GstVideoFrame *get() { return &m_frame; }

private:
    GstVideoFrame m_frame{};
    bool m_mapped;
};

/// A GValue of one type, unset when it goes.
class TypedValue {
public:
    explicit TypedValue(GType type) { g_value_init(&m_value, type); }
    ~TypedValue() { g_value_unset(&m_value); }
    TypedValue(const TypedValue &) = delete;
    TypedValue &operator=(const TypedValue &) = delete;

    GValue *get() { return &m_value; }

private:
    GValue m_value = G_VALUE_INIT;
};
