/*
 * Holds the latest preview image and the latest full-size buffer behind one mutex, so streaming
 * threads can replace them while another thread reads. Each put swaps the new frame in under the
 * lock and hands the old one back. The full-size puts also stamp the generation, advance the
 * serial and wake waitForFrame(). A reported failure wakes the same wait, and the generation
 * decides whether a frame or failure concerns the waiter.
 */
#include "engine/FrameStore.h"

#include <chrono>
#include <utility>

namespace {

/// How much a fault tells the user: a busy or unplugged camera says what to do about it.
int tells(CameraMessages::Fault fault)
{
    using Fault = CameraMessages::Fault;
    switch (fault) {
    case Fault::Busy:
        return 4;
    case Fault::Unplugged:
        return 3;
    case Fault::FormatRefused:
        return 2;
    case Fault::NotAnswering:
        return 1;
    case Fault::Other:
        break;
    }
    return 0;
}

} // namespace

QImage FrameStore::preview() const
{
    std::lock_guard lock(m_mutex);
    return m_preview;
}

// Needs a stored full-size frame, so wait for one first. The reference is taken under the lock,
// before a put can drop the buffer.
FrameStore::Full FrameStore::newest() const
{
    std::lock_guard lock(m_mutex);
    return {GstBufferPtr(gst_buffer_ref(m_full.get())), m_fullInfo, m_fullIsJpeg};
}

quint64 FrameStore::serial() const
{
    std::lock_guard lock(m_mutex);
    return m_serial;
}

// Wakes nobody: waitForFrame() looks only at the full-size frame.
QImage FrameStore::putPreview(QImage image)
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_preview, std::move(image));
}

std::pair<QImage, GstBufferPtr> FrameStore::putJpeg(QImage image, GstBuffer *buffer, QSize size,
                                                    quint64 generation)
{
    std::pair<QImage, GstBufferPtr> previous;
    {
        std::lock_guard lock(m_mutex);
        previous.first = std::exchange(m_preview, std::move(image));
        previous.second = std::move(m_full);
        m_full.reset(gst_buffer_ref(buffer));
        // m_fullInfo keeps its old value here, so readers must check the JPEG flag before using
        // it.
        m_fullIsJpeg = true;
        m_fullSize = size;
        m_generation = generation;
        ++m_serial;
    }
    m_changed.notify_all();
    return previous;
}

GstBufferPtr FrameStore::putRaw(GstBuffer *buffer, const GstVideoInfo &info, quint64 generation)
{
    GstBufferPtr previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::move(m_full);
        m_full.reset(gst_buffer_ref(buffer));
        m_fullIsJpeg = false;
        m_fullInfo = info;
        m_fullSize = QSize(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
        m_generation = generation;
        ++m_serial;
    }
    m_changed.notify_all();
    return previous;
}

void FrameStore::clearFrames()
{
    std::lock_guard lock(m_mutex);
    m_preview = QImage();
    m_full.reset();
    m_fullSize = QSize();
    m_generation = 0;
}

bool FrameStore::waitForFrame(quint64 generation, QSize wanted, qint64 ms)
{
    std::unique_lock lock(m_mutex);
    const bool got = m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        // A frame already stored ends the wait at once, and an invalid `wanted` accepts whatever
        // size is there.
        return m_failedGeneration == generation || (m_generation == generation && m_full &&
                                                    (!wanted.isValid() || m_fullSize == wanted));
    });
    // Failure wins even when a matching frame is also stored.
    return got && m_failedGeneration != generation;
}

void FrameStore::reportFailure(quint64 generation, CameraMessages::Fault fault,
                               const QString &systemText, const std::function<QString()> &reason)
{
    {
        // A failing camera often reports more than one error: the one that says most is told.
        std::lock_guard lock(m_mutex);
        // Busy (4) replaces an earlier NotAnswering (1) of the same generation, but not the
        // reverse; on a tie the first stays.
        if (m_failedGeneration != generation || tells(fault) > tells(m_failure.fault)) {
            m_failedGeneration = generation;
            m_failure = {fault, systemText};
            // Runs with the mutex held, so `reason` must not call back into this store.
            m_failureReason = reason();
        }
    }
    m_changed.notify_all();
}

bool FrameStore::failedIn(quint64 generation) const
{
    std::lock_guard lock(m_mutex);
    return m_failedGeneration == generation;
}

FrameStore::Failure FrameStore::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

QString FrameStore::failureReason() const
{
    std::lock_guard lock(m_mutex);
    return m_failureReason;
}

void FrameStore::clearFailure()
{
    std::lock_guard lock(m_mutex);
    // Only the generation is reset; the last fault and its text stay readable. Zero stands for no
    // failure, so real generations must not be 0.
    m_failedGeneration = 0;
}
