// Burst benchmark: stills saved per second over a 10 s burst, and the program's CPU during a
// 10 s Wait against the program idle.
//
// Each measurement runs in a child process that builds the real main window on the real
// services, as main() does: the GStreamer engine on the test pattern with its preview painted
// on an X display (a private Xvfb), the clip window on, the shutter sound on, stills written by
// the real JPEG writer. The burst is the movie/burst button in burst mode at a capture time of
// 10 s; its rate is set against its bound, the 50 ms pauses between stills alone. Those pauses
// are taken on the program's single-precision clock of the time of day, whose steps grow to 7.8
// ms after 18:12: a pause then ends on a step, and a pass of the burst (its still and its pause)
// takes 6 steps, 46.9 ms, for as long as its still takes less than a step. So the bound is
// measured in the same run, by the program's own Wait(50) over the burst's time, instead of
// assumed to be 20 per second. CPU is the whole process (every thread: GStreamer's, the
// sound's and the window's), from getrusage. Each figure is taken three times in turn (the
// pauses, the two bursts, idle, Wait, ...); prints one tab-separated row per figure,
// "row<TAB>figure<TAB>value<TAB>peer<TAB>ratio<TAB>spread<TAB>target", for bench/run's table.
// Never fails on a number.

#include "engine/GstCaptureDevice.h"
#include "main_window/Tavrelo_main.h"
#include "platform/BuildPaths.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/FileSystem.h"
#include "platform/InstanceGuard.h"
#include "platform/Launcher.h"
#include "platform/MessageBoxes.h"
#include "platform/ProcessControl.h"
#include "platform/TextCodec.h"
#include "platform/WindowHandles.h"
#include "sound/GstMultimediaControl.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSeconds = 10;
constexpr int kRuns = 3;
constexpr int kPauseMs = 50; // between a burst's stills

class NoOtherInstance final : public InstanceGuard {
public:
    bool anotherInstanceRunning() override { return false; }
    void release() override {}
};

/// A message during a benchmark is a failure of the run: it is printed, not shown.
class PrintedMessages final : public MessageBoxes {
public:
    MessageAnswer show(const QString &text, MessageButtons, MessageIcon) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        ++shown;
        return MessageAnswer::Ok;
    }
    int shown = 0;
};

class NoLauncher final : public Launcher {
public:
    Result<> start(const QString &, const QString &) override { return {}; }
};

class StayAlive final : public ProcessControl {
public:
    void exitNow() override {}
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

/// Runs the event loop for `msecs`, as the program does while the user does nothing.
void idleFor(int msecs)
{
    QEventLoop loop;
    QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
    loop.exec();
}

/// The child: the station on the test pattern at width x height, then one measurement.
/// Prints "count cpu wall" on stdout.
int runStation(const std::string &what, int width, int height)
{
    int argc = 1;
    char name[] = "bench_burst";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);

    QTemporaryDir root;
    const QString program = root.filePath(QStringLiteral("station"));
    const QString save = root.filePath(QStringLiteral("gazou"));
    QDir().mkpath(program);
    QDir().mkpath(save);
    QFile::copy(QStringLiteral(TAVRELO_BENCH_PROGRAM_DIR "/シャッター音.wav"),
                program + QStringLiteral("/シャッター音.wav"));
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    write(program + QStringLiteral("/capture.ini"), "[capture]\r\nsource=test\r\n");
    write(root.filePath(QStringLiteral("output.csv")), "P001,x,Bench\r\n");
    write(program + QStringLiteral("/tavrelo.ini"),
          QStringLiteral("[Tavrelo]\r\nMy_Save_Path_root=%1\r\nVideoWidth=%2\r\nVideoHeight=%3\r\n"
                         "capture_time=%4\r\nrensya=1\r\nclip_open_on_off=1\r\nsound_off=0\r\n"
                         "jpeg_q=80\r\nKVT_open_on_off=0\r\n")
              .arg(save)
              .arg(width)
              .arg(height)
              .arg(kSeconds)
              .toUtf8());

    BuildPaths paths;
    paths.handoffFile = root.filePath(QStringLiteral("output.csv"));
    paths.captureFile = root.filePath(QStringLiteral("cache/Tavrelo_temp.avi"));
    paths.browser = QStringLiteral("/bin/true");
    paths.chartUrl = QStringLiteral("http://localhost/~kvn/2000.cgi?show=");
    paths.defaultSaveFolder = save;
    paths.ansiCodePage = QStringLiteral("UTF-8");
    paths.clinicName = QStringLiteral("Bench");
    paths.clinicUrl = QStringLiteral("https://clinic.example.org/");
    paths.programFolder = program;
    paths.programFileName = QStringLiteral("tavrelo");

    SystemClock clock;
    PrintedMessages messages;
    QtEventPump events;
    NoOtherInstance instance;
    NoLauncher launcher;
    LocalFileSystemFactory fileSystems;
    QtClipboard clipboard;
    WindowHandles handles;
    GstMultimediaControl sound;
    GstCaptureDevice device(paths, clipboard);
    StayAlive process;
    const auto codec = TextCodec::forName(paths.ansiCodePage);
    Platform platform{clock,     messages, events, instance, launcher, fileSystems,
                      clipboard, sound,    device, process,  *codec,   handles};
    Tavrelo_main window(platform, paths);
    window.load();
    // The pattern running and the first still taken (it opens the clip window), before
    // anything is measured.
    idleFor(2000);
    window.picture_take();
    window.waitForSaves();
    idleFor(1000);
    for (const QString &file : QDir(save).entryList(QDir::Files))
        QFile::remove(save + QLatin1Char('/') + file);
    if (messages.shown > 0)
        return 2;

    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    int count = 0;
    if (what == "burst") {
        // Burst mode: the whole burst, closing pause included.
        window.findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        // The writer may still hold the last stills: a burst is over once they are saved.
        window.waitForSaves();
        count = static_cast<int>(QDir(save).entryList({QStringLiteral("*.jpg")}).size());
    } else if (what == "pauses") {
        // A burst whose stills cost nothing: its pauses alone, as many as fit its time.
        while (wall.elapsed() < kSeconds * 1000) {
            window.Wait(kPauseMs);
            ++count;
        }
    } else if (what == "wait") {
        window.Wait(kSeconds * 1000);
    } else {
        idleFor(kSeconds * 1000);
    }
    const double cpu = cpuSeconds() - cpuBefore;
    std::printf("%d %.3f %.3f\n", count, cpu, wall.elapsed() / 1000.0);
    std::fflush(stdout);
    if (messages.shown > 0)
        return 1;
    return 0;
}

