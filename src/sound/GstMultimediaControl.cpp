#include "sound/GstMultimediaControl_p.h"

#include "gstreamer/GstHandles.h"
#include "gstreamer/VectorState.h"
#include "platform/RegularFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

// A damaged file must not hang the user-interface thread; a quarter-second sound decodes in
// milliseconds.
constexpr GstClockTime kDecodeTimeout = 5 * GST_SECOND;
constexpr GstClockTime kPullSlice = 20 * GST_MSECOND;

const QStringList kDefaultSinks = {QStringLiteral("pulsesink"), QStringLiteral("alsasink")};

void ensureGstreamer()
{
    // Not skipped on gst_is_initialized(): the camera may be starting GStreamer on its own
    // thread, which reports it initialized before the plugin registry is read. gst_init()
    // waits for that start to finish.
    gst_init(nullptr, nullptr);
}

/// Quiets GStreamer's log categories of the audio sinks while a candidate is tried: a station
/// without a sound card or sound server is normal and not worth a warning.
class QuietSinkLogs {
public:
    QuietSinkLogs()
    {
        static const char *const kNames[] = {"pulse",      "alsa",          "GST_ERROR_SYSTEM",
                                             "GST_STATES", "audiobasesink", "audiosink",
                                             "ringbuffer"};
        const GSListPtr all(gst_debug_get_all_categories());
        for (GSList *item = all.get(); item; item = item->next) {
            auto *category = static_cast<GstDebugCategory *>(item->data);
            for (const char *name : kNames) {
                if (g_strcmp0(gst_debug_category_get_name(category), name) == 0) {
                    m_saved.append({category, gst_debug_category_get_threshold(category)});
                    gst_debug_category_set_threshold(category, GST_LEVEL_NONE);
                }
            }
        }
    }
    ~QuietSinkLogs()
    {
        for (const auto &[category, level] : m_saved)
            gst_debug_category_set_threshold(category, level);
    }

private:
    QList<std::pair<GstDebugCategory *, GstDebugLevel>> m_saved;
};

void linkDynamicPad(GstElement *, GstPad *pad, gpointer next)
{
    const GstPadPtr sinkPad(gst_element_get_static_pad(static_cast<GstElement *>(next), "sink"));
    if (!gst_pad_is_linked(sinkPad.get()))
        gst_pad_link(pad, sinkPad.get());
}

/// Takes over the reference releaseInBackground() handed on.
void tearDown(GstElement *pipeline, gpointer)
{
    GstElementPtr owned(pipeline);
    gst_element_set_state(owned.get(), GST_STATE_NULL);
}

} // namespace

namespace GstSound {

GstElementPtr makeSink(const QString &description)
{
    GError *error = nullptr;
    GstElementPtr sink = sinkElement(gst_parse_launch(description.toUtf8().constData(), &error));
    const GErrorPtr failure(error);
    if (failure || !sink)
        return nullptr;
    // Without a device the silent sink still keeps time, so a sound lasts as long as it would.
    if (description == kSilentSink)
        g_object_set(sink.get(), "sync", TRUE, nullptr);
    return sink;
}

/// The file's samples as interleaved 16-bit PCM, read through wavparse to the end.
bool decodeWave(const QString &path, Decoded &out)
{
    GstElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("shutter-decode"))));
    const GstElementPtr sourceElement = makeElement("filesrc");
    const GstElementPtr parserElement = makeElement("wavparse");
    const GstElementPtr convertElement = makeElement("audioconvert");
    const GstElementPtr sinkElement = makeElement("appsink");
    if (!sourceElement || !parserElement || !convertElement || !sinkElement)
        return false;
    GstElement *source = sourceElement.get();
    GstElement *parser = parserElement.get();
    GstElement *convert = convertElement.get();
    GstElement *sink = sinkElement.get();
    // The path is a property, never part of a pipeline description: no file name can add
    // elements or options.
    g_object_set(source, "location", QFile::encodeName(path).constData(), nullptr);
    GstCapsPtr pcmCaps(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE",
                                           "layout", G_TYPE_STRING, "interleaved", nullptr));
    g_object_set(sink, "caps", pcmCaps.get(), "sync", FALSE, "max-buffers", 0, nullptr);
    gst_bin_add_many(GST_BIN(pipeline.get()), source, parser, convert, sink, nullptr);
    if (!gst_element_link(source, parser) || !gst_element_link(convert, sink))
        return false;
    // wavparse has its source pad from the start; should a version add it only once the
    // header is read, it is linked when it appears.
    if (!gst_element_link(parser, convert))
        g_signal_connect(parser, "pad-added", G_CALLBACK(linkDynamicPad), convert);

    QByteArray pcm;
    GstCapsPtr caps;
    bool ok = false;
    if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        // appsink holds back its end of stream until every sample has been taken, so the
        // samples are pulled while the file is read; the bus tells of a failure meanwhile.
        GstBusPtr bus(gst_element_get_bus(pipeline.get()));
        const GstClockTime deadline = gst_util_get_timestamp() + kDecodeTimeout;
        while (gst_util_get_timestamp() < deadline) {
            GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kPullSlice));
            if (sample) {
                if (!caps && gst_sample_get_caps(sample.get()))
                    caps.reset(gst_caps_copy(gst_sample_get_caps(sample.get())));
                MappedBuffer map(gst_sample_get_buffer(sample.get()), GST_MAP_READ);
                if (map)
                    pcm.append(reinterpret_cast<const char *>(map.data()),
                               static_cast<qsizetype>(map.size()));
                continue;
            }
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) {
                ok = true;
                break;
            }
            GstMessagePtr error(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
            if (error)
                break;
        }
    }
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    if (!ok || !caps || pcm.isEmpty())
        return false;

    int channels = 0;
    gst_structure_get_int(gst_caps_get_structure(caps.get(), 0), "channels", &channels);
    if (channels <= 0)
        return false;
    out.caps = std::move(caps);
    out.pcm = std::move(pcm);
    out.bytesPerFrame = 2 * channels;
    return true;
}

