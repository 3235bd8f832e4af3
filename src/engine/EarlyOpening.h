#pragma once

// The capture engine's start ahead of its first use. Only files in src/engine include this
// header.

#include <QString>

#include <functional>
#include <optional>
#include <thread>

/// How far an opening of the source came.
struct SourceOpening {
    enum class Result { NoSource, Failed, Started } result = Result::NoSource;
    QString why; // with Failed
};

/// GStreamer's start alone, or the whole opening of the source, each on a thread of its own
/// while the program goes on. Until an opening is adopted only its thread touches the engine,
/// so the user-interface thread adopts it before it touches the engine itself.
class EarlyOpening {
public:
    EarlyOpening() = default;
    ~EarlyOpening() { wait(); }
    EarlyOpening(const EarlyOpening &) = delete;
    EarlyOpening &operator=(const EarlyOpening &) = delete;

    /// Runs `start` on a thread of its own, unless one runs already.
    void prepare(std::function<void()> start);
    /// Runs `open` on a thread of its own; adopt() gives what it came to.
    void open(std::function<SourceOpening()> open);
    /// Waits for an opening under way and gives what it came to, once; nothing when no opening
    /// runs ahead (never began, or adopted already).
    std::optional<SourceOpening> adopt();
    /// Waits for both threads, adopting nothing: for the engine's end, before it lets go of
    /// what an opening ahead may still touch.
    void wait();

private:
    std::thread m_preparing;
    std::thread m_opening;
    SourceOpening m_opened; // written by m_opening's thread, read once it is joined
};
