#pragma once

// The recording branch of the capture pipeline: attached to a running tee for one movie, it
// lets exactly the asked number of frames through at the movie's rate, stores them in an AVI
// and ends the stream. Only files in src/engine include this header.

#include "gstreamer/GstHandles.h"
#include "platform/Defaults.h"
#include "platform/Result.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class RecordingBranch {
public:
    struct Options {
        int rateNum = 15;
        int rateDen = 1;
        qint64 frames = 0;
        /// True: the tee carries the camera's own JPEG frames, stored as they came. False: raw
        /// frames, encoded at `quality`.
        bool cameraFrames = false;
        int quality = Defaults::kMovieQuality;
        /// The open capture file the AVI is written into; it stays the caller's.
        int fd = -1;
    };

    /// `reachedFile` runs on a streaming thread once end of stream has reached the file.
    RecordingBranch(quint64 generation, const Options &options, std::function<void()> reachedFile);
    ~RecordingBranch();
    RecordingBranch(const RecordingBranch &) = delete;
    RecordingBranch &operator=(const RecordingBranch &) = delete;

    /// Builds the branch inside `pipeline` and links it to a new pad of `tee`. On failure the
    /// reason is given; detach() then takes out what was made.
    Result<> attach(GstElement *pipeline, GstElement *tee);
    /// Takes the branch out of the running pipeline at once: the tee drops frames for it from
    /// here on, then its pad is unlinked and released and the branch stopped.
    void detach(GstElement *pipeline);

    /// Branches whose elements have not been freed yet, across the process.
    static int binsAlive() { return s_binsAlive.load(); }

    /// True when `object` is part of this branch (a bus message's sender).
    bool contains(GstObject *object) const;
    /// How many frames a second the source really gave while the movie took them, from their
    /// timestamps; nothing before a second of them has come.
    std::optional<double> sourceFps() const;

    /// Frames already let through; the frame after the current one ends the movie.
    void stopEarly() { limit = std::min(limit.load(), count.load()); }
    /// A failed branch takes no more frames, so its error never stops the preview.
    void markFailed() { failed = true; }

    const quint64 generation;
    std::atomic<qint64> limit{0};
    std::atomic<qint64> count{0};
    std::atomic<bool> eosSent{false};
    std::atomic<bool> failed{false};

private:
    static GstPadProbeReturn onRecordedFrame(GstPad *pad, GstPadProbeInfo *, gpointer data);
    static GstPadProbeReturn onFileEvent(GstPad *, GstPadProbeInfo *info, gpointer data);
    static GstPadProbeReturn onTeeBuffer(GstPad *, GstPadProbeInfo *, gpointer data);

    static inline std::atomic<int> s_binsAlive{0};

    // The source's frames that reached the branch, and the first and last one's time: only the
    // tee's streaming thread writes them.
    std::atomic<qint64> m_sourceFrames{0};
    std::atomic<quint64> m_firstTime{0};
    std::atomic<quint64> m_lastTime{0};

    Options m_options;
    std::function<void()> m_reachedFile;
    GstElementPtr m_bin;
    GstPadPtr m_teePad;
};
