// Recording benchmark: CPU time and peak memory of a 10 s recording at 30 frames per second,
// through GstCaptureDevice with its preview painted, against gst-launch-1.0 running the same
// source, tee, preview and recording elements. Then the same from the simulated USB camera's
// Motion JPEG frames at 720p and 1080p: the engine storing the camera's own frames, the engine
// encoding them again, and gst-launch-1.0 decoding and encoding the same frames. Each run is a
// child process of its own, measured with wait4. Prints the results; never fails on them.

#include "capture/VideoCap.h"
#include "engine/AviFile.h"
#include "engine/GstCaptureDevice.h"
#include "engine/SimulatedCamera.h"
#include "platform/BuildPaths.h"
#include "platform/Clipboard.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// Runs the same recording through the engine and through gst-launch-1.0 and compares what each
// costs. The program is both parent and child: main starts its own binary again with --engine or
// --camera, and that child records one AVI through recordThroughEngine. measure starts each child,
// waits for it, takes its CPU time and peak memory and then counts the frames in the file it left,
// so a Run joins cost and result. Ours and peer alternate, and the AVIs live in one temporary
// folder whose paths are passed on the command line. In the camera part the peer reads the AVI of
// the pass-through run, so that run has to come first. environ hands the parent's environment on
// to each child.
extern char **environ;

