/*
 * Adds a movie-recording branch to a running GStreamer pipeline and takes it off again. Buffers go
 * from the tee through a queue, a fixed-rate stage and, unless the camera's own JPEG is kept, an
 * encoder, then an AVI muxer that writes to an open descriptor. Pad probes steer it from the
 * streaming threads: one ends the stream at the frame limit, one reports when that end reaches the
 * file, one times the source at the tee. Their counters and flags are shared with the caller's
 * thread.
 */
#include "engine/RecordingBranch.h"

#include <vector>

namespace {

Failure<> notAttached(const QString &why)
{
    return {FailureKind::Failed, 0, why};
}

} // namespace

RecordingBranch::RecordingBranch(quint64 generation, const Options &options,
                                 std::function<void()> reachedFile)
    : generation(generation), m_options(options), m_reachedFile(std::move(reachedFile))
{
    limit = options.frames;
}

RecordingBranch::~RecordingBranch() = default;

// The probes hold a plain pointer to this object, so it has to outlive the branch's streaming. A
// failure returns with the bin half built; detach() copes with that.
Result<> RecordingBranch::attach(GstElement *pipeline, GstElement *tee)
{
    m_bin.reset(GST_ELEMENT(gst_object_ref_sink(gst_bin_new("recording"))));
    ++s_binsAlive;
    g_object_weak_ref(
        G_OBJECT(m_bin.get()), [](gpointer, GObject *) { --s_binsAlive; }, nullptr);
    // The camera's own JPEG frames are stored as they came; only the frame rate is made.
    const bool ownFrames = m_options.cameraFrames;
    std::vector<const char *> factories{"queue", "videorate", "capsfilter"};
    if (!ownFrames)
        factories.push_back("jpegenc");
    // Into the descriptor the capture file was checked through; the muxer seeks back in it to
    // finish the headers and the index, which a regular file allows.
    factories.insert(factories.end(), {"avimux", "fdsink"});
    std::vector<GstElementPtr> elements;
    for (const char *factory : factories) {
        GstElementPtr e = makeElement(factory);
        if (!e) {
            return notAttached(QStringLiteral("GStreamer の要素 %1 がインストールされていません")
                                   .arg(QString::fromLatin1(factory)));
        }
        gst_bin_add(GST_BIN(m_bin.get()), e.get());
        elements.push_back(std::move(e));
    }
    GstElement *queue = elements[0].get();
    GstElement *videorate = elements[1].get();
    GstElement *rateCaps = elements[2].get();
    GstElement *fileSink = elements.back().get();
    // The branch joins a running stream: without skip-to-first, videorate would fill the
    // time from the stream's start to its first frame with copies.
    g_object_set(videorate, "skip-to-first", TRUE, nullptr);
    GstCapsPtr caps(gst_caps_new_simple(ownFrames ? "image/jpeg" : "video/x-raw", "framerate",
                                        GST_TYPE_FRACTION, m_options.rateNum, m_options.rateDen,
                                        nullptr));
    g_object_set(rateCaps, "caps", caps.get(), nullptr);
    // Index 3 is jpegenc only here; with camera frames avimux sits there, which is why the sink is
    // taken from the back.
    if (!ownFrames)
        g_object_set(elements[3].get(), "quality", m_options.quality, nullptr);
    g_object_set(fileSink, "fd", m_options.fd, "async", FALSE, nullptr);
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
        if (!gst_element_link(elements[i].get(), elements[i + 1].get())) {
            return notAttached(QStringLiteral("録画の経路をつなげません"));
        }
    }
    GstPadPtr queueSink(gst_element_get_static_pad(queue, "sink"));
    GstPad *ghost = gst_ghost_pad_new("sink", queueSink.get());
    gst_element_add_pad(m_bin.get(), ghost);

    GstPadPtr countPad(gst_element_get_static_pad(rateCaps, "src"));
    gst_pad_add_probe(countPad.get(), GST_PAD_PROBE_TYPE_BUFFER, &onRecordedFrame, this, nullptr);
    GstPadPtr filePad(gst_element_get_static_pad(fileSink, "sink"));
    gst_pad_add_probe(filePad.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &onFileEvent, this,
                      nullptr);

    gst_bin_add(GST_BIN(pipeline), m_bin.get());
    if (!gst_element_sync_state_with_parent(m_bin.get())) {
        return notAttached(QStringLiteral("録画の経路が始動しません"));
    }
    // The tee is linked last, once the bin has been started: a pad not yet started refuses buffers
    // as flushing, and the tee would pass that upstream to the source.
    m_teePad.reset(gst_element_request_pad_simple(tee, "src_%u"));
    gst_pad_add_probe(m_teePad.get(), GST_PAD_PROBE_TYPE_BUFFER, &onTeeBuffer, this, nullptr);
    if (gst_pad_link(m_teePad.get(), ghost) != GST_PAD_LINK_OK) {
        return notAttached(QStringLiteral("録画の経路を映像につなげません"));
    }
    return {};
}

