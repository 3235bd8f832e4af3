#pragma once

// What the sound's tests read of the control beside its surface: its state, its counts, and a
// wait for a sound to be heard to its end, which the program itself never waits for.

#include "sound/GstMultimediaControl_p.h"

#include <chrono>
#include <thread>

struct GstMultimediaControlTesting {
    GstMultimediaControl &control;

    QString deviceType() const { return control.d->deviceType; }
    /// True between a successful Open and the next Close.
    bool isOpen() const { return control.d->open; }
    /// The sink in use, chosen at the first Open: one of the candidates or "fakesink".
    QString sinkDescription() const { return control.d->sink; }
    /// Samples per channel of the open sound; 0 when none is open.
    qint64 openFrames() const
    {
        const auto &d = *control.d;
        if (!d.open || !d.soundValid)
            return 0;
        return d.sound.pcm.size() / d.sound.bytesPerFrame;
    }
    /// How often a file was decoded since construction.
    int decodeCount() const { return control.d->decodes; }
    /// How often a playback pipeline was built since construction: once per decoded sound,
    /// unless one failed.
    int pipelineBuildCount() const { return control.d->builds; }
    /// True from Play until the sound is stopped: by Stop, or by a Close once window events
    /// run, unless a Play came first. A sound that reached its end still counts as playing.
    bool isPlaying() const
    {
        const auto &d = *control.d;
        return d.pipeline && d.played && !d.paused;
    }
    /// Blocks until the sound that the last Play started has reached the sink and played to its
    /// end (true), failed or `timeoutMs` passed (false).
    bool waitForEnd(int timeoutMs)
    {
        auto &d = *control.d;
        if (!d.pipeline || !d.played || d.paused)
            return false;
        GstSound::PlaybackState &state = *d.playback;
        const quint64 number = d.plays;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        {
            std::unique_lock lock(state.mutex);
            if (!state.changed.wait_until(
                    lock, deadline, [&] { return state.reached >= number || state.failed; }) ||
                state.failed)
                return false;
        }
        // The sink has the sound; it is heard to its end by the pipeline's clock.
        const GstClockTime now = d.now();
        if (d.endsAt > now) {
            const auto rest = std::chrono::nanoseconds(d.endsAt - now);
            if (std::chrono::steady_clock::now() + rest > deadline)
                return false;
            std::this_thread::sleep_for(rest);
        }
        std::lock_guard lock(state.mutex);
        return !state.failed;
    }
};

inline GstMultimediaControlTesting inside(GstMultimediaControl &control)
{
    return {control};
}
