#include "engine/GstCaptureCaps.h"

#include "engine/FrameConversion.h"

namespace GstCaptureCaps {

GstCaps *rawCaps(const char *format, QSize size, std::optional<CaptureValues::Fraction> rate)
{
    GstCaps *caps =
        gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width", G_TYPE_INT,
                            size.width(), "height", G_TYPE_INT, size.height(), nullptr);
    if (rate)
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, rate->num, rate->den, nullptr);
    return caps;
}

GstCaps *modeCaps(const CameraMode &mode)
{
    GstCaps *caps = mode.isMjpeg()
                        ? gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, mode.size.width(),
                                              "height", G_TYPE_INT, mode.size.height(), nullptr)
                        : rawCaps(mode.format.toUtf8().constData(), mode.size);
    if (mode.rateNum > 0)
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, mode.rateNum, mode.rateDen,
                            nullptr);
    return caps;
}

GstCaps *previewCapsFor(QSize size)
{
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                               FrameConversion::kPreviewFormat, "width", G_TYPE_INT, size.width(),
                               "height", G_TYPE_INT, size.height(), nullptr);
}

void setCaps(GstElement *capsfilter, GstCaps *caps)
{
    g_object_set(capsfilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

} // namespace GstCaptureCaps
