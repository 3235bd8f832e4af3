/*
 * Runs the engine's start and the opening of its source on two threads, and joins the opening's
 * thread before its result is read.
 */
#include "engine/EarlyOpening.h"

#include <utility>

void EarlyOpening::wait()
{
    if (m_preparing.joinable())
        m_preparing.join();
    if (m_opening.joinable())
        m_opening.join();
}

void EarlyOpening::prepare(std::function<void()> start)
{
    if (m_preparing.joinable())
        return;
    m_preparing = std::thread(std::move(start));
}

void EarlyOpening::open(std::function<SourceOpening()> open)
{
    // Assigning over a thread that is still joinable would end the program, so adopt() or wait()
    // must come between two calls.
    m_opening = std::thread([this, open = std::move(open)] { m_opened = open(); });
}

std::optional<SourceOpening> EarlyOpening::adopt()
{
    if (!m_opening.joinable())
        return std::nullopt;
    m_opening.join();
    return m_opened;
}
