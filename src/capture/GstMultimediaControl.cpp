#include "capture/GstMultimediaControl.h"

#include "capture/GstHandles.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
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
    if (error) {
        g_error_free(error);
        if (element)
            gst_object_unref(element);
        return nullptr;
    }
    if (!element)
        return nullptr;
    gst_object_ref_sink(element);
    GstElementPtr sink(element);
    // Without a device the silent sink still keeps time, so a sound lasts as long as it would.
    if (description == kSilentSink)
        g_object_set(sink.get(), "sync", TRUE, nullptr);
    return sink;
}

/// What tells one file from another, read with a single stat: no time is converted, so a still
/// does not consult the time zone.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    time_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const FileStamp &) const = default;
};

std::optional<FileStamp> stampOf(const QString &path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                     info.st_mtim.tv_nsec};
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
    GstPad *sinkPad = gst_element_get_static_pad(static_cast<GstElement *>(next), "sink");
    if (!gst_pad_is_linked(sinkPad))
        gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

/// The file's samples as interleaved 16-bit PCM, read through wavparse to the end.
bool decodeWave(const QString &path, Decoded &out)
{
    GstElementPtr pipeline(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("shutter-decode"))));
    GstElement *source = gst_element_factory_make("filesrc", nullptr);
    GstElement *parser = gst_element_factory_make("wavparse", nullptr);
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    if (!source || !parser || !convert || !sink) {
        for (GstElement *e : {source, parser, convert, sink}) {
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        }
        return false;
    }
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
                GstBuffer *buffer = gst_sample_get_buffer(sample.get());
                GstMapInfo map;
                if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    pcm.append(reinterpret_cast<const char *>(map.data),
                               static_cast<qsizetype>(map.size));
                    gst_buffer_unmap(buffer, &map);
                }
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

void tearDown(GstElement *pipeline, gpointer)
{
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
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

/// The samples of one pipeline, fed to its appsrc when it asks: at its start and after every
/// seek, which is how a play is rewound. The appsrc owns it and frees it with itself, so a
/// pipeline torn down in the background never reaches a freed feed.
struct Feed {
    explicit Feed(GstBuffer *buffer) : samples(buffer) {}
    ~Feed() { gst_buffer_unref(samples); }
    Feed(const Feed &) = delete;
    Feed &operator=(const Feed &) = delete;

    GstBuffer *samples;
    std::atomic<bool> pending{true};

    static void needData(GstAppSrc *source, guint, gpointer feed)
    {
        auto *self = static_cast<Feed *>(feed);
        if (!self->pending.exchange(false))
            return;
        // Shared, never copied: nothing downstream writes into a buffer that another holds.
        gst_app_src_push_buffer(source, gst_buffer_ref(self->samples));
        gst_app_src_end_of_stream(source);
    }
    // Called while the seek holds the streaming thread, before appsrc drops what it queued.
    static gboolean seekData(GstAppSrc *, guint64, gpointer feed)
    {
        static_cast<Feed *>(feed)->pending = true;
        return TRUE;
    }
    static void destroy(gpointer feed) { delete static_cast<Feed *>(feed); }
};

/// What the playback pipeline's bus told: its end and its failure. Its messages are read as
/// they are posted, on the posting thread, so that nothing queues up over a day of stills and a
/// still reads no bus. Shared with the handler, which may outlive the control's hold on it.
struct PlaybackState {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool failed = false;

    static GstBusSyncReply onMessage(GstBus *, GstMessage *message, gpointer data)
    {
        const GstMessagePtr owned(message); // dropped messages are the handler's to free
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
            PlaybackState &state = **static_cast<std::shared_ptr<PlaybackState> *>(data);
            {
                std::lock_guard lock(state.mutex);
                (type == GST_MESSAGE_EOS ? state.ended : state.failed) = true;
            }
            state.changed.notify_all();
        }
        return GST_BUS_DROP;
    }
    static void release(gpointer data)
    {
        delete static_cast<std::shared_ptr<PlaybackState> *>(data);
    }
};

struct GstMultimediaControl::Private {
    QStringList candidates;
    QString sink; // empty until the first Open chooses one
    QString deviceType;
    QString fileName;
    Decoded sound;
    bool soundValid = false;
    int decodes = 0;
    int builds = 0;
    // One pipeline per decoded sound, kept prerolled from one still to the next, as the
    // original control keeps its device open: a still only rewinds it and starts it.
    GstElementPtr pipeline;
    std::shared_ptr<PlaybackState> playback; // of `pipeline`
    bool open = false;
    bool played = false; // started since it was built or rewound while paused
    bool paused = false; // a started sound stopped by Close or Stop
    // A Close stops a playing sound once control returns to the event loop, unless a Play
    // comes first: a still's Close, Open and Play restart the sound with a single seek.
    bool stopPending = false;
    QObject stopContext;

