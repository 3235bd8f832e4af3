/*
 * Builds the caps that describe raw, JPEG and preview frames, and sets them on a filter element.
 * Format and size are fixed in the caps, while a frame rate is added only when one is known.
 */
#include "engine/GstCaptureCaps.h"

#include "engine/FrameConversion.h"

namespace GstCaptureCaps {

GstCapsPtr rawCaps(const char *format, QSize size, std::optional<CaptureValues::Fraction> rate)
{
    GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width",
                                        G_TYPE_INT, size.width(), "height", G_TYPE_INT,
                                        size.height(), nullptr));
    // Without this field the caps accept whatever rate the source offers.
    if (rate)
        gst_caps_set_simple(caps.get(), "framerate", GST_TYPE_FRACTION, rate->num, rate->den,
                            nullptr);
    return caps;
}

GstCapsPtr modeCaps(const CameraMode &mode)
{
    // The temporary UTF-8 string lives until rawCaps() returns, by which time the caps hold their
    // own copy.
    GstCapsPtr caps =
        mode.isMjpeg()
            ? GstCapsPtr(gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, mode.size.width(),
                                             "height", G_TYPE_INT, mode.size.height(), nullptr))
            : rawCaps(mode.format.toUtf8().constData(), mode.size);
    // A numerator of 0 means no known rate, whereas 30 over 1 adds framerate 30/1.
    if (mode.rateNum > 0)
        gst_caps_set_simple(caps.get(), "framerate", GST_TYPE_FRACTION, mode.rateNum, mode.rateDen,
                            nullptr);
    return caps;
}

GstCapsPtr previewCapsFor(QSize size)
{
    return GstCapsPtr(gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, FrameConversion::kPreviewFormat, "width",
        G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(), nullptr));
}

void setCaps(GstElement *capsfilter, const GstCapsPtr &caps)
{
    // The element takes its own reference, so the caller's pointer may go afterwards.
    g_object_set(capsfilter, "caps", caps.get(), nullptr);
}

} // namespace GstCaptureCaps
