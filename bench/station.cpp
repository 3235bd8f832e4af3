// The station as a user gets it: the real program on an X display with the real engine on the
// test pattern, driven with xdotool and measured from outside through /proc (whole-process CPU,
// every thread, and resident memory) and what it wrote to disk. Each figure is measured in
// pairs taken in turn with its peer (ours, peer, ours, peer ...); printed is the median of ours,
// the median of the peer, the median of the pairwise ratios and their range. Output: one
// tab-separated row per figure,
// "row<TAB>figure<TAB>value<TAB>peer<TAB>ratio<TAB>spread<TAB>target", which bench/run gathers into
// its table. Never fails on a number.
//
//   bench_station PROGRAM              all figures (DISPLAY must name an X server)
//   bench_station --jpeg-peer DIR PREFIX N W H Q MS   the still's peer: TurboJPEG alone, N times,
//                                                    MS ms apart
//   bench_station --qt-window                       the toolkit's floor: one bare Qt window
//   bench_station --qt-still DIR [X Y]              the still's floor: a bare Qt still, its
//                                                    window at X, Y when given
//
// Figures: startup still record share pacs (all but share and pacs when none is named). share
// needs root, /dev/fuse and the tests' share file system in TAVRELO_BENCH_SHAREFS; pacs needs
// Debian's Orthanc. TAVRELO_BENCH_SAMPLES=1 prints each still's key to saved on stderr.

#include "engine/AviFile.h"

#include <QApplication>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QShortcut>
#include <QString>
#include <QWidget>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <turbojpeg.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <set>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 30;
constexpr int kPreviewWidth = 320; // the control's size on the main window
constexpr int kPreviewHeight = 240;
constexpr int kPreviewX = 4; // the control's place on the main window
constexpr int kPreviewY = 56;
constexpr int kJpegQuality = 80;  // the settings' default jpeg_q
constexpr int kMovieQuality = 85; // the engine's default movie quality

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void sleepFor(double s)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// ---------------------------------------------------------------------------------------------
// Processes

struct Child {
    pid_t pid = -1;
};

/// Starts argv in `cwd` with its output sent to `log`.
Child spawn(const std::vector<std::string> &args, const std::string &cwd = {},
            const std::string &log = "/dev/null")
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(127);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return Child{pid};
}

struct Ended {
    bool ok = false;
    double cpu = 0; // user + system of every thread, seconds
    long peakKb = 0;
};

Ended waitFor(Child child)
{
    Ended ended;
    int status = 0;
    rusage usage{};
    if (child.pid <= 0 || wait4(child.pid, &status, 0, &usage) != child.pid)
        return ended;
    ended.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ended.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                usage.ru_stime.tv_usec / 1e6;
    ended.peakKb = usage.ru_maxrss;
    return ended;
}

void stop(Child &child)
{
    if (child.pid <= 0)
        return;
    kill(child.pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
            child.pid = -1;
            return;
        }
        sleepFor(0.1);
    }
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
}

int run(const std::vector<std::string> &args)
{
    Child child = spawn(args);
    int status = 0;
    waitpid(child.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Whole-process CPU time in seconds, of every thread, also those that have ended: the
/// process's CPU-time clock, else utime + stime of /proc/PID/stat.
double processCpu(pid_t pid)
{
    // The process's CPU-time clock: nanoseconds, where /proc's ticks of 10 ms would be a
    // twentieth of a few seconds of idle preview.
    clockid_t clock{};
    timespec time{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &time) == 0)
        return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

/// Resident memory in KiB.
long residentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// The X display

class Display_ {
public:
    Display_() : m_display(XOpenDisplay(nullptr)) {}
    ~Display_()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }

    std::vector<Window> viewableTopLevels()
    {
        std::vector<Window> found;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return found;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(m_display, children[i], &attributes) &&
                attributes.map_state == IsViewable)
                found.push_back(children[i]);
        }
        if (children)
            XFree(children);
        return found;
    }

    std::string name(Window window)
    {
        const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        std::string text;
        if (XGetWindowProperty(m_display, window, netName, 0, 256, False, utf8, &type, &format,
                               &items, &after, &data) == Success &&
            data) {
            text.assign(reinterpret_cast<char *>(data), items);
            XFree(data);
        }
        if (text.empty()) {
            char *plain = nullptr;
            if (XFetchName(m_display, window, &plain) && plain) {
                text = plain;
                XFree(plain);
            }
        }
        return text;
    }

    std::optional<Window> findNamed(const std::string &prefix)
    {
        for (Window w : viewableTopLevels()) {
            if (name(w).rfind(prefix, 0) == 0)
                return w;
        }
        return std::nullopt;
    }

    /// Pixels that are clearly lit (the ball and the time of the test pattern, never the
    /// black of a control without a frame) in the rectangle.
    int litPixels(Window window, int x, int y, int w, int h)
    {
        XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        XImage *image = XGetImage(m_display, window, x, y, static_cast<unsigned>(w),
                                  static_cast<unsigned>(h), AllPlanes, ZPixmap);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        if (!image)
            return 0;
        int lit = 0;
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                const unsigned long p = XGetPixel(image, i, j);
                const int sum = int((p >> 16) & 0xff) + int((p >> 8) & 0xff) + int(p & 0xff);
                if (sum > 450)
                    ++lit;
            }
        }
        XDestroyImage(image);
        return lit;
    }

    Display *get() const { return m_display; }

private:
    Display *m_display;
};

constexpr int kLitEnough = 40;

// ---------------------------------------------------------------------------------------------
// A station folder and the peer pipelines

struct Station {
    fs::path root;
    fs::path folder; // the program's folder
    fs::path home;
    fs::path save;

    /// `settings`: more lines of the profile's section, each ending in CR LF.
    static Station make(const fs::path &program, const fs::path &under, int width, int height,
                        const std::string &settings = {})
    {
        Station s;
        s.root = under;
        s.folder = under / "station";
        s.home = under / "home";
        s.save = s.home / "gazou";
        fs::create_directories(s.folder);
        fs::create_directories(s.save);
        fs::copy_file(program, s.folder / "tavrelo", fs::copy_options::overwrite_existing);
        for (const char *extra : {"シャッター音.wav", "fonts.conf"}) {
            const fs::path from = program.parent_path() / extra;
            if (fs::exists(from))
                fs::copy_file(from, s.folder / extra, fs::copy_options::overwrite_existing);
        }
        std::ofstream(s.folder / "capture.ini") << "[capture]\r\nsource=test\r\n";
        std::ofstream(s.home / "output.csv") << "P000123,20261222,BENCH\r\n";
        std::ofstream(s.folder / "tavrelo.ini")
            << "[Tavrelo]\r\nVideoWidth=" << width << "\r\nVideoHeight=" << height
            << "\r\nclip_open_on_off=1\r\nsound_off=0\r\njpeg_q=" << kJpegQuality << "\r\n"
            << settings;
        return s;
    }

    /// With `runtime`, a session of its own (the instance lock lives there): a second station
    /// on the same display, as a second user's.
    Child start(const fs::path &runtime = {}) const
    {
        setenv("HOME", home.c_str(), 1);
        const char *session = getenv("XDG_RUNTIME_DIR");
        const std::string before = session ? session : "";
        if (!runtime.empty()) {
            fs::create_directories(runtime);
            fs::permissions(runtime, fs::perms::owner_all);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        }
        Child child = spawn({"./tavrelo"}, folder.string(), (root / "station.log").string());
        if (!runtime.empty())
            setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
        return child;
    }
};

std::string size(int w, int h)
{
    return "width=" + std::to_string(w) + ",height=" + std::to_string(h);
}

/// The engine's pipeline as a gst-launch line: source, capture size in I420, tee, and the
/// preview scaled to the control's size into an X window; with `avi`, the recording branch.
std::vector<std::string> gstLine(int w, int h, const std::string &avi = {}, int frames = 0)
{
    std::string d = "videotestsrc is-live=true pattern=ball";
    if (frames > 0)
        d += " num-buffers=" + std::to_string(frames);
    d += " ! video/x-raw,format=I420," + size(w, h) + ",framerate=" + std::to_string(kRate) +
         "/1 ! timeoverlay ! videoconvert ! videoscale ! video/x-raw,format=I420," + size(w, h) +
         " ! tee name=t t. ! queue leaky=downstream max-size-buffers=1 max-size-bytes=0"
         " max-size-time=0 ! videoscale add-borders=false ! videoconvert ! video/x-raw," +
         size(kPreviewWidth, kPreviewHeight) + " ! ximagesink sync=false";
    if (!avi.empty())
        d += " t. ! queue ! videorate skip-to-first=true ! video/x-raw,framerate=" +
             std::to_string(kRate) + "/1 ! jpegenc quality=" + std::to_string(kMovieQuality) +
             " ! avimux ! filesink location=" + avi;
    std::vector<std::string> args{"gst-launch-1.0", "-q"};
    std::istringstream words(d);
    std::string word;
    while (words >> word)
        args.push_back(word);
    return args;
}

// ---------------------------------------------------------------------------------------------
// Figures