struct ChildRun {
    bool ok = false;
    int count = 0;
    double cpu = 0;
    double wall = 0;
};

ChildRun runChild(const char *self, const std::string &what, int width, int height)
{
    ChildRun result;
    int out[2];
    if (pipe(out) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string w = std::to_string(width);
        const std::string h = std::to_string(height);
        execl(self, self, "--station", what.c_str(), w.c_str(), h.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.ok =
        WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        std::sscanf(text.c_str(), "%d %lf %lf", &result.count, &result.cpu, &result.wall) == 3;
    return result;
}

/// A private X server for the children; its display number, or -1.
pid_t startXvfb(int &display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
               "-nolisten", "tcp", "-noreset", nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buffer[32] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    display = n > 0 ? std::atoi(buffer) : -1;
    return pid;
}

/// A row of bench/run's table, tab-separated after the word "row".
void row(const std::string &figure, const std::string &value, const std::string &peer,
         const std::string &ratio, const std::string &spread, const std::string &target)
{
    std::printf("row\t%s\t%s\t%s\t%s\t%s\t%s\n", figure.c_str(), value.c_str(), peer.c_str(),
                ratio.c_str(), spread.c_str(), target.c_str());
    std::fflush(stdout);
}

template <typename... Args> std::string format(const char *pattern, Args... args)
{
    char text[128];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--station") == 0)
        return runStation(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));

    int display = -1;
    const pid_t xvfb = startXvfb(display);
    if (xvfb <= 0 || display < 0) {
        std::fprintf(stderr, "burst: Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    // Runs taken in turn (640x480, 1280x720, ...; idle, Wait, idle, Wait ...), so that a
    // change in the machine's load reaches both sides of a comparison alike.
    int status = 0;
    const int sizes[][2] = {{640, 480}, {1280, 720}};
    const char *targets[] = {">= 19 /s", ">= 18 /s"};
    std::vector<double> rates[2], ofBound[2], bounds;
    std::vector<double> idleShares, waitShares;
    for (int run = 0; run < kRuns; ++run) {
        const ChildRun pauses = runChild(argv[0], "pauses", 640, 480);
        const double bound = pauses.ok && pauses.wall > 0 ? pauses.count / pauses.wall : 0;
        if (bound > 0)
            bounds.push_back(bound);
        else
            status = 1;
        for (int i = 0; i < 2; ++i) {
            const ChildRun r = runChild(argv[0], "burst", sizes[i][0], sizes[i][1]);
            if (r.ok) {
                rates[i].push_back(r.count / double(kSeconds));
                if (bound > 0)
                    ofBound[i].push_back(rates[i].back() / bound);
            } else {
                status = 1;
            }
        }
        const ChildRun idle = runChild(argv[0], "idle", 640, 480);
        const ChildRun wait = runChild(argv[0], "wait", 640, 480);
        if (idle.ok && wait.ok && idle.wall > 0 && wait.wall > 0) {
            idleShares.push_back(100 * idle.cpu / idle.wall);
            waitShares.push_back(100 * wait.cpu / wait.wall);
        } else {
            status = 1;
        }
    }

    // Rows for bench/run: figure, value, peer, ratio, spread, target.
    for (int i = 0; i < 2; ++i) {
        const std::string figure = "burst: stills/s over " + std::to_string(kSeconds) + " s, " +
                                   std::to_string(sizes[i][0]) + "x" + std::to_string(sizes[i][1]);
        if (rates[i].empty()) {
            row(figure, "failed", "-", "-", "-", targets[i]);
            continue;
        }
        const auto [lo, hi] = std::minmax_element(rates[i].begin(), rates[i].end());
        row(figure, format("%.1f /s", median(rates[i])),
            bounds.empty() ? std::string("-")
                           : format("%.1f /s bound (%d ms pauses alone)", median(bounds), kPauseMs),
            ofBound[i].empty() ? std::string("-") : format("%.2f x", median(ofBound[i])),
            format("%.1f-%.1f /s (%zu runs)", *lo, *hi, rates[i].size()), targets[i]);
    }
    const std::string waitFigure =
        "wait: CPU during a " + std::to_string(kSeconds) + " s Wait above idle, 640x480";
    if (waitShares.empty()) {
        row(waitFigure, "failed", "-", "-", "-", "< 5 % core");
    } else {
        std::vector<double> above, ratios;
        for (size_t i = 0; i < waitShares.size(); ++i) {
            above.push_back(waitShares[i] - idleShares[i]);
            ratios.push_back(waitShares[i] / idleShares[i]);
        }
        const auto [lo, hi] = std::minmax_element(above.begin(), above.end());
        row(waitFigure, format("%+.1f %% core", median(above)),
            format("idle %.1f %% core", median(idleShares)), format("%.2f x idle", median(ratios)),
            format("%+.1f to %+.1f %% (%zu pairs)", *lo, *hi, above.size()), "< 5 % core");
    }

    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return status;
}
