#include "support/XvfbDisplay.h"

#include <QByteArray>
#include <QStandardPaths>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// The server this program started, ended when the program ends. Should the program die
/// first, the server gets SIGTERM from the kernel (the parent-death signal set at its start),
/// so that no server outlives a crashed test.
struct OwnServer {
    pid_t pid = -1;
    ~OwnServer()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

OwnServer server;

bool startServer(QString *why)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty()) {
        *why = QStringLiteral("no Xvfb on this machine");
        return false;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *why = QStringLiteral("no pipe for Xvfb's display number");
        return false;
    }
    // Everything the child needs is made before the fork: a program with threads may call
    // only async-signal-safe functions between fork and exec.
    const QByteArray path = program.toLocal8Bit();
    const QByteArray displayFd = QByteArray::number(fds[1]);
    const char *argv[] = {path.constData(), "-displayfd", displayFd.constData(),
                          "-screen",        "0",          "1024x768x24",
                          "-nolisten",      "tcp",        "-noreset",
                          nullptr};
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        ::fcntl(fds[1], F_SETFD, 0); // the display number's end stays open in the server
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::execv(argv[0], const_cast<char *const *>(argv));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        *why = QStringLiteral("Xvfb could not be started");
        return false;
    }
    server.pid = pid;
    // The server writes its display number once it takes connections.
    QByteArray number;
    pollfd ready{fds[0], POLLIN, 0};
    while (::poll(&ready, 1, 30000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.isEmpty()) {
        *why = QStringLiteral("Xvfb did not start");
        return false;
    }
    ::setenv("DISPLAY", (":" + number).constData(), 1);
    return true;
}

} // namespace

bool ensureXDisplay(QString *why)
{
    static bool ready = !qEnvironmentVariableIsEmpty("DISPLAY");
    static QString failure;
    static bool tried = false;
    if (!ready && !tried) {
        tried = true;
        ready = startServer(&failure);
    }
    if (!ready && why)
        *why = failure;
    return ready;
}