struct Pairs {
    std::vector<double> ours, peer;
    void add(double o, double p)
    {
        if (o > 0 && p > 0) {
            ours.push_back(o);
            peer.push_back(p);
        }
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void row(const std::string &figure, const std::string &value, const std::string &peer,
         const std::string &ratio, const std::string &spread, const std::string &target)
{
    std::printf("row\t%s\t%s\t%s\t%s\t%s\t%s\n", figure.c_str(), value.c_str(), peer.c_str(),
                ratio.c_str(), spread.c_str(), target.c_str());
    std::fflush(stdout);
}

std::string fmt(double v, const char *unit, int digits = 2)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", digits, v, unit);
    return text;
}

void pairRow(const std::string &figure, const Pairs &p, double scale, const char *unit,
             const std::string &target, int digits = 2)
{
    if (p.ours.empty()) {
        row(figure, "failed", "-", "-", "-", target);
        return;
    }
    std::vector<double> ratios;
    for (size_t i = 0; i < p.ours.size(); ++i)
        ratios.push_back(p.ours[i] / p.peer[i]);
    const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
    char ratio[32], spread[64];
    std::snprintf(ratio, sizeof ratio, "%.2f x", median(ratios));
    std::snprintf(spread, sizeof spread, "%.2f-%.2f (%zu pairs)", *lo, *hi, ratios.size());
    row(figure, fmt(median(p.ours) * scale, unit, digits),
        fmt(median(p.peer) * scale, unit, digits), ratio, spread, target);
}

/// Waits until `done` holds, polling every millisecond, for at most `limit` seconds.
bool waitUntil(const std::function<bool()> &done, double limit)
{
    const auto end = Clock::now() + std::chrono::duration<double>(limit);
    while (Clock::now() < end) {
        if (done())
            return true;
        sleepFor(0.001);
    }
    return false;
}

/// The toolkit's own floor for the start-up figure: this program, which loads the same libraries
/// as the station, starting Qt and showing one window whose control-sized child paints white
/// where the station's preview is. Nothing of the station runs: no profile, no camera, no
/// widgets but the two.
constexpr const char *kFloorTitle = "Qt floor";
/// The still's floor, --qt-still: see qtStillMain.
constexpr const char *kStillFloorTitle = "Qt still floor";

int qtWindowMain(int argc, char **argv)
{
    class Lit : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::white); }
    };
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromLatin1(kFloorTitle));
    window.resize(800, 600);
    Lit lit(&window);
    lit.setGeometry(kPreviewX, kPreviewY, kPreviewWidth, kPreviewHeight);
    window.show();
    return app.exec();
}

struct Launch {
    double mappedSeconds = -1;
    double startupSeconds = -1;
    double idleCpuShare = -1;
    long idleKb = -1;
};

/// Launch to the first preview frame on screen, then CPU and memory with the live preview.
Launch launchAndIdle(Display_ &x, const std::function<Child()> &start,
                     const std::function<std::optional<Window>(const std::set<Window> &)> &find,
                     int previewX, int previewY, double idleSeconds)
{
    Launch launch;
    std::set<Window> before;
    for (Window w : x.viewableTopLevels())
        before.insert(w);
    const auto t0 = Clock::now();
    Child child = start();
    std::optional<Window> window;
    const bool painted = waitUntil(
        [&] {
            if (!window) {
                window = find(before);
                if (window)
                    launch.mappedSeconds = seconds(Clock::now() - t0);
            }
            return window && x.litPixels(*window, previewX, previewY, kPreviewWidth,
                                         kPreviewHeight) >= kLitEnough;
        },
        20);
    if (painted)
        launch.startupSeconds = seconds(Clock::now() - t0);
    if (painted && idleSeconds > 0) {
        sleepFor(1.0); // past the start-up's own work
        const double cpu0 = processCpu(child.pid);
        const auto w0 = Clock::now();
        sleepFor(idleSeconds);
        launch.idleCpuShare = (processCpu(child.pid) - cpu0) / seconds(Clock::now() - w0);
        launch.idleKb = residentKb(child.pid);
    }
    stop(child);
    return launch;
}

/// Long enough that the test pattern's own swings (a few percent of its cost from one second to
/// the next) average out of a target five percent wide.
constexpr double kIdleSeconds = 8.0;

/// `pairs` launches of each, in turn, measured idle too; then `startupPairs` more launches of
/// each for the start-up figures alone, whose pair ratios swing more than a few pairs average
/// out (the peer's own first frame moves by half from one minute to the next).
void startupAndIdle(Display_ &x, const fs::path &self, const fs::path &program,
                    const fs::path &work, int pairs, int startupPairs)
{
    Pairs mapped, startup, idle, memory, floor;
    // One station for every launch, as a user's: its caches (fonts) are warm after the first,
    // which is not counted.
    const Station station = Station::make(program, work / "launch", 640, 480);
    for (int i = -1; i < pairs + startupPairs; ++i) {
        const double idleSeconds = i < pairs ? kIdleSeconds : 0;
        const Launch ours = launchAndIdle(
            x, [&] { return station.start(); },
            [&](const std::set<Window> &) { return x.findNamed("Tavrelo"); }, kPreviewX, kPreviewY,
            idleSeconds);
        const Launch peer = launchAndIdle(
            x, [&] { return spawn(gstLine(640, 480)); },
            [&](const std::set<Window> &before) -> std::optional<Window> {
                for (Window w : x.viewableTopLevels()) {
                    if (!before.count(w))
                        return w;
                }
                return std::nullopt;
            },
            0, 0, idleSeconds);
        // The start-up launches only: the floor has no preview to be idle with.
        const Launch bare =
            idleSeconds > 0
                ? Launch{}
                : launchAndIdle(
                      x,
                      [&] {
                          return spawn({self.string(), "--qt-window"});
                      },
                      [&](const std::set<Window> &) { return x.findNamed(kFloorTitle); }, kPreviewX,
                      kPreviewY, 0);
        if (i < 0)
            continue;
        if (idleSeconds <= 0)
            floor.add(bare.startupSeconds, peer.startupSeconds);
        mapped.add(ours.mappedSeconds, peer.mappedSeconds);
        startup.add(ours.startupSeconds, peer.startupSeconds);
        if (idleSeconds > 0) {
            idle.add(ours.idleCpuShare, peer.idleCpuShare);
            memory.add(double(ours.idleKb), double(peer.idleKb));
        }
    }
    pairRow("start-up: launch to window mapped", mapped, 1000, "ms", "(report)", 0);
    pairRow("start-up: launch to first preview frame painted", startup, 1000, "ms", "<= 1.3 x", 0);
    pairRow("start-up floor: a bare Qt window with the same libraries, launch to painted", floor,
            1000, "ms", "(report)", 0);
    pairRow("idle: CPU with live preview, 640x480", idle, 100, "% core", "<= 1.05 x", 1);
    pairRow("memory: resident idle", memory, 1.0 / 1024, "MiB", "(report)", 1);
}

/// Names of the still peer's files: it writes them into the program's save folder.
constexpr const char *kPeerPrefix = "peer-";

/// Counts files closed after writing in a folder (or the events of `mask`), the peer's aside.
class WriteWatch {
public:
    explicit WriteWatch(const fs::path &folder, uint32_t mask = IN_CLOSE_WRITE)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(inotify_add_watch(m_fd, folder.c_str(), mask))
    {
    }
    ~WriteWatch() { ::close(m_fd); }

    /// Waits for `count` more closes; the time of the first and of the last.
    bool waitFor(int count, double limit, Clock::time_point &first, Clock::time_point &last)
    {
        int seen = 0;
        const auto end = Clock::now() + std::chrono::duration<double>(limit);
        while (seen < count && Clock::now() < end)
            seen += collect(50, seen == 0 ? &first : nullptr, last);
        return seen >= count;
    }

    /// The events that came within `waitMs`, none waited for with 0; the time of the first in
    /// `first` (when given) and of the last in `last`.
    int collect(int waitMs, Clock::time_point *first, Clock::time_point &last)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            return 0;
        alignas(inotify_event) char buffer[8192];
        const ssize_t n = read(m_fd, buffer, sizeof buffer);
        const auto now = Clock::now();
        int seen = 0;
        for (ssize_t off = 0; off < n;) {
            auto *event = reinterpret_cast<inotify_event *>(buffer + off);
            off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->len > 0 && std::strncmp(event->name, kPeerPrefix, 5) == 0)
                continue; // the peer's, which writes into the same folder
            if (seen == 0 && first)
                *first = now;
            ++seen;
            last = now;
            if (m_names)
                m_names->emplace_back(event->name, now);
        }
        return seen;
    }

    /// Keeps the name and time of every event from now on.
    void keepNames(std::vector<std::pair<std::string, Clock::time_point>> *names)
    {
        m_names = names;
    }

private:
    int m_fd;
    int m_watch;
    std::vector<std::pair<std::string, Clock::time_point>> *m_names = nullptr;
};

struct PeerRun {
    double cpu = 0, wall = 0;
};

/// The peer's n stills, named PREFIX0.jpg ..., in `dir`, `intervalMs` apart as ours were;
/// `work` takes its report.
PeerRun jpegPeer(const fs::path &self, const fs::path &dir, const std::string &prefix,
                 const fs::path &work, int n, int w, int h, int intervalMs)
{
    const std::string out = (work / "peer.out").string();
    fs::remove(out);
    Child child = spawn({self.string(), "--jpeg-peer", dir.string(), prefix, std::to_string(n),
                         std::to_string(w), std::to_string(h), std::to_string(kJpegQuality),
                         std::to_string(intervalMs)},
                        {}, out);
    waitFor(child);
    PeerRun r;
    std::ifstream(out) >> r.cpu >> r.wall;
    return r;
}

/// How a batch of stills is sent: back to back, or at a clinician's pace, each batch then
/// starting just after a second of the clock begins, so that its names run from _00 upwards.
struct StillPace {
    std::string figure;     // the CPU row's figure
    std::string target;     // of the CPU row
    int delayMs = 0;        // between two keys; 0 sends them back to back
    bool backToBack = true; // also the wall and memory rows
};

