#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

/// While armed, SIGTERM and SIGINT do not end the program at once: they are reported by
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
    bool isArmed() const { return m_armed; }
    /// The signal received while armed, 0 if none; also one not yet reported by signalled().
    int receivedSignal();
    /// Puts back the signal's previous action and raises it again.
    void endWithSignal();

signals:
    void signalled(int signal);

private:
    /// Reads what the handler wrote; true when it held the first signal.
    bool readPipe(bool report);

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
    struct sigaction m_oldTerm {};
    struct sigaction m_oldInt {};
    bool m_termInstalled = false;
    bool m_intInstalled = false;
    bool m_armed = false;
    int m_outerWriteEnd = -1;
    int m_received = 0;
};
