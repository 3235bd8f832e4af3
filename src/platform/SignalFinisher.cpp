#include "platform/SignalFinisher.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <thread>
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
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_readEnd.reset(pipe[0]);
    m_writeEnd.reset(pipe[1]);
    m_received = 0;
    m_notifier = new QSocketNotifier(m_readEnd.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readPipe(true); });
    m_outerWriteEnd = s_writeEnd.exchange(m_writeEnd.get());
    for (int i = 0; i < kSignalCount; ++i)
        m_installed[i] = install(kSignals[i], &m_old[i]);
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
    for (int i = 0; i < kSignalCount; ++i) {
        if (m_installed[i])
            ::sigaction(kSignals[i], &m_old[i], nullptr);
        m_installed[i] = false;
    }
    s_writeEnd.store(m_outerWriteEnd);
    m_outerWriteEnd = -1;
    delete m_notifier;
    m_notifier = nullptr;
    m_readEnd.reset();
    m_writeEnd.reset();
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
    while (::read(m_readEnd.get(), &byte, 1) == 1) {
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

namespace {

// An exit hook cannot be taken back: one is registered for the program's life, and it finds
// the finisher standing at the moment, if any.
std::mutex s_exitMutex;
std::function<void()> *s_exitFinish = nullptr;
std::thread::id s_exitThread;

void onExit()
{
    std::function<void()> finish;
    {
        const std::lock_guard lock(s_exitMutex);
        // From another thread the windows cannot be touched; and it runs once.
        if (!s_exitFinish || std::this_thread::get_id() != s_exitThread)
            return;
        finish = std::move(*s_exitFinish);
        s_exitFinish = nullptr;
    }
    if (finish)
        finish();
}

} // namespace

ExitFinisher::ExitFinisher(std::function<void()> finish)
{
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(onExit); });
    const std::lock_guard lock(s_exitMutex);
    delete s_exitFinish;
    s_exitFinish = new std::function<void()>(std::move(finish));
    s_exitThread = std::this_thread::get_id();
}

ExitFinisher::~ExitFinisher()
{
    const std::lock_guard lock(s_exitMutex);
    delete s_exitFinish;
    s_exitFinish = nullptr;
}