double wallClock()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

/// Sleeps until the wall clock's fraction of a second is `phase` next.
void sleepToPhase(double phase)
{
    const double now = wallClock();
    double wait = phase - (now - std::floor(now));
    while (wait <= 0.01)
        wait += 1.0;
    sleepFor(wait);
}

/// The fraction of a second at which the station's exam clock turns to the next second: its
/// window's one-second timer runs at a phase of its own. Found from the names of single stills
/// sent 50 ms apart over a little more than a second; -1 when they do not tell.
double clockPhase(const fs::path &save, Window window)
{
    const std::set<std::string> before = [&] {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(save))
            names.insert(entry.path().filename().string());
        return names;
    }();
    run({"xdotool", "windowfocus", "--sync", std::to_string(window)});
    std::vector<double> sent;
    const double start = wallClock();
    for (int i = 0; i < 24; ++i) {
        sleepFor(std::max(0.0, start + 0.05 * i - wallClock()));
        sent.push_back(wallClock());
        run({"xdotool", "key", "ctrl+n"});
    }
    sleepFor(0.5);
    // Names sort as they were taken: by second, then by counter.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(save)) {
        const std::string name = entry.path().filename().string();
        if (!before.count(name) && name.compare(0, std::strlen(kPeerPrefix), kPeerPrefix) != 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    if (names.size() != sent.size())
        return -1;
    for (size_t i = 1; i < names.size(); ++i) {
        if (names[i].compare(0, 6, names[i - 1], 0, 6) != 0)
            return sent[i] - std::floor(sent[i]);
    }
    return -1;
}

/// One batch of stills sent to `pid`'s `window`: the CPU per still, the preview's own share (or
/// whatever the process spends idle) measured next to the batch and taken off, so that a still
/// is charged only for itself; and the wall per still from the first file to the last. With a
/// `phase` (>= 0), the batch starts just after the exam clock turns a second.
struct Batch {
    bool ok = false;
    double cpu = 0;
    double wall = 0;
};

Batch stillBatch(pid_t pid, Window window, WriteWatch &watch, int perBatch, int delayMs,
                 double phase, const std::function<bool()> &settled = {})
{
    // A batch never shares a clock second with the one before it, also when the exam
    // clock's text lags a little behind: at most 101 names fit one second.
    sleepFor(0.5);
    // At a clinician's pace the preview is most of what the station spends while the batch runs,
    // and it moves with the machine's load.
    const double idleCpu0 = processCpu(pid);
    const auto idle0 = Clock::now();
    sleepFor(1.6);
    const double idleShare = (processCpu(pid) - idleCpu0) / seconds(Clock::now() - idle0);
    run({"xdotool", "windowfocus", "--sync", std::to_string(window)});
    if (phase >= 0)
        sleepToPhase(std::fmod(phase + 0.06, 1.0)); // the whole batch within one second
    std::vector<std::string> keys{"xdotool", "key", "--delay", std::to_string(delayMs)};
    for (int i = 0; i < perBatch; ++i)
        keys.push_back("ctrl+n");
    const double cpu0 = processCpu(pid);
    const auto w0 = Clock::now();
    Child sender = spawn(keys);
    Clock::time_point first, last;
    Batch batch;
    batch.ok = watch.waitFor(perBatch, 30, first, last);
    waitFor(sender);
    // Work the stills set going beside the user-interface thread (a send) is theirs too.
    if (settled)
        batch.ok = batch.ok && settled();
    sleepFor(0.05); // the status line and the sound's start follow the file
    batch.cpu = (processCpu(pid) - cpu0 - idleShare * seconds(Clock::now() - w0)) / perBatch;
    batch.wall = seconds(last - first) / (perBatch - 1);
    return batch;
}

void stills(Display_ &x, const fs::path &self, const fs::path &program, const fs::path &work,
            int batches, int perBatch, const StillPace &pace)
{
    const Station station =
        Station::make(program, work / (pace.backToBack ? "stills" : "paced-stills"), 640, 480);
    Child child = station.start();
    std::optional<Window> window;
    waitUntil(
        [&] {
            window = x.findNamed("Tavrelo");
            return window && x.litPixels(*window, kPreviewX, kPreviewY, kPreviewWidth,
                                         kPreviewHeight) >= kLitEnough;
        },
        20);
    if (!window) {
        row(pace.figure, "failed", "-", "-", "-", pace.target);
        stop(child);
        return;
    }
    sleepFor(1.0);
    double phase = -1;
    std::set<std::string> beforeBatches;
    if (!pace.backToBack) {
        phase = clockPhase(station.save, *window);
        for (const auto &entry : fs::directory_iterator(station.save))
            beforeBatches.insert(entry.path().filename().string());
        if (phase < 0) {
            row(pace.figure, "clock not found", "-", "-", "-", pace.target);
            stop(child);
            return;
        }
        sleepFor(1.0);
    }
    WriteWatch watch(station.save);
    Pairs cpu, wall;
    long kbAfterWarmup = -1, kbAtEnd = -1;
    int taken = 0;
    bool complete = true;
    for (int b = 0; b < batches; ++b) {
        const Batch batch = stillBatch(child.pid, *window, watch, perBatch, pace.delayMs, phase);
        if (!batch.ok) {
            std::fprintf(stderr, "%s: batch %d: fewer than %d stills in 30 s\n",
                         pace.figure.c_str(), b, perBatch);
            complete = false;
            break;
        }
        taken += perBatch;
        if (taken == 200)
            kbAfterWarmup = residentKb(child.pid);
        // The peer writes into the same folder, so that both create their files under the same
        // conditions (a folder that grows; nothing deleted in between, whose freed entries the
        // file system would pass over when it makes a file).
        // At a clinician's pace the peer waits as long between its stills, so that each of
        // them starts as cold as ours (caches, a processor woken from idle).
        const PeerRun peer = jpegPeer(self, station.save, kPeerPrefix + std::to_string(b) + "-",
                                      work, perBatch, 640, 480, 2 * pace.delayMs);
        cpu.add(batch.cpu, peer.cpu / perBatch);
        wall.add(batch.wall, peer.wall / perBatch);
    }
    kbAtEnd = residentKb(child.pid);
    stop(child);
    if (!pace.backToBack) {
        // Each batch within one second of the exam clock: no counter of the batches past _19.
        int past = 0;
        for (const auto &entry : fs::directory_iterator(station.save)) {
            const std::string name = entry.path().filename().string();
            if (!beforeBatches.count(name) && name.size() == 13 && name[6] == '_' &&
                name.compare(7, 2, "19") > 0)
                ++past;
        }
        pairRow(past == 0 ? pace.figure
                          : pace.figure + " (" + std::to_string(past) + " counters past _19)",
                cpu, 1000, "ms", pace.target, 3);
        return;
    }
    pairRow(pace.figure, cpu, 1000, "ms", pace.target, 3);
    pairRow("still: wall per still (back to back), 640x480", wall, 1000, "ms", "<= 1.5 x", 3);
    char growth[64];
    if (complete && kbAfterWarmup > 0) {
        std::snprintf(growth, sizeof growth, "%.2f MiB", (kbAtEnd - kbAfterWarmup) / 1024.0);
        row("memory: growth from still 200 to " + std::to_string(taken), growth, "-", "-", "-",
            "< 2 MiB");
    } else {
        row("memory: growth over the stills", complete ? "too few stills" : "stills went missing",
            "-", "-", "-", "< 2 MiB");
    }
}

/// The still's floor: the bare Qt program of --qt-still at the paced still's pace, in turn with
/// the same peer. What it spends above the peer is what showing a still costs any program of
/// this toolkit on this display: key events, a repaint of two windows.
void stillFloor(Display_ &x, const fs::path &self, const fs::path &work, int batches, int perBatch,
                const StillPace &pace)
{
    const fs::path save = work / "still-floor";
    fs::create_directories(save);
    Child child = spawn({self.string(), "--qt-still", save.string()}, {},
                        (work / "still-floor.log").string());
    std::optional<Window> window;
    waitUntil([&] { return (window = x.findNamed(kStillFloorTitle)).has_value(); }, 20);
    if (!window) {
        row(pace.figure, "failed", "-", "-", "-", pace.target);
        stop(child);
        return;
    }
    sleepFor(1.0);
    WriteWatch watch(save);
    Pairs cpu;
    for (int b = 0; b < batches; ++b) {
        const Batch batch = stillBatch(child.pid, *window, watch, perBatch, pace.delayMs, -1);
        if (!batch.ok)
            break;
        const PeerRun peer = jpegPeer(self, save, kPeerPrefix + std::to_string(b) + "-", work,
                                      perBatch, 640, 480, 2 * pace.delayMs);
        cpu.add(batch.cpu, peer.cpu / perBatch);
    }
    stop(child);
    pairRow(pace.figure, cpu, 1000, "ms", pace.target, 3);
}