    void chooseSink()
    {
        if (sink.isEmpty())
            sink = firstReadySink(candidates);
    }

    void openFile()
    {
        closePlayback();
        const std::optional<FileStamp> stamp = stampOf(fileName);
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
        playback.reset();
        played = false;
        paused = false;
        stopPending = false;
    }

    /// appsrc with the decoded samples, conversion to what the sink takes, the sink; prerolls
    /// in the background so that Play only has to start the clock.
    void buildPipeline()
    {
        dropPipeline();
        ++builds;
        GstElementPtr bin(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("shutter-sound"))));
        GstElementPtr appsrc = makeElement("appsrc");
        GstElementPtr convert = makeElement("audioconvert");
        GstElementPtr resample = makeElement("audioresample");
        GstElementPtr sinkElement = makeSink(sink);
        if (!sinkElement)
            sinkElement = makeSink(kSilentSink);
        if (!appsrc || !convert || !resample || !sinkElement)
            return;
        // Seekable, so that a flushing seek rewinds it to the beginning for the next play.
        g_object_set(appsrc.get(), "caps", sound.caps.get(), "format", GST_FORMAT_TIME,
                     "stream-type", GST_APP_STREAM_TYPE_SEEKABLE, nullptr);
        GstBuffer *samples =
            gst_buffer_new_memdup(sound.pcm.constData(), static_cast<gsize>(sound.pcm.size()));
        gint rate = 0;
        gst_structure_get_int(gst_caps_get_structure(sound.caps.get(), 0), "rate", &rate);
        GST_BUFFER_PTS(samples) = 0;
        if (rate > 0)
            GST_BUFFER_DURATION(samples) =
                gst_util_uint64_scale(static_cast<guint64>(sound.pcm.size() / sound.bytesPerFrame),
                                      GST_SECOND, static_cast<guint64>(rate));
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = Feed::needData;
        callbacks.seek_data = Feed::seekData;
        gst_app_src_set_callbacks(GST_APP_SRC(appsrc.get()), &callbacks, new Feed(samples),
                                  Feed::destroy);
        gst_bin_add_many(GST_BIN(bin.get()), appsrc.get(), convert.get(), resample.get(),
                         sinkElement.get(), nullptr);
        if (!gst_element_link_many(appsrc.get(), convert.get(), resample.get(), sinkElement.get(),
                                   nullptr))
            return;
        auto state = std::make_shared<PlaybackState>();
        GstBusPtr bus(gst_element_get_bus(bin.get()));
        gst_bus_set_sync_handler(bus.get(), PlaybackState::onMessage,
                                 new std::shared_ptr<PlaybackState>(state), PlaybackState::release);
        if (gst_element_set_state(bin.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
            gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
            gst_element_set_state(bin.get(), GST_STATE_NULL);
            return;
        }
        pipeline = std::move(bin);
        playback = std::move(state);
    }

    /// Back to the beginning with one flushing seek, in the state the pipeline is in: a sound
    /// that plays starts again at once, a paused one waits for the next Play. False when the
    /// pipeline failed and has to be built again.
    bool rewind()
    {
        if (failed() ||
            !gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0))
            return false;
        // The flush has ended the last play's streaming: an end told from now on is this one's.
        std::lock_guard lock(playback->mutex);
        playback->ended = false;
        return true;
    }

    void play()
    {
        if (!open || !pipeline)
            return;
        stopPending = false;
        if (played && !rewind()) {
            buildPipeline();
            open = pipeline != nullptr;
            if (!open)
                return;
        }
        // A sound that has played once starts again from its beginning, also one still playing.
        if (!played || paused)
            gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        played = true;
        paused = false;
    }

    void pause()
    {
        stopPending = false;
        if (pipeline && played && !paused) {
            gst_element_set_state(pipeline.get(), GST_STATE_PAUSED);
            paused = true;
        }
    }

    void stop()
    {
        pause();
        if (pipeline && played && rewind())
            played = false; // rewound while paused: the next Play starts it
        else if (pipeline && played)
            buildPipeline();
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
        QTimer::singleShot(0, &stopContext, [this] {
            if (stopPending)
                pause();
        });
    }

    ~Private() { dropPipeline(); }
};

GstMultimediaControl::GstMultimediaControl() : GstMultimediaControl(kDefaultSinks) {}

GstMultimediaControl::GstMultimediaControl(const QStringList &sinkCandidates)
    : d(std::make_unique<Private>())
{
    ensureGstreamer();
    d->candidates = sinkCandidates;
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
    std::unique_lock lock(state.mutex);
    state.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return state.ended || state.failed; });
    return state.ended && !state.failed;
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
