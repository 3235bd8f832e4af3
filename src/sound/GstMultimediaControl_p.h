#pragma once

// The shutter sound's private part: shared by GstMultimediaControl.cpp and the accessor its
// tests read it through. Only those include this header.

#include "sound/GstMultimediaControl.h"

#include "gstreamer/GstHandles.h"
#include "gstreamer/VectorState.h"
#include "platform/RegularFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace GstSound {

inline const QString kSilentSink = QStringLiteral("fakesink");

/// A sound file decoded into memory, with the stamp of the file it came from.
struct Decoded {
    QString path;
    FileStamp stamp;
    GstCapsPtr caps;
    QByteArray pcm;
    int bytesPerFrame = 0;
};

/// The file's samples as interleaved 16-bit PCM, read through wavparse to the end.
bool decodeWave(const QString &path, Decoded &out);
/// The sink an element description makes, owned; nullptr when it cannot be made.
GstElementPtr makeSink(const QString &description);
/// Stops and frees a pipeline on GStreamer's own threads.
void releaseInBackground(GstElementPtr pipeline);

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
void setIfPresent(GstElement *element, const char *name, gint64 value);

} // namespace GstSound

struct GstMultimediaControl::Private {
    QStringList candidates;
    QString sink; // empty until the first Open chooses one
    QString deviceType;
    QString fileName;
    GstSound::Decoded sound;
    bool soundValid = false;
    int decodes = 0;
    int builds = 0;
    // One pipeline per decoded sound, kept running from one still to the next, as an opened
    // sound device stays open between plays. A Play hands the sink the sound as one buffer placed
    // at the clock's present: no seek, no flush and no state change, also when it restarts a sound
    // that still plays, whose rest the new one replaces.
    GstElementPtr pipeline;
    BusSyncHandler busHandler;    // on `pipeline`'s bus
    GstElement *source = nullptr; // the pipeline's appsrc
    GstBufferPtr samples;         // the decoded sound, shared by every play's buffer
    GstClockTime length = 0;      // of the sound
    GstClockTime lead = 0;        // how far ahead of the present a sound is placed
    std::shared_ptr<GstSound::PlaybackState> playback; // of `pipeline`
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
            GstSound::Decoded decoded;
            ++decodes;
            if (!GstSound::decodeWave(fileName, decoded))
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
        busHandler.reset();
        GstSound::releaseInBackground(std::move(pipeline));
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
        GstElementPtr sinkElement = GstSound::makeSink(sink);
        bool silent = sink == GstSound::kSilentSink;
        if (!sinkElement) {
            sinkElement = GstSound::makeSink(GstSound::kSilentSink);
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
        GstSound::setIfPresent(
            sinkElement.get(), "buffer-time",
            static_cast<gint64>(
                std::max<GstClockTime>(2 * (soundLength + GstSound::kLead), 200 * GST_MSECOND) /
                GST_USECOND));
        GstSound::setIfPresent(sinkElement.get(), "discont-wait", 0);
        gst_bin_add_many(GST_BIN(bin.get()), appsrc.get(), convert.get(), resample.get(),
                         sinkElement.get(), nullptr);
        if (!gst_element_link_many(appsrc.get(), convert.get(), resample.get(), sinkElement.get(),
                                   nullptr))
            return;
        // The system's clock, not a sound card's: a card's clock stands still while it has
        // nothing to play, and a sound is placed by the clock's present.
        const GstClockPtr clock(gst_system_clock_obtain());
        gst_pipeline_use_clock(GST_PIPELINE(bin.get()), clock.get());
        auto state = std::make_shared<GstSound::PlaybackState>();
        BusSyncHandler handler(bin.get(), GstSound::PlaybackState::onMessage,
                               new std::shared_ptr<GstSound::PlaybackState>(state),
                               GstSound::PlaybackState::release);
        const GstPadPtr sourcePad(gst_element_get_static_pad(appsrc.get(), "src"));
        gst_pad_add_probe(
            sourcePad.get(), GST_PAD_PROBE_TYPE_BUFFER, GstSound::PlaybackState::onBuffer,
            new std::shared_ptr<GstSound::PlaybackState>(state), GstSound::PlaybackState::release);
        if (gst_element_set_state(bin.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
            handler.reset();
            gst_element_set_state(bin.get(), GST_STATE_NULL);
            return;
        }
        source = appsrc.get();
        samples.reset(
            gst_buffer_new_memdup(sound.pcm.constData(), static_cast<gsize>(sound.pcm.size())));
        length = soundLength;
        lead = silent ? 0 : GstSound::kLead;
        pipeline = std::move(bin);
        busHandler = std::move(handler);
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