/// The program's movie: the station started in movie mode at w x h for 10 s at 30 fps, Alt+R
/// given once its preview is painted. The CPU of the whole process (preview, clock, recording
/// branch, every thread) from the key to the clip appearing under its name in the save folder;
/// false when the clip did not come. `avi` receives the saved clip's path.
bool programMovie(Display_ &x, const fs::path &program, const fs::path &under, int w, int h,
                  double &cpu, fs::path &avi)
{
    fs::remove_all(under);
    const Station station = Station::make(
        program, under, w, h,
        "rensya=0\r\ncapture_time=10\r\nFrame_Rate=" + std::to_string(kRate) + "\r\n");
    Child child = station.start();
    std::optional<Window> window;
    const bool painted = waitUntil(
        [&] {
            window = x.findNamed("Tavrelo");
            return window && x.litPixels(*window, kPreviewX, kPreviewY, kPreviewWidth,
                                         kPreviewHeight) >= kLitEnough;
        },
        20);
    bool saved = false;
    if (painted) {
        sleepFor(1.0); // past the start-up's own work
        run({"xdotool", "windowfocus", "--sync", std::to_string(*window)});
        // The clip is recorded beside the profile's cache and moved into the save folder by
        // name once it is complete: the name appears only then.
        WriteWatch watch(station.save, IN_MOVED_TO | IN_CREATE);
        const double cpu0 = processCpu(child.pid);
        run({"xdotool", "key", "alt+r"});
        Clock::time_point first, last;
        saved = watch.waitFor(1, 60, first, last);
        cpu = processCpu(child.pid) - cpu0;
        for (const auto &entry : fs::directory_iterator(station.save)) {
            if (entry.path().extension() == ".avi")
                avi = entry.path();
        }
        saved = saved && !avi.empty();
    }
    stop(child);
    return saved;
}

void recording(Display_ &x, const fs::path &program, const fs::path &work, int pairs)
{
    const int frames = kRate * 10;
    for (const auto &[w, h] : {std::pair{640, 480}, std::pair{1280, 720}}) {
        Pairs cpu;
        bool exact = true;
        for (int i = 0; i < pairs; ++i) {
            double oursCpu = 0;
            fs::path oursAvi;
            const bool saved = programMovie(x, program, work / "movie", w, h, oursCpu, oursAvi);
            const AviInfo oursInfo =
                saved ? readAviFile(QString::fromStdString(oursAvi.string())) : AviInfo{};
            exact = exact && saved && oursInfo.ok() && oursInfo.indexedFrames() == frames;

            const std::string peerAvi = (work / "peer.avi").string();
            fs::remove(peerAvi);
            const Ended peer = waitFor(spawn(gstLine(w, h, peerAvi, frames)));
            if (saved && peer.ok)
                cpu.add(oursCpu, peer.cpu);
        }
        pairRow("recording: CPU for 10 s, " + std::to_string(w) + "x" + std::to_string(h) +
                    (exact ? ", frames exact" : ", FRAMES NOT EXACT"),
                cpu, 1, "s", "<= 1.05 x");
    }
}

// ---------------------------------------------------------------------------------------------
// Keys, the status line, the window's answers

/// Keys sent through the X server's test extension from this process, so that the time taken at
/// the press is the press, without a tool's start-up in it; xdotool when the library is missing.
class Keys {
public:
    explicit Keys(Display *display) : m_display(display)
    {
        // Never unloaded: it hooks the display connection, which outlives this.
        if (void *library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL))
            m_fake = reinterpret_cast<FakeKey>(dlsym(library, "XTestFakeKeyEvent"));
    }
    Keys(const Keys &) = delete;
    Keys &operator=(const Keys &) = delete;

    /// `modifier` held over `key`; `name` is the same for xdotool. The time of the press.
    Clock::time_point press(KeySym modifier, KeySym key, const std::string &name)
    {
        if (!m_fake) {
            const auto at = Clock::now();
            run({"xdotool", "key", name});
            return at;
        }
        const unsigned held = XKeysymToKeycode(m_display, modifier);
        const unsigned pressed = XKeysymToKeycode(m_display, key);
        const auto at = Clock::now();
        m_fake(m_display, held, 1, 0);
        m_fake(m_display, pressed, 1, 0);
        m_fake(m_display, pressed, 0, 0);
        m_fake(m_display, held, 0, 0);
        XFlush(m_display);
        return at;
    }
    Clock::time_point still() { return press(XK_Control_L, XK_n, "ctrl+n"); }
    Clock::time_point movie() { return press(XK_Alt_L, XK_r, "alt+r"); }

private:
    using FakeKey = int (*)(Display *, unsigned, int, unsigned long);
    Display *m_display;
    FakeKey m_fake = nullptr;
};

void focus(Window window)
{
    run({"xdotool", "windowfocus", "--sync", std::to_string(window)});
}

/// A digest of what a rectangle of a window shows.
std::uint64_t shown(Display_ &x, Window window, int left, int top, int w, int h)
{
    XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    XImage *image = XGetImage(x.get(), window, left, top, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    XSetErrorHandler(previous);
    if (!image)
        return 0;
    std::uint64_t digest = 1469598103934665603ull;
    const size_t bytes = size_t(image->bytes_per_line) * size_t(image->height);
    for (size_t i = 0; i < bytes; ++i)
        digest = (digest ^ static_cast<unsigned char>(image->data[i])) * 1099511628211ull;
    XDestroyImage(image);
    return digest;
}

/// Where a program shows that a still is saved, in its window.
struct StatusLine {
    int x, y, w, h;
};
constexpr StatusLine kStationStatus{4, 298, 648, 20}; // the station's Text4
constexpr StatusLine kFloorStatus{4, 572, 500, 24};   // the still floor's label

/// One still from its key to saved as the user sees it: Ctrl+N pressed in `window` until the
/// still's file is in the watched folder and the status line shows the text it keeps once all
/// has settled (the program says a still is saved only once its file and the folder entry are
/// synced). Seconds; -1 when no file came or the status line did not change.
double keyToSaved(Display_ &x, Keys &keys, Window window, WriteWatch &watch,
                  const StatusLine &status)
{
    focus(window);
    Clock::time_point ignored;
    watch.collect(0, nullptr, ignored);
    const std::uint64_t before = shown(x, window, status.x, status.y, status.w, status.h);
    std::vector<std::pair<Clock::time_point, std::uint64_t>> changes;
    std::uint64_t now = before;
    const auto pressed = keys.still();
    Clock::time_point file{}, changed = pressed;
    bool filed = false;
    while (Clock::now() - pressed < std::chrono::seconds(30)) {
        if (watch.collect(0, nullptr, file) > 0)
            filed = true;
        const std::uint64_t digest = shown(x, window, status.x, status.y, status.w, status.h);
        const auto at = Clock::now();
        if (digest != now) {
            now = digest;
            changed = at;
            changes.emplace_back(at, digest);
        }
        if (filed && now != before && at - changed > std::chrono::milliseconds(300) &&
            at - file > std::chrono::milliseconds(300))
            break;
        sleepFor(0.001);
    }
    if (!filed || now == before)
        return -1;
    Clock::time_point settled = changed;
    for (const auto &[at, digest] : changes) {
        if (digest == now) {
            settled = at;
            break;
        }
    }
    const double taken = seconds(std::max(file, settled) - pressed);
    if (getenv("TAVRELO_BENCH_SAMPLES"))
        std::fprintf(stderr, "key to saved: window %lu, file %.1f ms, status %.1f ms\n", window,
                     seconds(file - pressed) * 1000, seconds(settled - pressed) * 1000);
    return taken;
}

/// The window's longest silence: _NET_WM_PING sent to it every 10 ms from a connection of its
/// own, which the toolkit answers from the window's user-interface thread; the longest wait for
/// an answer, unanswered pings counted up to the stop.
class Pinger {
public:
    explicit Pinger(Window window) : m_window(window), m_thread([this] { loop(); }) {}
    ~Pinger() { stop(); }
    Pinger(const Pinger &) = delete;
    Pinger &operator=(const Pinger &) = delete;

    /// Seconds; -1 when the window never answered.
    double stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_answers > 0 ? m_longest : -1;
    }

private:
    void loop()
    {
        Display *display = XOpenDisplay(nullptr);
        if (!display)
            return;
        const Window root = DefaultRootWindow(display);
        XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
        std::map<long, Clock::time_point> waiting;
        long next = 1;
        auto due = Clock::now();
        while (!m_stop) {
            if (Clock::now() >= due) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = m_window;
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = long(ping);
                event.xclient.data.l[1] = next;
                event.xclient.data.l[2] = long(m_window);
                XSendEvent(display, m_window, False, NoEventMask, &event);
                XFlush(display);
                waiting[next++] = Clock::now();
                due += std::chrono::milliseconds(10);
            }
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != ClientMessage || event.xclient.message_type != protocols ||
                    Atom(event.xclient.data.l[0]) != ping)
                    continue;
                const auto found = waiting.find(event.xclient.data.l[1]);
                if (found == waiting.end())
                    continue;
                m_longest = std::max(m_longest, seconds(Clock::now() - found->second));
                ++m_answers;
                waiting.erase(found);
            }
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, 1);
        }
        for (const auto &[id, sent] : waiting)
            m_longest = std::max(m_longest, seconds(Clock::now() - sent));
        XCloseDisplay(display);
    }

    Window m_window;
    std::atomic<bool> m_stop{false};
    double m_longest = 0;
    long m_answers = 0;
    std::thread m_thread;
};

