#include "sound/GstMultimediaControl.h"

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
const QString kSilentSink = QStringLiteral("fakesink");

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
        GSList *all = gst_debug_get_all_categories();
        for (GSList *item = all; item; item = item->next) {
            auto *category = static_cast<GstDebugCategory *>(item->data);
            for (const char *name : kNames) {
                if (g_strcmp0(gst_debug_category_get_name(category), name) == 0) {
                    m_saved.append({category, gst_debug_category_get_threshold(category)});
                    gst_debug_category_set_threshold(category, GST_LEVEL_NONE);
                }
            }
        }
        g_slist_free(all);
    }
    ~QuietSinkLogs()
    {
        for (const auto &[category, level] : m_saved)
            gst_debug_category_set_threshold(category, level);
    }

private:
    QList<std::pair<GstDebugCategory *, GstDebugLevel>> m_saved;
};

GstElementPtr makeSink(const QString &description)
{
    GError *error = nullptr;
    GstElement *element = gst_parse_launch(description.toUtf8().constData(), &error);
    if (element)
        gst_object_ref_sink(element);
    GstElementPtr sink(element);
    const GErrorPtr failure(error);
    if (failure || !sink)
        return nullptr;
    // Without a device the silent sink still keeps time, so a sound lasts as long as it would.
    if (description == kSilentSink)
        g_object_set(sink.get(), "sync", TRUE, nullptr);
    return sink;
}

struct Decoded {
    QString path;
    FileStamp stamp;
    GstCapsPtr caps;
    QByteArray pcm;
    int bytesPerFrame = 0;
};

void linkDynamicPad(GstElement *, GstPad *pad, gpointer next)
{
    const GstPadPtr sinkPad(gst_element_get_static_pad(static_cast<GstElement *>(next), "sink"));
    if (!gst_pad_is_linked(sinkPad.get()))
        gst_pad_link(pad, sinkPad.get());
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

/// Takes over the reference releaseInBackground() handed on.
void tearDown(GstElement *pipeline, gpointer)
{
    GstElementPtr owned(pipeline);
    gst_element_set_state(owned.get(), GST_STATE_NULL);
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

} // namespace

/// What the playback pipeline told: its failure, read from its bus as messages are posted (on
/// the posting thread, so that nothing queues up over a day of stills and a still reads no bus),
/// and which sounds the streaming thread took, from a probe on the source's pad: conversion and
/// the sink take each sound within that same push. Not at the sink: resampling numbers its
/// buffers anew. Shared with the handler and the probe, which may outlive the control's hold.
struct PlaybackState {
    std::mutex mutex;
    std::condition_variable changed;
    bool failed = false;
    quint64 reached = 0; // the number of the last sound pushed downstream

    static GstBusSyncReply onMessage(GstBus *, GstMessage *message, gpointer data)
    {
        const GstMessagePtr owned(message); // dropped messages are the handler's to free
        VectorState::clearOnThreadEntry(message);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            PlaybackState &state = **static_cast<std::shared_ptr<PlaybackState> *>(data);
            {
                std::lock_guard lock(state.mutex);
                state.failed = true;
            }
            state.changed.notify_all();
        }
        return GST_BUS_DROP;
    }
    /// Each sound is one buffer whose offset is its number.
    static GstPadProbeReturn onBuffer(GstPad *, GstPadProbeInfo *info, gpointer data)
    {
        PlaybackState &state = **static_cast<std::shared_ptr<PlaybackState> *>(data);
        const guint64 number = GST_BUFFER_OFFSET(GST_PAD_PROBE_INFO_BUFFER(info));
        {
            std::lock_guard lock(state.mutex);
            state.reached = std::max<quint64>(state.reached, number);
        }
        state.changed.notify_all();
        return GST_PAD_PROBE_OK;
    }
    static void release(gpointer data)
    {
        delete static_cast<std::shared_ptr<PlaybackState> *>(data);
    }
};

/// How far ahead of the pipeline's clock a sound is placed, so that a sound card's own latency
/// does not swallow the click's first milliseconds. The silent sink has no latency: it takes the
/// sound at once, without its streaming thread sleeping until then.
constexpr GstClockTime kLead = 40 * GST_MSECOND;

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

