#pragma once

#include <gst/gst.h>

#include <thread>

/// GStreamer being started on a thread of its own, caught the moment it reports itself
/// initialized: it is still reading its plugin registry then, and an element looked up without
/// waiting for it is not found. Where an earlier test of the same process started GStreamer,
/// there is nothing left to catch; caught() says which. The destructor waits for the thread.
class GstStartingElsewhere {
public:
    GstStartingElsewhere() : m_caught(!gst_is_initialized())
    {
        m_thread = std::thread([] { gst_init(nullptr, nullptr); });
        while (!gst_is_initialized())
            std::this_thread::yield();
    }
    ~GstStartingElsewhere() { m_thread.join(); }
    GstStartingElsewhere(const GstStartingElsewhere &) = delete;
    GstStartingElsewhere &operator=(const GstStartingElsewhere &) = delete;

    bool caught() const { return m_caught; }

private:
    bool m_caught;
    std::thread m_thread;
};
