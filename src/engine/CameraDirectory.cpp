/*
 * Lists the V4L2 cameras GStreamer knows and turns their caps into camera modes. findCameras()
 * takes path, name and bus from each device's properties and passes its caps to modesFromCaps(),
 * which pairs each size with each format at the structure's highest rate. The helpers each read
 * one kind of caps field and return an empty result, or rate 0/1, for a missing field or a shape
 * they don't handle.
 */
#include "engine/CameraDirectory.h"

#include "gstreamer/GstHandles.h"

namespace {

// The default 0/1 means no rate found; its value of 0 loses to any positive rate.
struct Rate {
    int num = 0;
    int den = 1;
    double value() const { return den > 0 ? double(num) / den : 0.0; }
};

// Ignores zero or negative parts. An equal rate does not replace the first: 30/1 stays when 60/2
// follows.
void consider(Rate &best, int num, int den)
{
    if (num > 0 && den > 0 && double(num) / den > best.value())
        best = {num, den};
}

/// The highest rate a caps field offers: a fraction, a list of them or a range.
Rate highestRate(const GValue *value)
{
    Rate best;
    if (!value)
        return best;
    if (GST_VALUE_HOLDS_FRACTION(value)) {
        consider(best, gst_value_get_fraction_numerator(value),
                 gst_value_get_fraction_denominator(value));
    } else if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
        const GValue *max = gst_value_get_fraction_range_max(value);
        consider(best, gst_value_get_fraction_numerator(max),
                 gst_value_get_fraction_denominator(max));
    } else if (GST_VALUE_HOLDS_LIST(value)) {
        for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
            // The recursion lets a list hold ranges as well as fractions; an entry without a
            // usable rate returns 0/1, which consider() drops.
            const Rate r = highestRate(gst_value_list_get_value(value, i));
            consider(best, r.num, r.den);
        }
    }
    return best;
}

QList<QSize> sizesOf(const GValue *width, const GValue *height)
{
    QList<QSize> sizes;
    if (!width || !height)
        return sizes;
    // Width and height must both be fixed or both be ranges; any other pairing gives no size, and
    // so no mode.
    if (G_VALUE_HOLDS_INT(width) && G_VALUE_HOLDS_INT(height)) {
        sizes << QSize(g_value_get_int(width), g_value_get_int(height));
    } else if (GST_VALUE_HOLDS_INT_RANGE(width) && GST_VALUE_HOLDS_INT_RANGE(height)) {
        // Both bounds are inclusive. Widths 320 to 1280 with heights 240 to 720 give 320x240,
        // 640x480, 800x600 and 1280x720; 1024x768 is too tall.
        for (const QSize size : CameraDirectory::commonSizes()) {
            if (size.width() >= gst_value_get_int_range_min(width) &&
                size.width() <= gst_value_get_int_range_max(width) &&
                size.height() >= gst_value_get_int_range_min(height) &&
                size.height() <= gst_value_get_int_range_max(height))
                sizes << size;
        }
    }
    return sizes;
}

QStringList formatsOf(const GValue *format)
{
    QStringList formats;
    if (!format)
        return formats;
    if (G_VALUE_HOLDS_STRING(format)) {
        formats << QString::fromUtf8(g_value_get_string(format));
    } else if (GST_VALUE_HOLDS_LIST(format)) {
        for (guint i = 0; i < gst_value_list_get_size(format); ++i)
            formats << formatsOf(gst_value_list_get_value(format, i));
    }
    return formats;
}

} // namespace

namespace CameraDirectory {

QList<QSize> commonSizes()
{
    return {{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1920, 1080}};
}

QList<CameraMode> modesFromCaps(const GstCaps *caps)
{
    QList<CameraMode> modes;
    for (guint i = 0; caps && i < gst_caps_get_size(caps); ++i) {
        const GstStructure *s = gst_caps_get_structure(caps, i);
        const bool mjpeg = gst_structure_has_name(s, "image/jpeg");
        if (!mjpeg && !gst_structure_has_name(s, "video/x-raw"))
            continue; // H.264 and the like: not a mode this station decodes
        const Rate rate = highestRate(gst_structure_get_value(s, "framerate"));
        // Motion JPEG gets one null format so that the inner loop runs once for it. Raw caps
        // without a readable format give an empty list and no mode.
        const QStringList formats =
            mjpeg ? QStringList{QString()} : formatsOf(gst_structure_get_value(s, "format"));
        for (const QSize size :
             sizesOf(gst_structure_get_value(s, "width"), gst_structure_get_value(s, "height"))) {
            for (const QString &format : formats) {
                CameraMode mode{mjpeg ? CameraMode::Kind::Mjpeg : CameraMode::Kind::Raw, format,
                                size, rate.num, rate.den};
                // Several structures can describe the same mode; the first is kept, in caps order.
                if (!modes.contains(mode))
                    modes << mode;
            }
        }
    }
    return modes;
}

QList<CameraInfo> findCameras()
{
    QList<CameraInfo> cameras;
    GstDeviceMonitorPtr monitor(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    // The monitor is not started, so this call may probe the hardware itself.
    GstObjectListPtr devices(gst_device_monitor_get_devices(monitor.get()));
    for (GList *l = devices.get(); l; l = l->next) {
        GstDevice *device = GST_DEVICE(l->data);
        // Owns the structure for the whole pass: api and path point into it and must not be used
        // after it is freed.
        GstStructurePtr owned(gst_device_get_properties(device));
        if (!owned)
            continue;
        const GstStructure *props = owned.get();
        const gchar *api = gst_structure_get_string(props, "device.api");
        const gchar *path = gst_structure_get_string(props, "device.path");
        if (!path)
            path = gst_structure_get_string(props, "api.v4l2.path");
        // A device that names no API is accepted on its path alone; one that names another API is
        // left out.
        if (path && (!api || g_str_equal(api, "v4l2"))) {
            CameraInfo camera;
            camera.path = QString::fromUtf8(path);
            GCharPtr name(gst_device_get_display_name(device));
            camera.name = QString::fromUtf8(name.get());
            // Without this property the string is null and busInfo stays empty.
            camera.busInfo =
                QString::fromUtf8(gst_structure_get_string(props, "v4l2.device.bus_info"));
            GstCapsPtr caps(gst_device_get_caps(device));
            // Null caps give no modes, yet the camera is still listed.
            camera.modes = modesFromCaps(caps.get());
            cameras << camera;
        }
    }
    return cameras;
}

} // namespace CameraDirectory