/// A station's main window once its preview is painted, other than those in `others`.
std::optional<Window> stationWindow(Display_ &x, const std::set<Window> &others = {})
{
    std::optional<Window> found;
    waitUntil(
        [&] {
            for (Window w : x.viewableTopLevels()) {
                if (!others.count(w) && x.name(w).rfind("Tavrelo", 0) == 0 &&
                    x.litPixels(w, kPreviewX, kPreviewY, kPreviewWidth, kPreviewHeight) >=
                        kLitEnough) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        20);
    return found;
}

std::optional<Window> namedExactly(Display_ &x, const std::string &name)
{
    std::optional<Window> found;
    waitUntil(
        [&] {
            for (Window w : x.viewableTopLevels()) {
                if (x.name(w) == name) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        20);
    return found;
}

/// The profile's lines that place a station's main window at `top` and its clip window beside.
std::string placedAt(int top)
{
    return "Left=0\r\nTop=" + std::to_string(top) +
           "\r\nRight=660\r\nBottom=" + std::to_string(top + 350) +
           "\r\nshowCmd=1\r\nLeft1=700\r\nTop1=" + std::to_string(top == 0 ? 0 : top + 100) +
           "\r\n";
}

int jpegCount(const fs::path &folder)
{
    int count = 0;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".jpg" &&
            entry.path().filename().string().rfind(kPeerPrefix, 0) != 0)
            ++count;
    }
    return count;
}

/// A burst in the real program: the movie key in burst mode, then the stills counted from the
/// folder once no file has come for two seconds past `notBefore` seconds after the key.
struct BurstRun {
    bool ok = false;
    int stills = 0;
    Clock::time_point pressed, last;
    double wall = 0;  // from the key to the last still saved, at least the burst's own time
    double drain = 0; // from the burst's own end to the last still saved
};

BurstRun burstRun(Keys &keys, Window window, const fs::path &save, double burstSeconds,
                  double notBefore, const std::function<void(double)> &during = {})
{
    BurstRun r;
    const int before = jpegCount(save);
    WriteWatch watch(save, IN_CLOSE_WRITE | IN_MOVED_TO);
    focus(window);
    r.pressed = keys.movie();
    r.last = r.pressed;
    bool any = false;
    while (true) {
        if (watch.collect(5, nullptr, r.last) > 0)
            any = true;
        const auto now = Clock::now();
        const double since = seconds(now - r.pressed);
        if (during)
            during(since);
        if (since > std::max(burstSeconds, notBefore) && any && seconds(now - r.last) > 2.0)
            break;
        if (since > notBefore + 120)
            break;
    }
    r.stills = jpegCount(save) - before;
    r.ok = any && r.stills > 0;
    r.wall = std::max(burstSeconds, seconds(r.last - r.pressed));
    r.drain = std::max(0.0, seconds(r.last - r.pressed) - burstSeconds);
    return r;
}

std::string spreadOf(const std::vector<double> &v, double scale, const char *unit, const char *what,
                     int digits = 1)
{
    if (v.empty())
        return "-";
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::string counted = what;
    if (v.size() == 1 && counted.back() == 's')
        counted.pop_back();
    char text[96];
    std::snprintf(text, sizeof text, "%.*f-%.*f %s (%zu %s)", digits, *lo * scale, digits,
                  *hi * scale, unit, v.size(), counted.c_str());
    return text;
}

// ---------------------------------------------------------------------------------------------
// The save folder on a share

/// The tests' share file system (tests/support/sharefs) mounted over a folder of its own: every
/// operation waits the set delay and is counted; one kind can be made to stall.
class Share {
public:
    Share(const fs::path &program, const fs::path &under)
        : m_backing(under / "backing"), m_mount(under / "mount")
    {
        fs::create_directories(m_backing);
        fs::create_directories(m_mount);
        m_pid = fork();
        if (m_pid == 0) {
            // The file system ends with the benchmark, however it ends; auto_unmount then
            // takes the mount away.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execl(program.c_str(), program.c_str(), m_backing.c_str(), m_mount.c_str(), "-f", "-o",
                  "auto_unmount", nullptr);
            _exit(127);
        }
        m_ok = waitUntil(
            [&] {
                struct statfs info {};
                return ::statfs(m_mount.c_str(), &info) == 0 && info.f_type == 0x65735546 &&
                       fs::exists(m_mount / ".sharefs");
            },
            10);
    }
    ~Share()
    {
        run({"fusermount3", "-u", m_mount.string()});
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Share(const Share &) = delete;
    Share &operator=(const Share &) = delete;

    bool ok() const { return m_ok; }
    const fs::path &path() const { return m_mount; }
    bool control(const std::string &line) const
    {
        std::ofstream out(m_mount / ".sharefs");
        out << line << "\n";
        out.flush();
        return bool(out);
    }
    void delayMs(int ms) const { control("delay-us " + std::to_string(ms * 1000)); }
    /// Operations by kind since the last reset.
    std::map<std::string, long> counts() const
    {
        std::map<std::string, long> counts;
        std::ifstream in(m_mount / ".sharefs");
        std::string kind;
        std::string value;
        while (in >> kind >> value) {
            if (kind == "stall") {
                in >> value;
                continue;
            }
            if (kind != "delay-us")
                counts[kind] = std::atol(value.c_str());
        }
        return counts;
    }

private:
    fs::path m_backing, m_mount;
    pid_t m_pid = -1;
    bool m_ok = false;
};

long total(const std::map<std::string, long> &counts)
{
    long sum = 0;
    for (const auto &[kind, count] : counts)
        sum += count;
    return sum;
}

/// The kinds that made most of the operations, "getattr 12, write 4, ...", per still.
std::string mostOf(const std::map<std::string, long> &counts, int stills)
{
    std::vector<std::pair<long, std::string>> kinds;
    for (const auto &[kind, count] : counts)
        kinds.emplace_back(count, kind);
    std::sort(kinds.rbegin(), kinds.rend());
    std::string text;
    for (size_t i = 0; i < kinds.size() && i < 5; ++i) {
        char part[64];
        std::snprintf(part, sizeof part, "%s%s %.1f", i ? ", " : "", kinds[i].second.c_str(),
                      double(kinds[i].first) / std::max(1, stills));
        text += part;
    }
    return text;
}

/// Why the share's figures cannot be taken here; empty when they can.
std::string shareMissing(const fs::path &program)
{
    if (geteuid() != 0)
        return "skipped: mounting the share needs root";
    if (!fs::exists("/dev/fuse"))
        return "skipped: no /dev/fuse";
    if (program.empty() || !fs::exists(program))
        return "skipped: the share file system is not built";
    return {};
}

/// The local paced still against the bare Qt program's still, both running on the display and
/// measured in turn, batch by batch, as the paced still's row measures ours against TurboJPEG.
void pacedAgainstFloor(Display_ &x, const fs::path &self, const fs::path &program,
                       const fs::path &work, int pairs)
{
    const std::string figure =
        "still: whole-process CPU per still, 20 a second, against the bare Qt program's, 640x480";
    const Station station = Station::make(program, work / "paced-local", 640, 480, placedAt(0));
    Child ours = station.start();
    const std::optional<Window> window = stationWindow(x);
    const fs::path floorSave = work / "paced-floor";
    fs::create_directories(floorSave);
    Child floor = spawn({self.string(), "--qt-still", floorSave.string(), "0", "490"}, {},
                        (work / "paced-floor.log").string());
    const std::optional<Window> floorWindow = namedExactly(x, kStillFloorTitle);
    double phase = -1;
    if (window && floorWindow) {
        sleepFor(1.0);
        phase = clockPhase(station.save, *window);
    }
    if (phase < 0) {
        row(figure, window && floorWindow ? "clock not found" : "failed", "-", "-", "-",
            "<= 1.05 x");
        stop(ours);
        stop(floor);
        return;
    }
    sleepFor(1.0);
    WriteWatch oursWatch(station.save);
    WriteWatch floorWatch(floorSave);
    Pairs cpu;
    for (int b = -1; b < pairs; ++b) {
        const Batch o = stillBatch(ours.pid, *window, oursWatch, 20, 21, phase);
        const Batch f = stillBatch(floor.pid, *floorWindow, floorWatch, 20, 21, -1);
        if (b >= 0 && o.ok && f.ok)
            cpu.add(o.cpu, f.cpu);
    }
    stop(ours);
    stop(floor);
    pairRow(figure, cpu, 1000, "ms", "<= 1.05 x", 3);
}

constexpr int kShareDelaysMs[] = {0, 1, 2, 5};

std::string plusMs(int ms)
{
    return "+" + std::to_string(ms) + " ms/op";
}

/// A station whose save folder is `save`, started and painted, with its first still taken (it
/// opens the clip window) before anything is measured.
struct Running {
    Station station;
    Child child;
    std::optional<Window> window;
};

Running startStation(Display_ &x, Keys &keys, const fs::path &program, const fs::path &under, int w,
                     int h, const std::string &settings, const std::set<Window> &others = {},
                     const fs::path &runtime = {})
{
    Running r{Station::make(program, under, w, h, settings), {}, {}};
    r.child = r.station.start(runtime);
    r.window = stationWindow(x, others);
    if (r.window) {
        sleepFor(1.0);
        focus(*r.window);
        keys.still();
        sleepFor(1.0);
    }
    return r;
}

void shareFigures(Display_ &x, const fs::path &self, const fs::path &program, const fs::path &work,
                  const fs::path &sharefs)
{
    Keys keys(x.get());
    pacedAgainstFloor(x, self, program, work, 20);

    const std::string missing = shareMissing(sharefs);
    std::optional<Share> share;
    if (missing.empty())
        share.emplace(sharefs, work / "share");
    if (!missing.empty() || !share->ok()) {
        row("share: every figure", missing.empty() ? "the share did not mount" : missing, "-", "-",
            "-", "-");
        return;
    }

    // A still from its key to saved, ours and the bare Qt program's in turn on the same share;
    // the operations each sends to the share.
    {
        const fs::path save = share->path() / "stills";
        const fs::path floorSave = share->path() / "floor";
        fs::create_directories(save);
        fs::create_directories(floorSave);
        Running ours = startStation(x, keys, program, work / "share-stills", 640, 480,
                                    "My_Save_Path_root=" + save.string() + "\r\n" + placedAt(0));
        Child floor = spawn({self.string(), "--qt-still", floorSave.string(), "0", "490"}, {},
                            (work / "share-floor.log").string());
        const std::optional<Window> floorWindow = namedExactly(x, kStillFloorTitle);
        if (!ours.window || !floorWindow) {
            row("share: still key to saved", "failed", "-", "-", "-", "(report)");
        } else {
            sleepFor(1.0);
            WriteWatch oursWatch(save, IN_CLOSE_WRITE | IN_MOVED_TO);
            WriteWatch floorWatch(floorSave, IN_CLOSE_WRITE | IN_MOVED_TO);
            Pairs operations;
            std::map<std::string, long> oursKinds;
            int counted = 0;
            for (const int delay : kShareDelaysMs) {
                share->delayMs(delay);
                Pairs wall;
                for (int i = -1; i < 10; ++i) {
                    share->control("reset");
                    const double o = keyToSaved(x, keys, *ours.window, oursWatch, kStationStatus);
                    const auto oursCounts = share->counts();
                    share->control("reset");
                    const double f = keyToSaved(x, keys, *floorWindow, floorWatch, kFloorStatus);
                    const auto floorCounts = share->counts();
                    if (i < 0)
                        continue;
                    wall.add(o, f);
                    operations.add(double(total(oursCounts)), double(total(floorCounts)));
                    for (const auto &[kind, count] : oursCounts)
                        oursKinds[kind] += count;
                    ++counted;
                }
                pairRow("share: still key to saved (file, status line), 640x480, " + plusMs(delay) +
                            "; peer: bare Qt still",
                        wall, 1000, "ms", "(report)", 1);
            }
            char syncs[64];
            std::snprintf(syncs, sizeof syncs, "; fsync %.1f, fsyncdir %.1f",
                          double(oursKinds["fsync"]) / std::max(1, counted),
                          double(oursKinds["fsyncdir"]) / std::max(1, counted));
            pairRow("share: operations per still (" + mostOf(oursKinds, counted) + syncs +
                        "); peer: bare Qt still",
                    operations, 1, "ops", "(report)", 1);
        }
        stop(ours.child);
        stop(floor);
    }

    // Bursts at each delay, in turn; the stills counted from the folder once the burst and the
    // saves behind it are done, so a burst that leaves stills unsaved at its end gains nothing.
    const std::pair<int, int> sizes[] = {{640, 480}, {1280, 720}};
    for (const auto &[w, h] : sizes) {
        const std::string dimensions = std::to_string(w) + "x" + std::to_string(h);
        const fs::path save = share->path() / ("burst-" + dimensions);
        fs::create_directories(save);
        Running station = startStation(x, keys, program, work / ("share-burst-" + dimensions), w, h,
                                       "My_Save_Path_root=" + save.string() +
                                           "\r\nrensya=1\r\ncapture_time=10\r\n" + placedAt(0));
        std::map<int, std::vector<double>> rates, drains, operations;
        for (int runs = 0; station.window && runs < 2; ++runs) {
            for (const int delay : kShareDelaysMs) {
                share->delayMs(delay);
                share->control("reset");
                const BurstRun b = burstRun(keys, *station.window, save, 10, 0);
                const long ops = total(share->counts());
                if (b.ok) {
                    rates[delay].push_back(b.stills / b.wall);
                    drains[delay].push_back(b.drain);
                    operations[delay].push_back(double(ops) / b.stills);
                }
                sleepFor(1.0);
            }
        }
        stop(station.child);
        std::string drainText;
        for (const int delay : kShareDelaysMs) {
            const bool slow = delay >= 5;
            const std::string target =
                w == 640 ? (slow ? ">= 17 /s" : ">= 19 /s") : (slow ? ">= 16 /s" : ">= 18 /s");
            const std::string figure = "share: burst stills saved / (key to last saved), " +
                                       dimensions + ", " + plusMs(delay);
            if (rates[delay].empty()) {
                row(figure, "failed", "-", "-", "-", target);
                continue;
            }
            char value[32], ops[48];
            std::snprintf(value, sizeof value, "%.1f /s", median(rates[delay]));
            std::snprintf(ops, sizeof ops, "; %.0f ops/still", median(operations[delay]));
            row(figure, value, "-", "-", spreadOf(rates[delay], 1, "/s", "runs") + ops, target);
            char part[48];
            std::snprintf(part, sizeof part, "%s%s %.0f ms", drainText.empty() ? "" : ", ",
                          plusMs(delay).c_str(), median(drains[delay]) * 1000);
            drainText += part;
        }
        row("share: last still saved after the burst's 10 s, " + dimensions,
            drainText.empty() ? "failed" : drainText, "-", "-", "median of 2 runs", "(report)");
    }

    // The window in a burst, first as it is, then while the share stalls its syncs for 10 s: the
    // stall starts 2 s into the burst and no sync that starts after 11.5 s waits.
    {
        const fs::path save = share->path() / "stall";
        fs::create_directories(save);
        Running station = startStation(x, keys, program, work / "share-stall", 640, 480,
                                       "My_Save_Path_root=" + save.string() +
                                           "\r\nrensya=1\r\ncapture_time=10\r\n" + placedAt(0));
        share->delayMs(1);
        for (const bool stalling : {false, true}) {
            std::vector<double> longest;
            std::string saved;
            for (int runs = 0; station.window && runs < (stalling ? 2 : 1); ++runs) {
                Pinger pinger(*station.window);
                bool stalled = false, released = false;
                const BurstRun b =
                    burstRun(keys, *station.window, save, 10, stalling ? 14 : 0, [&](double t) {
                        if (stalling && !stalled && t >= 2.0)
                            stalled = share->control("stall fsync 10000");
                        if (stalled && !released && t >= 11.5)
                            released = share->control("stall off");
                    });
                share->control("stall off");
                const double silence = pinger.stop();
                if (b.ok && silence >= 0)
                    longest.push_back(silence);
                saved += (saved.empty() ? "" : ", ") + std::to_string(b.stills);
                sleepFor(1.0);
            }
            const std::string figure =
                std::string("share: window's longest time without answering (ping every 10 ms), "
                            "burst") +
                (stalling ? " with fsync stalled 10 s" : "") + ", 640x480, +1 ms/op";
            if (longest.empty())
                row(figure, "failed", "-", "-", "-", "<= 100 ms");
            else
                row(figure, fmt(*std::max_element(longest.begin(), longest.end()) * 1000, "ms", 0),
                    "-", "-", spreadOf(longest, 1000, "ms", "runs", 0) + "; stills " + saved,
                    "<= 100 ms");
        }
        stop(station.child);
    }
}

// ---------------------------------------------------------------------------------------------
// Sending to the PACS

/// Events in folders with the time each came, read by a thread of its own so that no wait of
/// the benchmark's delays them.
class FolderEvents {
public:
    struct Event {
        size_t folder;
        std::string name;
        Clock::time_point at;
    };

    FolderEvents(const std::vector<fs::path> &folders, uint32_t mask)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const fs::path &folder : folders)
            m_watches.push_back(inotify_add_watch(m_fd, folder.c_str(), mask));
        m_thread = std::thread([this] { loop(); });
    }
    ~FolderEvents()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    FolderEvents(const FolderEvents &) = delete;
    FolderEvents &operator=(const FolderEvents &) = delete;

    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void loop()
    {
        alignas(inotify_event) char buffer[8192];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            const auto now = Clock::now();
            std::lock_guard<std::mutex> lock(m_mutex);
            for (ssize_t off = 0; off < n;) {
                auto *event = reinterpret_cast<inotify_event *>(buffer + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const auto found = std::find(m_watches.begin(), m_watches.end(), event->wd);
                if (event->len > 0 && found != m_watches.end())
                    m_events.push_back({size_t(found - m_watches.begin()), event->name, now});
            }
        }
    }

    int m_fd;
    std::vector<int> m_watches;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Event> m_events;
    std::thread m_thread;
};

int freeLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

/// Debian's Orthanc as the clinic's PACS, as the tests run it: its own storage, DICOM and HTTP
/// on free loopback ports, storing only from the station's AE title at 127.0.0.1.
class Orthanc {
public:
    explicit Orthanc(const fs::path &folder)
    {
        fs::create_directories(folder);
        m_dicom = freeLoopbackPort();
        do
            m_http = freeLoopbackPort();
        while (m_http == m_dicom);
        const std::string storage = (folder / "storage").string();
        std::ofstream(folder / "orthanc.json")
            << "{ \"Name\": \"TavreloBench\", \"StorageDirectory\": \"" << storage
            << "\", \"IndexDirectory\": \"" << storage << "\", \"HttpPort\": " << m_http
            << ", \"DicomPort\": " << m_dicom
            << ", \"DicomAet\": \"TESTPACS\", \"DicomCheckCalledAet\": true,"
               " \"RemoteAccessAllowed\": false, \"AuthenticationEnabled\": false,"
               " \"Plugins\": [], \"DicomAlwaysAllowStore\": false,"
               " \"DicomCheckModalityHost\": true, \"StorageCompression\": false,"
               " \"DicomModalities\": { \"station\": { \"AET\": \"TAVRELO\","
               " \"Host\": \"127.0.0.1\", \"Port\": 104 } } }\n";
        m_child = spawn({"Orthanc", (folder / "orthanc.json").string()}, {},
                        (folder / "orthanc.log").string());
        m_ok = waitUntil([&] { return !get("/system").empty(); }, 20);
    }
    ~Orthanc() { stop(m_child); }
    Orthanc(const Orthanc &) = delete;
    Orthanc &operator=(const Orthanc &) = delete;

