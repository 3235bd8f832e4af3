#include "platform/SignalFinisher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A signal handler can reach nothing but static data; it only writes the signal's number into
// the pipe whose read end the user-interface thread watches.
std::atomic<int> s_writeEnd{-1};

void onSignal(int signal)
{
    const int saved = errno;
    const int fd = s_writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

bool install(int signal, struct sigaction *old)
{
    if (::sigaction(signal, nullptr, old) != 0 || old->sa_handler == SIG_IGN)
        return false; // an ignored signal stays ignored
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

} // namespace

SignalFinisher::SignalFinisher(QObject *parent) : QObject(parent) {}

SignalFinisher::~SignalFinisher()
{
    disarm();
}

bool SignalFinisher::arm()
{
    if (m_armed)
        return true;
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_received = 0;
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readPipe(true); });
    m_outerWriteEnd = s_writeEnd.exchange(m_pipe[1]);
    m_termInstalled = install(SIGTERM, &m_oldTerm);
    m_intInstalled = install(SIGINT, &m_oldInt);
    m_armed = true;
    return true;
}

void SignalFinisher::disarm()
{
    if (!m_armed)
        return;
    // A signal that came after the last look would be lost with the pipe: it is handed on to
    // the action in force before, once that is back.
    const bool unreported = readPipe(false);
    if (m_termInstalled)
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    if (m_intInstalled)
        ::sigaction(SIGINT, &m_oldInt, nullptr);
    m_termInstalled = m_intInstalled = false;
    s_writeEnd.store(m_outerWriteEnd);
    m_outerWriteEnd = -1;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
    m_pipe[0] = m_pipe[1] = -1;
    m_armed = false;
    if (unreported)
        ::raise(m_received);
}

int SignalFinisher::receivedSignal()
{
    if (m_armed)
        readPipe(true);
    return m_received;
}

bool SignalFinisher::readPipe(bool report)
{
    bool first = false;
    unsigned char byte = 0;
    while (::read(m_pipe[0], &byte, 1) == 1) {
        if (m_received == 0) {
            m_received = byte;
            first = true;
            if (report)
                emit signalled(byte);
        }
    }
    return first;
}

void SignalFinisher::endWithSignal()
{
    const int signal = m_received;
    disarm();
    if (signal != 0)
        ::raise(signal);
}