struct GstMultimediaControl::Private {
    QStringList candidates;
    QString sink; // empty until the first Open chooses one
    QString deviceType;
    QString fileName;
    Decoded sound;
    bool soundValid = false;
    int decodes = 0;
    int builds = 0;
    // One pipeline per decoded sound, kept running from one still to the next, as an opened
    // sound device stays open between plays. A Play hands the sink the sound as one buffer placed
    // at the clock's present: no seek, no flush and no state change, also when it restarts a sound
    // that still plays, whose rest the new one replaces.
    GstElementPtr pipeline;
    GstElement *source = nullptr;            // the pipeline's appsrc
    GstBufferPtr samples;                    // the decoded sound, shared by every play's buffer
    GstClockTime length = 0;                 // of the sound
    GstClockTime lead = 0;                   // how far ahead of the present a sound is placed
    std::shared_ptr<PlaybackState> playback; // of `pipeline`
    bool open = false;
    bool played = false;     // a sound was handed to the sink since the last Stop
    bool paused = false;     // a started sound stopped by Close or Stop
    bool running = false;    // the pipeline is PLAYING
    quint64 plays = 0;       // numbers the sounds handed to the sink
    GstClockTime endsAt = 0; // running time at which the last sound ends
    // A Close stops a playing sound once control returns to the event loop, unless a Play
    // comes first: a still's Close, Open and Play restart the sound without stopping it. One
    // timer, kept: a still arms it and disarms it again on the window's thread, with no event
    // posted and no wake of the event loop.
    bool stopPending = false;
    QTimer stopTimer;

    void chooseSink()
    {
        if (sink.isEmpty())
            sink = firstReadySink(candidates);
    }

    void openFile()
    {
        closePlayback();
        const std::optional<FileStamp> stamp = regularFileStamp(fileName);
        if (!stamp)
            return;
        if (!soundValid || sound.path != fileName || !(sound.stamp == *stamp)) {
            soundValid = false;
            dropPipeline();
            Decoded decoded;
            ++decodes;
            if (!decodeWave(fileName, decoded))
                return;
            decoded.path = fileName;
            decoded.stamp = *stamp;
            sound = std::move(decoded);
            soundValid = true;
        }
        chooseSink();
        if (!pipeline || failed())
            buildPipeline();
        open = pipeline != nullptr;
    }

    bool failed()
    {
        std::lock_guard lock(playback->mutex);
        return playback->failed;
    }

    void dropPipeline()
    {
        if (pipeline) {
            GstBusPtr bus(gst_element_get_bus(pipeline.get()));
            gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
        }
        releaseInBackground(std::move(pipeline));
        source = nullptr;
        samples.reset();
        playback.reset();
        played = false;
        paused = false;
        running = false;
        cancelStop();
    }

    void cancelStop()
    {
        stopPending = false;
        stopTimer.stop();
    }