    bool ok() const { return m_ok; }
    int dicomPort() const { return m_dicom; }
    /// The objects it holds; -1 when it did not answer.
    long instances() const
    {
        const std::string body = get("/statistics");
        const auto key = body.find("\"CountInstances\"");
        const auto colon = key == std::string::npos ? key : body.find(':', key);
        return colon == std::string::npos ? -1 : std::atol(body.c_str() + colon + 1);
    }

    /// The body of a GET on its REST API; empty when it did not answer.
    std::string get(const std::string &path) const
    {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{5, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(m_http));
        std::string response;
        if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
            if (write(s, request.data(), request.size()) == ssize_t(request.size())) {
                char buffer[4096];
                ssize_t n = 0;
                while ((n = read(s, buffer, sizeof buffer)) > 0)
                    response.append(buffer, size_t(n));
            }
        }
        ::close(s);
        const auto end = response.find("\r\n\r\n");
        if (response.compare(0, 12, "HTTP/1.0 200") != 0 &&
            response.compare(0, 12, "HTTP/1.1 200") != 0)
            return {};
        return end == std::string::npos ? std::string() : response.substr(end + 4);
    }

private:
    int m_dicom = 0, m_http = 0;
    Child m_child;
    bool m_ok = false;
};

/// Waits until the PACS holds `count` objects; when it came, or nullopt after `limit` seconds.
std::optional<Clock::time_point> whenHeld(const Orthanc &pacs, long count, double limit)
{
    std::optional<Clock::time_point> at;
    waitUntil(
        [&] {
            if (pacs.instances() < count)
                return false;
            at = Clock::now();
            return true;
        },
        limit);
    return at;
}

void pacsFigures(Display_ &x, const fs::path &program, const fs::path &work)
{
    if (run({"sh", "-c", "command -v Orthanc > /dev/null"}) != 0) {
        row("pacs: every figure", "skipped: no Orthanc", "-", "-", "-", "-");
        return;
    }
    Orthanc pacs(work / "pacs");
    if (!pacs.ok()) {
        row("pacs: every figure", "Orthanc did not start", "-", "-", "-", "-");
        return;
    }
    Keys keys(x.get());
    const fs::path spool = work / "spool";
    const std::string sending =
        "\r\n[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=" + std::to_string(pacs.dicomPort()) +
        "\r\nCalledAE=TESTPACS\r\nSpool=" + spool.string() + "\r\n";
    const std::string burstMode = "rensya=1\r\ncapture_time=10\r\n";
    // Ours sending, the peer the same station with the feature off, both on the display at once.
    Running on = startStation(x, keys, program, work / "pacs-on", 640, 480,
                              burstMode + placedAt(0) + sending);
    Running off = on.window
                      ? startStation(x, keys, program, work / "pacs-off", 640, 480,
                                     burstMode + placedAt(400), {*on.window}, work / "session-off")
                      : Running{};
    const bool spooled =
        waitUntil([&] { return fs::exists(spool / "pending") && fs::exists(spool / "sent"); }, 10);
    if (!on.window || !off.window || !spooled) {
        row("pacs: every figure", "the stations did not start", "-", "-", "-", "-");
        stop(on.child);
        stop(off.child);
        return;
    }

    // Single stills in turn: key to saved, and each of ours from the spool to sent.
    {
        FolderEvents spoolEvents({spool / "pending", spool / "sent"}, IN_MOVED_TO);
        WriteWatch onWatch(on.station.save, IN_CLOSE_WRITE | IN_MOVED_TO);
        WriteWatch offWatch(off.station.save, IN_CLOSE_WRITE | IN_MOVED_TO);
        Pairs wall;
        sleepFor(1.0);
        const auto from = Clock::now();
        for (int i = -1; i < 12; ++i) {
            const double o = keyToSaved(x, keys, *on.window, onWatch, kStationStatus);
            const double f = keyToSaved(x, keys, *off.window, offWatch, kStationStatus);
            if (i >= 0)
                wall.add(o, f);
        }
        sleepFor(0.5);
        std::map<std::string, Clock::time_point> pending;
        std::vector<double> sends;
        for (const FolderEvents::Event &event : spoolEvents.events()) {
            if (event.at < from)
                continue;
            if (event.folder == 0)
                pending[event.name] = event.at;
            else if (pending.count(event.name))
                sends.push_back(seconds(event.at - pending[event.name]));
        }
        const std::string sendFigure = "pacs: a still from the spool to sent (C-STORE on the open "
                                       "association, then the move), 640x480";
        if (sends.empty())
            row(sendFigure, "failed", "-", "-", "-", "(report)");
        else
            row(sendFigure, fmt(median(sends) * 1000, "ms", 1), "-", "-",
                spreadOf(sends, 1000, "ms", "stills", 1), "(report)");
        pairRow("pacs: still key to saved (file, status line), sending on against off, 640x480",
                wall, 1000, "ms", "1.00 x (as long)", 1);
    }

    // The paced still's CPU, every thread, with the feature on against off; ours counted until
    // its stills are sent.
    {
        const double onPhase = clockPhase(on.station.save, *on.window);
        const double offPhase = clockPhase(off.station.save, *off.window);
        sleepFor(1.0);
        WriteWatch onWatch(on.station.save);
        WriteWatch offWatch(off.station.save);
        WriteWatch sent(spool / "sent", IN_MOVED_TO);
        Pairs cpu;
        for (int b = -1; onPhase >= 0 && offPhase >= 0 && b < 8; ++b) {
            sleepFor(0.3);
            Clock::time_point first, last;
            while (sent.collect(0, nullptr, last) > 0) {
            }
            const Batch o = stillBatch(on.child.pid, *on.window, onWatch, 20, 21, onPhase,
                                       [&] { return sent.waitFor(20, 30, first, last); });
            const Batch f = stillBatch(off.child.pid, *off.window, offWatch, 20, 21, offPhase);
            if (b >= 0 && o.ok && f.ok)
                cpu.add(o.cpu, f.cpu);
        }
        pairRow("pacs: whole-process CPU per still, 20 a second, sending on against off, 640x480",
                cpu, 1000, "ms", "<= 1.05 x", 3);
    }

    // Bursts in turn; after ours, the time from its last still saved until the PACS holds all.
    {
        Pairs rates;
        std::vector<double> drains;
        std::string held;
        for (int i = 0; i < 2; ++i) {
            sleepFor(1.0);
            const long before = pacs.instances();
            std::vector<std::pair<Clock::time_point, long>> counts;
            Clock::time_point asked{};
            const BurstRun o = burstRun(keys, *on.window, on.station.save, 10, 0, [&](double) {
                if (Clock::now() - asked < std::chrono::milliseconds(25))
                    return;
                asked = Clock::now();
                counts.emplace_back(asked, pacs.instances());
            });
            std::optional<Clock::time_point> all;
            for (const auto &[at, count] : counts) {
                if (count >= before + o.stills) {
                    all = at;
                    break;
                }
            }
            if (!all)
                all = whenHeld(pacs, before + o.stills, 60);
            held += (held.empty() ? "" : ", ") + std::to_string(pacs.instances() - before) +
                    " of " + std::to_string(o.stills);
            if (o.ok && all)
                drains.push_back(std::max(0.0, seconds(*all - o.last)));
            sleepFor(1.0);
            const BurstRun f = burstRun(keys, *off.window, off.station.save, 10, 0);
            if (o.ok && f.ok)
                rates.add(o.stills / o.wall, f.stills / f.wall);
        }
        pairRow("pacs: burst stills saved / (key to last saved), sending on against off, 640x480",
                rates, 1, "/s", "1.00 x (as long)", 1);
        const std::string drainFigure =
            "pacs: the burst's last still saved to every object in the PACS, 10 s burst";
        if (drains.empty())
            row(drainFigure, "failed", "-", "-", held, "<= 1000 ms");
        else
            row(drainFigure, fmt(median(drains) * 1000, "ms", 0), "-", "-",
                spreadOf(drains, 1000, "ms", "bursts", 0) + "; in the PACS " + held, "<= 1000 ms");
    }
    stop(on.child);
    stop(off.child);

    // Movies in turn: the key to the clip saved under its name, and ours to the PACS.
    const std::string movieMode =
        "rensya=0\r\ncapture_time=10\r\nFrame_Rate=" + std::to_string(kRate) + "\r\n";
    Running movieOn = startStation(x, keys, program, work / "pacs-movie-on", 640, 480,
                                   movieMode + placedAt(0) + sending);
    Running movieOff = movieOn.window ? startStation(x, keys, program, work / "pacs-movie-off", 640,
                                                     480, movieMode + placedAt(400),
                                                     {*movieOn.window}, work / "session-off")
                                      : Running{};
    Pairs movies;
    std::vector<double> filed;
    const auto movieWall = [&](const Running &station) -> std::optional<double> {
        sleepFor(1.0);
        WriteWatch watch(station.station.save, IN_MOVED_TO | IN_CREATE);
        focus(*station.window);
        const auto pressed = keys.movie();
        Clock::time_point first, last;
        if (!watch.waitFor(1, 60, first, last))
            return std::nullopt;
        return seconds(last - pressed);
    };
    for (int i = 0; movieOn.window && movieOff.window && i < 2; ++i) {
        const long before = pacs.instances();
        const std::optional<double> o = movieWall(movieOn);
        const auto savedAt = Clock::now();
        const std::optional<Clock::time_point> inPacs = whenHeld(pacs, before + 1, 60);
        if (o && inPacs)
            filed.push_back(seconds(*inPacs - savedAt));
        const std::optional<double> f = movieWall(movieOff);
        if (o && f)
            movies.add(*o, *f);
    }
    stop(movieOn.child);
    stop(movieOff.child);
    pairRow("pacs: movie of 10 s, key to saved, sending on against off, 640x480", movies, 1, "s",
            "1.00 x (as long)", 2);
    row("pacs: the movie in the PACS after it is saved",
        filed.empty() ? "failed" : fmt(median(filed), "s", 2), "-", "-",
        spreadOf(filed, 1, "s", "movies", 2), "(report)");
}

