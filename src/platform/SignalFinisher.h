#pragma once

#include "platform/UniqueFd.h"

#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

/// While armed, SIGTERM, SIGINT and SIGHUP (a shutdown, Ctrl+C, a log-out or a closed terminal)
/// do not end the program at once: they are reported by
/// signalled() on the user-interface thread, so that a running recording can finish its file
/// first; endWithSignal() then ends the program as the signal would have. Disarmed, the
/// signals act as they did before. Finishers nest: one armed while another is armed takes the
/// signals until it is disarmed, and a signal it ends with reaches the outer one.
class SignalFinisher : public QObject {
    Q_OBJECT

public:
    explicit SignalFinisher(QObject *parent = nullptr);
    ~SignalFinisher() override;

    bool arm();
    void disarm();
    /// The signal received while armed, 0 if none; also one not yet reported by signalled().
    int receivedSignal();
    /// Puts back the signal's previous action and raises it again.
    void endWithSignal();

signals:
    void signalled(int signal);

private:
    /// Reads what the handler wrote; true when it held the first signal.
    bool readPipe(bool report);

    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
    QSocketNotifier *m_notifier = nullptr;
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    static constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction m_old[kSignalCount] {};
    bool m_installed[kSignalCount] = {};
    bool m_armed = false;
    int m_outerWriteEnd = -1;
    int m_received = 0;
};

/// While it stands, an exit() that the program did not make itself first runs `finish`, once,
/// when it comes from the thread that made the finisher. Qt ends the program so when its
/// connection to the X server breaks (the server ended, the session went): the station then
/// still passes through its close request. The program's own end skips every exit hook
/// (_exit) and does not pass here.
class ExitFinisher {
public:
    explicit ExitFinisher(std::function<void()> finish);
    ~ExitFinisher();
    ExitFinisher(const ExitFinisher &) = delete;
    ExitFinisher &operator=(const ExitFinisher &) = delete;
};