namespace {

// The rate and the length reach the engine and the test-pattern pipeline alike, and their product
// is the expected frame count: 30 x 10 = 300.
constexpr int kRate = 30;
constexpr int kSeconds = 10;
// Given to jpegenc in both gst-launch-1.0 pipelines; the engine is not told it here and uses its
// own setting, so the two have to agree for the CPU times to compare.
constexpr int kQuality = 85;       // the engine's default movie quality
constexpr int kPreviewWidth = 320; // the control's size on the main window
constexpr int kPreviewHeight = 240;

// Keeps the last picture in memory and gives it back, so that the device has a working clipboard
// and the benchmark leaves the desktop's alone.
class NullClipboard final : public Clipboard {
public:
    void setPicture(const ClipPicture &picture) override { m_picture = picture; }
    ClipPicture picture() const override { return m_picture; }

private:
    ClipPicture m_picture;
};

/// The child that records through the engine, with the preview shown and painted.
int recordThroughEngine(int width, int height, const QString &capture,
                        const QByteArray &config = "[capture]\nsource=test\n")
{
    // Has to come before QApplication, which picks its platform plugin as it is built. A value
    // already in the environment wins, so the same run can be made on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so both are locals declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "bench_record";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // A folder of its own for each child, removed when the child returns, so no settings pass from
    // one run to the next.
    QTemporaryDir program;
    QFile ini(program.filePath(QStringLiteral("capture.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return 2;
    ini.write(config);
    // Closing flushes the settings to disk before the device is built on the folder that holds
    // them.
    ini.close();
    BuildPaths paths;
    paths.programFolder = program.path();
    paths.captureFile = capture;
    NullClipboard clipboard;
    // The preview refers to the device, and the device is given the clipboard; declared in this
    // order, they are destroyed in reverse, the preview first.
    GstCaptureDevice device(paths, clipboard);
    VideoCap preview(device);
    preview.setWidth(kPreviewWidth);
    preview.setHeight(kPreviewHeight);
    preview.show();
    // Size, rate and length are set before the calls below, which start the picture and then
    // record with them.
    preview.put(22, QString::number(width));
    preview.put(23, QString::number(height));
    preview.put(4, QString::number(kRate));
    preview.put(8, QString::number(kSeconds));
    // Exit code 2 stands for a setup that failed, here or at the settings file, and 1 for a
    // recording that failed. The parent only tells zero from the rest; the reason is on stderr.
    if (!preview.get(18).toBool()) {
        std::fprintf(stderr, "no test pattern: %s\n", qPrintable(device.lastError()));
        return 2;
    }
    // No event loop is started in this function: the call's result alone decides the exit code,
    // and the child ends right after it.
    if (!preview.invoke(26).toBool()) {
        std::fprintf(stderr, "recording failed: %s\n", qPrintable(device.lastError()));
        return 1;
    }
    return 0;
}

// One child's result. It starts as a failure, with frames at -1, so a child that could not be
// started or waited for is reported as failed and never as an exact recording.
struct Run {
    bool ok = false;
    double cpuSeconds = 0;
    long peakKb = 0;
    qint64 frames = -1;
};

// Runs one command to its end and reads its cost from the kernel's own accounting, which covers
// all threads of the child, including those that ended early.
Run measure(const std::vector<std::string> &args, const QString &avi)
{
    // The pointers lead into the strings of args, which outlive the call; the closing null is what
    // ends the list for the new process.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    Run run;
    // The p form searches PATH, which gst-launch-1.0 needs; a name with a slash, such as
    // /proc/self/exe, is used as it stands and starts this same binary.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        return run;
    }
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where getrusage(RUSAGE_CHILDREN) would add up all
    // the children so far and keep the largest peak among them.
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                     usage.ru_stime.tv_usec / 1e6;
    // Linux gives this in kilobytes; the table divides by 1024 for megabytes.
    run.peakKb = usage.ru_maxrss;
    // Read only once the child is gone, when the file is no longer being written. A file that does
    // not parse gives -1, which differs from a recording of 0 frames.
    const AviInfo info = readAviFile(avi);
    run.frames = info.ok() ? info.indexedFrames() : -1;
    return run;
}

// Builds the pipeline as one text and cuts it into arguments. The preview branch has a leaky queue
// of one buffer, so a slow preview loses frames instead of holding up the tee; the recording
// branch has a plain queue, which drops nothing. num-buffers (30 x 10 = 300) ends the stream, and
// with it the process. Nobody pulls from the appsink, so wait-on-eos=false is needed for the end
// to get through.
std::vector<std::string> gstLaunchArgs(int width, int height, const QString &avi)
{
    const std::string size = "width=" + std::to_string(width) + ",height=" + std::to_string(height);
    const std::string rate = "framerate=" + std::to_string(kRate) + "/1";
    const std::string description =
        "videotestsrc is-live=true pattern=ball num-buffers=" + std::to_string(kRate * kSeconds) +
        " ! video/x-raw,format=I420," + size + "," + rate +
        " ! timeoverlay ! videoconvert ! videoscale ! video/x-raw,format=I420," + size +
        " ! tee name=t"
        " t. ! queue leaky=downstream max-size-buffers=1 max-size-bytes=0 max-size-time=0"
        " ! videoscale add-borders=false ! videoconvert ! video/x-raw,format=BGRx,width=" +
        std::to_string(kPreviewWidth) + ",height=" + std::to_string(kPreviewHeight) +
        " ! appsink max-buffers=1 drop=true sync=false enable-last-sample=false wait-on-eos=false"
        " t. ! queue ! videorate skip-to-first=true ! video/x-raw," +
        rate + " ! jpegenc quality=" + std::to_string(kQuality) +
        " ! avimux ! filesink location=" + QFile::encodeName(avi).toStdString();
    std::vector<std::string> args{"gst-launch-1.0", "-q"};
    // gst-launch-1.0 joins its arguments into one description again.
    std::string word;
    // Cuts at each space, so no single value may contain one. Empty words are skipped: "a ! b"
    // gives "a", "!" and "b", and a doubled space would add nothing.
    for (const char c : description) {
        if (c == ' ') {
            if (!word.empty())
                args.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The description does not end in a space, so the last word, the filesink's location, is still
    // pending here.
    if (!word.empty())
        args.push_back(word);
    return args;
}

/// gst-launch-1.0 decoding the camera's JPEG frames, read from the AVI the engine stored them
/// in and paced at the camera's rate, and encoding them again for the AVI, with the same
/// preview branch as the engine.
std::vector<std::string> gstReencodeArgs(int width, int height, const QString &cameraAvi,
                                         const QString &avi)
{
    const std::string size = "width=" + std::to_string(width) + ",height=" + std::to_string(height);
    const std::string rate = "framerate=" + std::to_string(kRate) + "/1";
    // Already cut into arguments, one per word. There is no num-buffers, since the end of the
    // input file ends the run. identity sync=true holds each frame until its time on the clock;
    // without it the file would be read as fast as it decodes, and the leaky preview queue would
    // drop far more frames than at the camera's pace.
    return {"gst-launch-1.0",
            "-q",
            "filesrc",
            "location=" + QFile::encodeName(cameraAvi).toStdString(),
            "!",
            "avidemux",
            "!",
            "identity",
            "sync=true",
            "!",
            "jpegdec",
            "!",
            "videoconvert",
            "!",
            "videoscale",
            "!",
            "video/x-raw,format=I420," + size,
            "!",
            "tee",
            "name=t",
            "t.",
            "!",
            "queue",
            "leaky=downstream",
            "max-size-buffers=1",
            "max-size-bytes=0",
            "max-size-time=0",
            "!",
            "videoscale",
            "add-borders=false",
            "!",
            "videoconvert",
            "!",
            "video/x-raw,format=BGRx,width=" + std::to_string(kPreviewWidth) +
                ",height=" + std::to_string(kPreviewHeight),
            "!",
            "appsink",
            "max-buffers=1",
            "drop=true",
            "sync=false",
            "enable-last-sample=false",
            "wait-on-eos=false",
            "t.",
            "!",
            "queue",
            "!",
            "videorate",
            "skip-to-first=true",
            "!",
            "video/x-raw," + rate,
            "!",
            "jpegenc",
            "quality=" + std::to_string(kQuality),
            "!",
            "avimux",
            "!",
            "filesink",
            "location=" + QFile::encodeName(avi).toStdString()};
}

/// The median and range of pairwise ratios, for bench/run's table.
struct Ratios {
    // One engine/peer quotient for each round in which both runs succeeded, so there may be fewer
    // values than rounds.
    std::vector<double> values;
    void add(const Run &ours, const Run &peer)
    {
        // A peer time of zero is left out as well, since it cannot be divided by. For example, 2.0
        // s against 10.0 s adds 0.20.
        if (ours.ok && peer.ok && peer.cpuSeconds > 0)
            values.push_back(ours.cpuSeconds / peer.cpuSeconds);
    }
    double median() const
    {
        // Sorts a copy, so the values stay in round order. With an even count it takes the upper
        // of the two middle values: of 0.1, 0.2, 0.3 and 0.4 it gives 0.3. No values give 0, as in
        // low and high.
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double low() const
    {
        return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
    }
    double high() const
    {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
};

/// The simulated camera's Motion JPEG at 720p and 1080p: pass-through and re-encoding in the
/// engine against gst-launch-1.0 decoding and encoding the very same frames, run in turn. With
/// `rows`, prints bench/run's table rows (medians of the pairwise ratios) instead of the table.
void benchCamera(const QTemporaryDir &work, int runs, bool rows)
{
    const int expected = kRate * kSeconds;
    if (!rows) {
        std::printf("\nrecord from the simulated camera's Motion JPEG: %d s at %d fps, preview "
                    "painted, best of %d runs\n",
                    kSeconds, kRate, runs);
        std::printf("%-10s %12s %12s %12s %9s %9s %14s\n", "size", "passthrough", "re-encode",
                    "gst re-enc", "pt/gst", "re/gst", "frames p/r/g");
    }
    for (const auto &[w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        // The camera's own encoder output, made beforehand: a real camera's encoder is not the
        // station's work.
        if (!SimulatedCamera::frames(QSize(w, h)))
            std::fprintf(stderr, "the simulated camera has no frames at %dx%d\n", w, h);
        // The width alone tells the sizes apart in the file names, so two sizes of equal width
        // would share their files.
        const QString ptAvi = work.filePath(QStringLiteral("pt_%1.avi").arg(w));
        const QString reAvi = work.filePath(QStringLiteral("re_%1.avi").arg(w));
        const QString gstAvi = work.filePath(QStringLiteral("gstcam_%1.avi").arg(w));
        Run pt;
        Run re;
        Run gst;
        Ratios ptRatios;
        Ratios reRatios;
        bool exact = true;
        for (int i = 0; i < runs; ++i) {
            // The last argument becomes the compression setting in the child's capture.ini:
            // "camera" for this run, "jpeg" for the next.
            const Run p =
                measure({"/proc/self/exe", "--camera", std::to_string(w), std::to_string(h),
                         QFile::encodeName(ptAvi).toStdString(), "camera"},
                        ptAvi);
            const Run r =
                measure({"/proc/self/exe", "--camera", std::to_string(w), std::to_string(h),
                         QFile::encodeName(reAvi).toStdString(), "jpeg"},
                        reAvi);
            // The frames the camera sent, as the pass-through run stored them.
            const Run g = measure(gstReencodeArgs(w, h, ptAvi, gstAvi), gstAvi);
            // Both ratios of a round share the same peer run, so a busy moment on the machine
            // weighs on the quotient from both sides.
            ptRatios.add(p, g);
            reRatios.add(r, g);
            // Covers every round, not only the best one: a single run with 299 frames instead of
            // 300 marks the row as not exact. The peer's count is not part of it.
            exact = exact && p.frames == expected && r.frames == expected;
            // The three bests are picked independently and may come from different rounds, unlike
            // the ratios, which stay within one round.
            if (i == 0 || (p.ok && p.cpuSeconds < pt.cpuSeconds))
                pt = p;
            if (i == 0 || (r.ok && r.cpuSeconds < re.cpuSeconds))
                re = r;
            if (i == 0 || (g.ok && g.cpuSeconds < gst.cpuSeconds))
                gst = g;
        }
        const std::string label = std::to_string(w) + "x" + std::to_string(h);
        if (rows) {
            // The two times are the best runs, while the ratio is the median over the rounds, so
            // the printed ratio need not equal the quotient of the printed times.
            const auto row = [&](const char *what, const Run &ours, const Ratios &ratios,
                                 const char *target) {
                std::printf("row\tcamera MJPEG %s, 10 s at 30 fps, %s%s\t%.2f s\t%.2f s\t%.2f "
                            "x\t%.2f-%.2f (%zu)\t%s\n",
                            label.c_str(), what, exact ? ", frames exact" : ", FRAMES NOT EXACT",
                            ours.cpuSeconds, gst.cpuSeconds, ratios.median(), ratios.low(),
                            ratios.high(), ratios.values.size(), target);
            };
            row("pass-through vs gst re-encode", pt, ptRatios, "<= 0.35 x");
            row("engine re-encode vs gst re-encode", re, reRatios, "(report)");
            continue;
        }
        // Stands in for a zero time, to keep the two divisions below defined.
        const double g = gst.cpuSeconds > 0 ? gst.cpuSeconds : 1;
        std::printf("%-10s %11.2fs %11.2fs %11.2fs %9.3f %9.3f %4lld/%lld/%lld%s%s%s\n",
                    label.c_str(), pt.cpuSeconds, re.cpuSeconds, gst.cpuSeconds, pt.cpuSeconds / g,
                    re.cpuSeconds / g, static_cast<long long>(pt.frames),
                    static_cast<long long>(re.frames), static_cast<long long>(gst.frames),
                    pt.ok ? "" : "  (pass-through run failed)",
                    re.ok ? "" : "  (re-encode run failed)", gst.ok ? "" : "  (gst run failed)");
        // Here the frame counts are those of the best runs shown in the line above, a narrower
        // check than the one in the rows.
        std::printf("%-10s cpu target: pass-through <= 0.35 x gst-launch re-encode; frames "
                    "exact: %s\n",
                    "", pt.frames == expected && re.frames == expected ? "yes" : "NO");
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The child modes return before the parent's folder and tables are set up. Their argument
    // counts must match the lists passed to measure: binary, mode, width, height and file make 5,
    // and the compression makes 6.
    if (argc == 5 && std::strcmp(argv[1], "--engine") == 0)
        return recordThroughEngine(std::atoi(argv[2]), std::atoi(argv[3]),
                                   QString::fromLocal8Bit(argv[4]));
    if (argc == 6 && std::strcmp(argv[1], "--camera") == 0)
        return recordThroughEngine(
            std::atoi(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]),
            "[capture]\nsource=test-camera\ncompression=" + QByteArray(argv[5]) + "\n");

    // Holds the AVIs of all runs and is removed with them when main returns.
    QTemporaryDir work;
    const int expected = kRate * kSeconds;
    // Unset gives 3 rounds. A set value is raised to at least 1, so "5" gives 5, while "0" or a
    // word that is no number gives 1 and the tables still have a run to show.
    const int runs = qEnvironmentVariableIsSet("TAVRELO_BENCH_RUNS")
                         ? std::max(1, qEnvironmentVariableIntValue("TAVRELO_BENCH_RUNS"))
                         : 3;
    // Prints the rows alone, without headings, for a reader that takes tab-separated lines.
    if (argc == 2 && std::strcmp(argv[1], "--camera-rows") == 0) {
        benchCamera(work, runs, true);
        return 0;
    }
    std::printf("record: %d s at %d fps, engine (preview painted) vs gst-launch-1.0, same "
                "elements, best of %d runs\n",
                kSeconds, kRate, runs);
    std::printf("%-10s %12s %12s %7s %12s %12s %14s\n", "size", "engine cpu", "gst cpu", "ratio",
                "engine MB", "gst MB", "frames e/g/exp");
    for (const auto &[w, h] : {std::pair{640, 480}, std::pair{1280, 720}}) {
        const QString engineAvi = work.filePath(QStringLiteral("engine_%1.avi").arg(w));
        const QString gstAvi = work.filePath(QStringLiteral("gst_%1.avi").arg(w));
        // The best of a few alternating runs: other load on the machine only ever adds time.
        Run engine;
        Run gst;
        for (int i = 0; i < runs; ++i) {
            const Run e = measure({"/proc/self/exe", "--engine", std::to_string(w),
                                   std::to_string(h), QFile::encodeName(engineAvi).toStdString()},
                                  engineAvi);
            const Run g = measure(gstLaunchArgs(w, h, gstAvi), gstAvi);
            // A new Run holds 0 s, which no later run could undercut, so the first round is taken
            // as it comes and the later ones have to beat it.
            if (i == 0 || (e.ok && e.cpuSeconds < engine.cpuSeconds))
                engine = e;
            if (i == 0 || (g.ok && g.cpuSeconds < gst.cpuSeconds))
                gst = g;
        }
        const std::string label = std::to_string(w) + "x" + std::to_string(h);
        // The ratio here is best against best, not a median of pairs, and shows 0 when the peer
        // has no CPU time. Notes on failed runs are added at the end of the line.
        std::printf("%-10s %11.2fs %11.2fs %7.3f %12.1f %12.1f %6lld/%lld/%d%s%s\n", label.c_str(),
                    engine.cpuSeconds, gst.cpuSeconds,
                    gst.cpuSeconds > 0 ? engine.cpuSeconds / gst.cpuSeconds : 0.0,
                    engine.peakKb / 1024.0, gst.peakKb / 1024.0,
                    static_cast<long long>(engine.frames), static_cast<long long>(gst.frames),
                    expected, engine.ok ? "" : "  (engine run failed)",
                    gst.ok ? "" : "  (gst-launch run failed)");
        std::printf("%-10s cpu target: engine <= 1.15 x gst-launch; frames exact: %s\n", "",
                    engine.frames == expected ? "yes" : "NO");
    }
    // Runs after the test-pattern table and uses the same folder; its file names begin
    // differently, so the recordings do not collide.
    benchCamera(work, runs, false);
    return 0;
}