// ---------------------------------------------------------------------------------------------
// Children

/// One frame of the test pattern at the capture size, in I420, from the same elements.
std::vector<unsigned char> testFrame(int w, int h)
{
    gst_init(nullptr, nullptr);
    const std::string description = "videotestsrc is-live=true pattern=ball ! video/x-raw,"
                                    "format=I420," +
                                    size(w, h) +
                                    ",framerate=30/1 ! timeoverlay ! appsink "
                                    "name=sink sync=false max-buffers=2";
    GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
    std::vector<unsigned char> frame;
    if (!pipeline)
        return frame;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (int i = 0; i < 10; ++i) {
        GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
        if (!sample)
            break;
        if (i == 9) {
            GstMapInfo map;
            GstBuffer *buffer = gst_sample_get_buffer(sample);
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                frame.assign(map.data, map.data + map.size);
                gst_buffer_unmap(buffer, &map);
            }
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return frame;
}

double ownCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

/// The three planes of a w x h I420 frame held in one block, as TurboJPEG takes them.
struct I420Planes {
    const unsigned char *data[3];
    int stride[3];
};

I420Planes i420Planes(const std::vector<unsigned char> &frame, int w, int h)
{
    return {{frame.data(), frame.data() + w * h, frame.data() + w * h + (w / 2) * (h / 2)},
            {w, w / 2, w / 2}};
}

/// The frame (w x h, I420) encoded from its own planes (4:2:0) and written to a new file at
/// `path`, synced with its entry in `folder` as the program syncs a still before it calls it
/// saved. `jpeg` and `jpegSize` keep TurboJPEG's buffer from one still to the next.
bool encodeAndWrite(tjhandle compressor, const std::vector<unsigned char> &frame, int w, int h,
                    int quality, const std::string &path, int folder, unsigned char *&jpeg,
                    unsigned long &jpegSize)
{
    I420Planes planes = i420Planes(frame, w, h);
    if (tjCompressFromYUVPlanes(compressor, planes.data, w, planes.stride, h, TJSAMP_420, &jpeg,
                                &jpegSize, quality, 0) != 0)
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const bool written = fd >= 0 && write(fd, jpeg, jpegSize) == static_cast<ssize_t>(jpegSize) &&
                         fdatasync(fd) == 0 && fsync(folder) == 0;
    if (fd >= 0)
        ::close(fd);
    return written;
}

/// TurboJPEG alone: the frame encoded and written n times (encodeAndWrite). Prints CPU and wall
/// seconds for all of them.
int jpegPeerMain(const fs::path &dir, const std::string &prefix, int n, int w, int h, int quality,
                 int intervalMs)
{
    const std::vector<unsigned char> frame = testFrame(w, h);
    if (frame.size() < size_t(w) * h * 3 / 2)
        return 2;
    tjhandle compressor = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long jpegSize = 0;
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 1;
    const double cpu0 = ownCpu();
    const auto w0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        if (i > 0 && intervalMs > 0)
            sleepFor(intervalMs / 1000.0);
        const std::string path = (dir / (prefix + std::to_string(i) + ".jpg")).string();
        if (!encodeAndWrite(compressor, frame, w, h, quality, path, folder, jpeg, jpegSize))
            return 1;
    }
    const double wall = seconds(Clock::now() - w0);
    const double cpu = ownCpu() - cpu0;
    ::close(folder);
    tjFree(jpeg);
    tjDestroy(compressor);
    std::printf("%.6f %.6f\n", cpu, wall);
    return 0;
}

/// The toolkit's floor for the paced still: this program, with a main window and a clip window
/// as the station's, taking Ctrl+N. A still here is only what a program that shows it cannot
/// leave out: the test pattern's frame (one, held) encoded and written as the peer does it, the
/// picture shown in the clip window, the file's name on a status line. No preview, grab, name
/// search, clipboard, profile or sound.
int qtStillMain(int argc, char **argv, const fs::path &dir, int left = -1, int top = -1)
{
    constexpr int w = 640, h = 480;
    const std::vector<unsigned char> frame = testFrame(w, h);
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (frame.size() < size_t(w) * h * 3 / 2 || folder < 0)
        return 2;

    // The frame converted from its planes straight into the window's memory, as the station's
    // clip window does it, so that the floor pays no copy the station does not.
    class Picture : public QWidget {
    public:
        ~Picture() override { tjDestroy(m_decompressor); }
        void showFrame(const std::vector<unsigned char> &frame)
        {
            m_frame = &frame;
            update();
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            QPaintDevice *device = painter.paintEngine()->paintDevice();
            if (!m_frame || device->devType() != QInternal::Image ||
                painter.deviceTransform().type() != QTransform::TxNone) {
                painter.fillRect(rect(), Qt::gray);
                return;
            }
            auto *target = static_cast<QImage *>(device);
            const QSize part = QSize(w, h).boundedTo(target->size()).boundedTo(size());
            I420Planes planes = i420Planes(*m_frame, w, h);
            tjDecodeYUVPlanes(m_decompressor, planes.data, planes.stride, TJSAMP_420,
                              target->bits(), part.width(), int(target->bytesPerLine()),
                              part.height(), TJPF_BGRA, 0);
        }

    private:
        const std::vector<unsigned char> *m_frame = nullptr;
        tjhandle m_decompressor = tjInitDecompress();
    };

    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QString::fromLatin1(kStillFloorTitle));
    window.resize(800, 600);
    QLabel status(&window);
    status.setGeometry(4, 572, 500, 24);
    Picture clip;
    clip.setWindowTitle(QStringLiteral("Qt still floor: clip"));
    clip.setGeometry(700, 0, 637, 478); // the station's clip window at its default size
    if (left >= 0) {
        // Beside a station on the same display, neither covering the other.
        window.move(left, top);
        clip.move(left + 820, top);
    }
    window.show();
    clip.show();

    tjhandle compressor = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long jpegSize = 0;
    int taken = 0;
    QShortcut still(QKeySequence(QStringLiteral("Ctrl+N")), &window);
    QObject::connect(&still, &QShortcut::activated, [&] {
        const std::string name = "floor-" + std::to_string(taken++) + ".jpg";
        if (!encodeAndWrite(compressor, frame, w, h, kJpegQuality, (dir / name).string(), folder,
                            jpeg, jpegSize)) {
            status.setText(QStringLiteral("not saved"));
            return;
        }
        clip.showFrame(frame);
        status.setText(QString::fromStdString(name) + QStringLiteral(" saved"));
    });
    const int code = app.exec();
    tjFree(jpeg);
    tjDestroy(compressor);
    ::close(folder);
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 9 && std::strcmp(argv[1], "--jpeg-peer") == 0)
        return jpegPeerMain(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]),
                            std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]));
    if (argc == 2 && std::strcmp(argv[1], "--qt-window") == 0)
        return qtWindowMain(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--qt-still") == 0)
        return qtStillMain(argc, argv, argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "--qt-still") == 0)
        return qtStillMain(argc, argv, argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [figures...]\n", argv[0]);
        return 2;
    }
    Display_ x;
    if (!x.ok()) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path program = fs::absolute(argv[1]);
    std::set<std::string> wanted(argv + 2, argv + argc);
    const auto want = [&](const char *figure) { return wanted.empty() || wanted.count(figure); };
    char tmpl[] = "/tmp/tavrelo-bench.XXXXXX";
    const fs::path work = mkdtemp(tmpl);
    const char *home = getenv("HOME");
    const std::string savedHome = home ? home : "";

    if (want("startup"))
        startupAndIdle(x, self, program, work, 7, 18);
    if (want("still")) {
        // Back to back, Qt paints the clip window and the status line once for several stills:
        // that row leaves part of a still's work out, and carries no target.
        stills(x, self, program, work, 20, 100,
               {"still: whole-process CPU per still, back to back (paints shared), 640x480",
                "(report)", 0, true});
        // At a clinician's pace every still is painted, and the name search passes few names:
        // 20 stills within one second of the exam clock, 42 ms apart (xdotool waits its delay
        // after each press and each release).
        stills(x, self, program, work, 20, 20,
               {"still: whole-process CPU per still, 20 a second (each painted), 640x480",
                "<= 1.5 x", 21, false});
        stillFloor(x, self, work, 20, 20,
                   {"still floor: a bare Qt program's still, 20 a second (each painted), 640x480",
                    "(report)", 21, false});
    }
    if (want("record"))
        recording(x, program, work, 5);
    const char *sharefs = getenv("TAVRELO_BENCH_SHAREFS");
    if (wanted.count("share"))
        shareFigures(x, self, program, work, sharefs ? fs::path(sharefs) : fs::path());
    if (wanted.count("pacs"))
        pacsFigures(x, program, work);

    setenv("HOME", savedHome.c_str(), 1);
    fs::remove_all(work);
    return 0;
}