void RecordingBranch::detach(GstElement *pipeline)
{
    if (m_teePad) {
        failed = true; // frames are dropped at the tee from now on
        GstPadPtr peer(gst_pad_get_peer(m_teePad.get()));
        if (peer)
            gst_pad_unlink(m_teePad.get(), peer.get());
        GstElementPtr tee(gst_pad_get_parent_element(m_teePad.get()));
        if (tee)
            gst_element_release_request_pad(tee.get(), m_teePad.get());
        m_teePad.reset();
    }
    if (!m_bin)
        return;
    // Joins the queue's thread, so no probe below the queue runs after this.
    gst_element_set_state(m_bin.get(), GST_STATE_NULL);
    // After an early failure in attach() the bin was never added to the pipeline.
    if (GST_OBJECT_PARENT(m_bin.get()) == GST_OBJECT(pipeline))
        gst_bin_remove(GST_BIN(pipeline), m_bin.get());
}

bool RecordingBranch::contains(GstObject *object) const
{
    return m_bin && gst_object_has_as_ancestor(object, GST_OBJECT(m_bin.get()));
}

/// Lets exactly `limit` frames at the recording's rate through, then sends end of stream.
GstPadProbeReturn RecordingBranch::onRecordedFrame(GstPad *pad, GstPadProbeInfo *, gpointer data)
{
    auto *r = static_cast<RecordingBranch *>(data);
    if (r->eosSent)
        return GST_PAD_PROBE_DROP;
    const qint64 count = r->count.load();
    // With a limit of 3, counts 0, 1 and 2 pass; the fourth buffer finds 3, sends end of stream
    // and is dropped. The end therefore needs one more frame after the last one kept.
    if (count < r->limit.load()) {
        r->count = count + 1;
        return GST_PAD_PROBE_OK;
    }
    if (!r->eosSent.exchange(true)) {
        GstPadPtr peer(gst_pad_get_peer(pad));
        if (peer)
            gst_pad_send_event(peer.get(), gst_event_new_eos());
    }
    return GST_PAD_PROBE_DROP;
}

// The muxer passes end of stream on after its index and headers. The callback runs on the branch's
// streaming thread, which detach() would have to join, so it must not detach from there.
GstPadProbeReturn RecordingBranch::onFileEvent(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *r = static_cast<RecordingBranch *>(data);
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS && r->m_reachedFile)
        r->m_reachedFile();
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn RecordingBranch::onTeeBuffer(GstPad *, GstPadProbeInfo *info, gpointer data)
{
    auto *r = static_cast<RecordingBranch *>(data);
    // A dropped buffer counts as a successful push, so the tee's other branches keep running.
    if (r->failed || r->eosSent)
        return GST_PAD_PROBE_DROP;
    const GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime time = buffer ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
    if (GST_CLOCK_TIME_IS_VALID(time)) {
        if (r->m_sourceFrames.fetch_add(1) == 0)
            r->m_firstTime = time;
        r->m_lastTime = time;
    }
    return GST_PAD_PROBE_OK;
}

std::optional<double> RecordingBranch::sourceFps() const
{
    const qint64 frames = m_sourceFrames.load();
    const quint64 first = m_firstTime.load();
    const quint64 last = m_lastTime.load();
    // Under one second of timestamps gives no rate.
    if (frames < 2 || last <= first || last - first < GST_SECOND)
        return std::nullopt;
    // Frames are counted before videorate, so its copies do not matter. 61 frames spanning 2 s
    // hold 60 intervals: 30 fps.
    return double(frames - 1) * GST_SECOND / double(last - first);
}
