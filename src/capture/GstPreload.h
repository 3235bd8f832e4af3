#pragma once

#include <thread>

/// Starts GStreamer, then loads the capture pipeline's plugins on a thread of its own while the
/// program builds and shows its window, so that opening the camera afterwards does not wait for
/// the plugins' libraries. No device is opened and no pipeline is built: a station
/// that refuses to start twice still never touches the camera. The destructor waits for the
/// thread.
class GstPreload {
public:
    /// Skip: GStreamer starts, and no plugin is loaded ahead (a camera opened ahead of its first
    /// use loads its own, on its own thread).
    enum class Plugins { Load, Skip };
    explicit GstPreload(Plugins plugins = Plugins::Load);
    ~GstPreload();
    GstPreload(const GstPreload &) = delete;
    GstPreload &operator=(const GstPreload &) = delete;

    /// Waits until everything is loaded (the destructor does the same).
    void wait();

    /// The elements made (and dropped again) ahead; the camera source's plugin is only loaded.
    static const char *const kMadeElements[];

private:
    std::thread m_thread;
};