    /// appsrc, conversion to what the sink takes, the sink; paused until the first Play. The
    /// sink never waits for a preroll (async off), so that neither a start nor a stop of the
    /// pipeline waits for a sound, and a sound card's buffer holds a whole sound, so that
    /// handing it one never blocks the streaming thread.
    void buildPipeline()
    {
        dropPipeline();
        ++builds;
        GstElementPtr bin(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("shutter-sound"))));
        GstElementPtr appsrc = makeElement("appsrc");
        GstElementPtr convert = makeElement("audioconvert");
        GstElementPtr resample = makeElement("audioresample");
        GstElementPtr sinkElement = makeSink(sink);
        bool silent = sink == kSilentSink;
        if (!sinkElement) {
            sinkElement = makeSink(kSilentSink);
            silent = true;
        }
        if (!appsrc || !convert || !resample || !sinkElement)
            return;
        g_object_set(appsrc.get(), "caps", sound.caps.get(), "format", GST_FORMAT_TIME, nullptr);
        g_object_set(sinkElement.get(), "async", FALSE, nullptr);
        gint rate = 0;
        gst_structure_get_int(gst_caps_get_structure(sound.caps.get(), 0), "rate", &rate);
        const GstClockTime soundLength =
            rate > 0 ? gst_util_uint64_scale(
                           static_cast<guint64>(sound.pcm.size() / sound.bytesPerFrame), GST_SECOND,
                           static_cast<guint64>(rate))
                     : 0;
        // In microseconds; a restart places the new sound over the rest of the last one at once,
        // where the sink would otherwise wait a second before it believes the jump.
        setIfPresent(sinkElement.get(), "buffer-time",
                     static_cast<gint64>(
                         std::max<GstClockTime>(2 * (soundLength + kLead), 200 * GST_MSECOND) /
                         GST_USECOND));
        setIfPresent(sinkElement.get(), "discont-wait", 0);
        gst_bin_add_many(GST_BIN(bin.get()), appsrc.get(), convert.get(), resample.get(),
                         sinkElement.get(), nullptr);
        if (!gst_element_link_many(appsrc.get(), convert.get(), resample.get(), sinkElement.get(),
                                   nullptr))
            return;
        // The system's clock, not a sound card's: a card's clock stands still while it has
        // nothing to play, and a sound is placed by the clock's present.
        const GstClockPtr clock(gst_system_clock_obtain());
        gst_pipeline_use_clock(GST_PIPELINE(bin.get()), clock.get());
        auto state = std::make_shared<PlaybackState>();
        GstBusPtr bus(gst_element_get_bus(bin.get()));
        gst_bus_set_sync_handler(bus.get(), PlaybackState::onMessage,
                                 new std::shared_ptr<PlaybackState>(state), PlaybackState::release);
        const GstPadPtr sourcePad(gst_element_get_static_pad(appsrc.get(), "src"));
        gst_pad_add_probe(sourcePad.get(), GST_PAD_PROBE_TYPE_BUFFER, PlaybackState::onBuffer,
                          new std::shared_ptr<PlaybackState>(state), PlaybackState::release);
        if (gst_element_set_state(bin.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
            gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
            gst_element_set_state(bin.get(), GST_STATE_NULL);
            return;
        }
        source = appsrc.get();
        samples.reset(
            gst_buffer_new_memdup(sound.pcm.constData(), static_cast<gsize>(sound.pcm.size())));
        length = soundLength;
        lead = silent ? 0 : kLead;
        pipeline = std::move(bin);
        playback = std::move(state);
    }

    /// The pipeline's running time now; the clock runs only while it plays.
    GstClockTime now() const
    {
        const GstClockPtr clock(gst_element_get_clock(pipeline.get()));
        if (!clock)
            return 0;
        const GstClockTime time = gst_clock_get_time(clock.get());
        const GstClockTime base = gst_element_get_base_time(pipeline.get());
        return time > base ? time - base : 0;
    }

    /// Hands the sink the whole sound, placed a little ahead of the present.
    bool start()
    {
        if (!running) {
            if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) ==
                GST_STATE_CHANGE_FAILURE)
                return false;
            running = true;
        }
        // Shares the samples: nothing downstream writes into a buffer that another holds.
        GstBuffer *buffer = gst_buffer_copy(samples.get());
        const GstClockTime at = now() + lead;
        GST_BUFFER_PTS(buffer) = at;
        GST_BUFFER_DURATION(buffer) = length;
        GST_BUFFER_OFFSET(buffer) = ++plays;
        endsAt = at + length;
        return gst_app_src_push_buffer(GST_APP_SRC(source), buffer) == GST_FLOW_OK;
    }

    void play()
    {
        if (!open || !pipeline)
            return;
        cancelStop();
        if (failed() || !start()) {
            // A sink that failed is built again once; a second failure is silence.
            buildPipeline();
            open = pipeline != nullptr;
            if (!open || !start())
                return;
        }
        played = true;
        paused = false;
    }

    void pause()
    {
        cancelStop();
        if (pipeline && played && !paused) {
            gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
            running = false;
            paused = true;
        }
    }

    /// Stops the sound; the next Play starts it from its beginning, which every Play does.
    void stop()
    {
        pause();
        played = false;
    }

    /// Stops a sound that is playing; the pipeline stays ready for the next Open.
    void closePlayback()
    {
        open = false;
        if (!pipeline || !played || paused || stopPending)
            return;
        if (!QCoreApplication::instance()) {
            pause();
            return;
        }
        stopPending = true;
        stopTimer.start();
    }

    ~Private() { dropPipeline(); }
};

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

QString GstMultimediaControl::deviceType() const
{
    return d->deviceType;
}

QString GstMultimediaControl::fileName() const
{
    return d->fileName;
}

bool GstMultimediaControl::isOpen() const
{
    return d->open;
}

QString GstMultimediaControl::sinkDescription() const
{
    return d->sink;
}

qint64 GstMultimediaControl::openFrames() const
{
    if (!d->open || !d->soundValid)
        return 0;
    return d->sound.pcm.size() / d->sound.bytesPerFrame;
}

int GstMultimediaControl::decodeCount() const
{
    return d->decodes;
}

int GstMultimediaControl::pipelineBuildCount() const
{
    return d->builds;
}

bool GstMultimediaControl::isPlaying() const
{
    return d->pipeline && d->played && !d->paused;
}

bool GstMultimediaControl::waitForEnd(int timeoutMs)
{
    if (!d->pipeline || !d->played || d->paused)
        return false;
    PlaybackState &state = *d->playback;
    const quint64 number = d->plays;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        std::unique_lock lock(state.mutex);
        if (!state.changed.wait_until(lock, deadline,
                                      [&] { return state.reached >= number || state.failed; }) ||
            state.failed)
            return false;
    }
    // The sink has the sound; it is heard to its end by the pipeline's clock.
    const GstClockTime now = d->now();
    if (d->endsAt > now) {
        const auto rest = std::chrono::nanoseconds(d->endsAt - now);
        if (std::chrono::steady_clock::now() + rest > deadline)
            return false;
        std::this_thread::sleep_for(rest);
    }
    std::lock_guard lock(state.mutex);
    return !state.failed;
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