/// Stops and frees a pipeline on GStreamer's own threads: stopping a sink that is playing
/// waits for its streaming thread, which a still has no reason to wait for.
void releaseInBackground(GstElementPtr pipeline)
{
    if (!pipeline)
        return;
    GstElement *element = pipeline.release();
    gst_element_call_async(element, tearDown, nullptr, nullptr);
}

/// Sets a property only where the element has it (the audio sinks, not the silent one).
void setIfPresent(GstElement *element, const char *name, gint64 value)
{
    GParamSpec *property = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
    if (!property)
        return;
    TypedValue v(G_TYPE_INT64);
    g_value_set_int64(v.get(), value);
    // The sinks' time properties differ in type (gint64 or guint64): the value is converted.
    TypedValue converted(property->value_type);
    if (g_value_transform(v.get(), converted.get()))
        g_object_set_property(G_OBJECT(element), name, converted.get());
}

} // namespace GstSound

using namespace GstSound;

GstMultimediaControl::GstMultimediaControl() : GstMultimediaControl(kDefaultSinks) {}

GstMultimediaControl::GstMultimediaControl(const QStringList &sinkCandidates)
    : d(std::make_unique<Private>())
{
    ensureGstreamer();
    d->candidates = sinkCandidates;
    d->stopTimer.setSingleShot(true);
    d->stopTimer.setInterval(0);
    QObject::connect(&d->stopTimer, &QTimer::timeout, &d->stopTimer, [p = d.get()] {
        if (p->stopPending)
            p->pause();
    });
}

GstMultimediaControl::~GstMultimediaControl() = default;

void GstMultimediaControl::setCommand(const QString &command)
{
    if (command.compare(QLatin1String("Open"), Qt::CaseInsensitive) == 0)
        d->openFile();
    else if (command.compare(QLatin1String("Play"), Qt::CaseInsensitive) == 0)
        d->play();
    else if (command.compare(QLatin1String("Stop"), Qt::CaseInsensitive) == 0)
        d->stop();
    else if (command.compare(QLatin1String("Close"), Qt::CaseInsensitive) == 0)
        d->closePlayback();
}

void GstMultimediaControl::setDeviceType(const QString &deviceType)
{
    d->deviceType = deviceType;
}

void GstMultimediaControl::setFileName(const QString &fileName)
{
    d->fileName = fileName;
}

QString GstMultimediaControl::firstReadySink(const QStringList &candidates)
{
    ensureGstreamer();
    for (const QString &description : candidates) {
        GstElementPtr sink = makeSink(description);
        if (!sink)
            continue;
        QuietSinkLogs quiet;
        const GstStateChangeReturn result = gst_element_set_state(sink.get(), GST_STATE_READY);
        gst_element_set_state(sink.get(), GST_STATE_NULL);
        if (result != GST_STATE_CHANGE_FAILURE)
            return description;
    }
    return kSilentSink;
}
