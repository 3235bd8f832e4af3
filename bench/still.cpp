// One still's work, offscreen, against the bare work it cannot avoid. A
// component figure for looking into picture_take by itself: it skips the real grab and the X
// display, so it flatters. What a user gets is the still row of bench/run (the real program on
// an X display, every thread).
//
// Measures picture_take on the real main window (offscreen): device check, grab, folder test,
// name search, clip window update (with its placement save), JPEG, status line and the start
// of the shutter sound on the real GStreamer multimedia control. The baseline encodes the same
// frame with TurboJPEG and writes it to a new file in the same folder, in the same run. Printed:
// median wall and CPU time of each (the process's, every thread: the still's writer too), and their
// ratio (target <= 1.5).

#include "engine/CaptureDevice.h"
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
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace {

/// A capture device that always answers and grabs a prepared frame, as the real one hands over
/// its newest frame.
class BenchDevice final : public CaptureDevice {
public:
    BenchDevice(Clipboard &clipboard, QImage frame) : m_clipboard(clipboard), m_frame(frame) {}
    void setCaptureFile(const QString &) override {}
    void setFrameRate(const QString &) override {}
    void setCaptureTime(const QString &) override {}
    void setCaptureWidth(const QString &) override {}
    void setCaptureHeight(const QString &) override {}
    qint16 captureWidth() override { return qint16(m_frame.width()); }
    qint16 captureHeight() override { return qint16(m_frame.height()); }
    bool formatAvailable() override { return true; }
    bool sourceAvailable() override { return true; }
    bool grabFrame() override
    {
        m_clipboard.setImage(m_frame);
        return true;
    }
    bool record() override { return true; }
    bool saveRecording(const QString &) override { return true; }
    void formatDialog() override {}
    void sourceDialog() override {}
    void compressionDialog() override {}
    QString lastError() const override { return {}; }
    void putWidth(float) override {}
    void putHeight(float) override {}
    QImage previewFrame() const override { return m_frame; }
    void setDialogParent(QWidget *) override {}

private:
    Clipboard &m_clipboard;
    QImage m_frame;
};

class CountingMessages final : public MessageBoxes {
public:
    MessageAnswer show(const QString &text, MessageButtons, MessageIcon) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        ++shown;
        return MessageAnswer::Ok;
    }
    int shown = 0;
};

class NoOtherInstance final : public InstanceGuard {
public:
    bool anotherInstanceRunning() override { return false; }
    void release() override {}
};

class NoLauncher final : public Launcher {
public:
    Result<> start(const QString &, const QString &) override { return {}; }
};

class NoExit final : public ProcessControl {
public:
    void exitNow() override {}
};

/// A scope picture: smooth gradients with fine noise, so that the encoder has real work.
QImage makeFrame(int width, int height)
{
    QImage frame(width, height, QImage::Format_RGB888);
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        uchar *line = frame.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(24u)) - 12;
            line[3 * x] = uchar(std::clamp(160 + 80 * x / width - 40 * y / height + noise, 0, 255));
            line[3 * x + 1] = uchar(std::clamp(60 + 60 * y / height + noise, 0, 255));
            line[3 * x + 2] = uchar(std::clamp(50 + noise / 2, 0, 255));
        }
    }
    return frame;
}

struct Times {
    double wall = 0;
    double cpu = 0;
};

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename F> Times measure(F &&work)
{
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    work();
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    return {wall, cpu};
}

Times median(std::vector<Times> samples)
{
    const auto mid = samples.size() / 2;
    std::nth_element(samples.begin(), samples.begin() + mid, samples.end(),
                     [](const Times &a, const Times &b) { return a.wall < b.wall; });
    const double wall = samples[mid].wall;
    std::nth_element(samples.begin(), samples.begin() + mid, samples.end(),
                     [](const Times &a, const Times &b) { return a.cpu < b.cpu; });
    return {wall, samples[mid].cpu};
}

/// TurboJPEG alone: encode at quality 80, 4:2:0, and write a new file.
Times bareEncodeAndWrite(tjhandle compressor, const QImage &frame, const QString &path)
{
    return measure([&] {
        unsigned char *jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(compressor, frame.constBits(), frame.width(), int(frame.bytesPerLine()),
                    frame.height(), TJPF_RGB, &jpeg, &size, TJSAMP_420, 80, 0);
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (::write(fd, jpeg, size) != ssize_t(size))
                std::fprintf(stderr, "short write\n");
            ::close(fd);
        }
        tjFree(jpeg);
    });
}

QString clockText(int index)
{
    // A second of its own for every still, so every still takes counter 00.
    return QStringLiteral("2024/05/14 %1:%2:%3")
        .arg(8 + index / 3600, 2, 10, QLatin1Char('0'))
        .arg(index / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(index % 60, 2, 10, QLatin1Char('0'));
}

bool runSize(int width, int height, int rounds)
{
    QTemporaryDir root;
    const QString save = root.filePath("gazou");
    const QString bare = root.filePath("bare");
    QDir().mkpath(save);
    QDir().mkpath(bare);
    QFile handoff(root.filePath("output.csv"));
    handoff.open(QIODevice::WriteOnly);
    handoff.write("B0001,x,Bench\r\n");
    handoff.close();
    // The shutter sound beside the program, as installed.
    if (!QFile::copy(QCoreApplication::applicationDirPath() + "/../シャッター音.wav",
                     root.filePath("シャッター音.wav")))
        std::printf("still: no シャッター音.wav beside the program; the sound start is not "
                    "measured\n");

    BuildPaths paths;
    paths.handoffFile = root.filePath("output.csv");
    paths.captureFile = root.filePath("cache/Tavrelo_temp.avi");
    paths.browser = "/bin/true";
    paths.chartUrl = "http://localhost/~kvn/2000.cgi?show=";
    paths.defaultSaveFolder = save;
    paths.ansiCodePage = "UTF-8";
    paths.programFolder = root.path();
    paths.programFileName = "tavrelo";
    QFile profile(root.filePath("tavrelo.ini"));
    profile.open(QIODevice::WriteOnly);
    profile.write(QStringLiteral("[Tavrelo]\r\nVideoWidth=%1\r\nVideoHeight=%2\r\nLeft1=700\r\n"
                                 "Top1=0\r\n")
                      .arg(width)
                      .arg(height)
                      .toUtf8());
    profile.close();

    const QImage frame = makeFrame(width, height);
    SystemClock clock;
    CountingMessages messages;
    QtEventPump events;
    NoOtherInstance instance;
    NoLauncher launcher;
    LocalFileSystemFactory fileSystems;
    QtClipboard clipboard;
    GstMultimediaControl sound;
    BenchDevice device(clipboard, frame);
    NoExit process;
    const auto codec = TextCodec::forName("UTF-8");
    WindowHandles handles;
    Platform platform{clock,     messages, events, instance, launcher, fileSystems,
                      clipboard, sound,    device, process,  *codec,   handles};
    Tavrelo_main window(platform, paths);
    window.load();
    QCoreApplication::processEvents();

    // The exam clock's box, whose time names each still.
    auto *examClock = window.findChild<QLineEdit *>(QStringLiteral("Text9"));
    if (!examClock)
        return false;
    tjhandle compressor = tjInitCompress();
    std::vector<Times> stills;
    std::vector<Times> baseline;
    // The first still loads the clip window and the first sound decodes the file: warm up.
    for (int i = -3; i < rounds; ++i) {
        const int index = i + 3;
        examClock->setText(clockText(index));
        // A still is taken once it is saved, which its writer does after picture_take returns.
        const Times still = measure([&] {
            window.picture_take();
            window.waitForSaves();
        });
        QCoreApplication::processEvents(); // paints the clip window outside the measurement
        const Times base =
            bareEncodeAndWrite(compressor, frame, bare + QStringLiteral("/%1.jpg").arg(index));
        if (i >= 0) {
            stills.push_back(still);
            baseline.push_back(base);
        }
    }
    tjDestroy(compressor);

    const int saved = int(QDir(save).entryList({"*.jpg"}, QDir::Files).size());
    const Times s = median(stills);
    const Times b = median(baseline);
    std::printf("still %dx%d: picture_take %.3f ms wall %.3f ms cpu; TurboJPEG encode+write "
                "%.3f ms wall %.3f ms cpu; ratio wall %.2f cpu %.2f (target <= 1.5)\n",
                width, height, s.wall * 1e3, s.cpu * 1e3, b.wall * 1e3, b.cpu * 1e3,
                s.wall / b.wall, s.cpu / b.cpu);
    if (saved != rounds + 3 || messages.shown > 0) {
        std::fprintf(stderr, "still %dx%d: %d stills saved of %d, %d messages\n", width, height,
                     saved, rounds + 3, messages.shown);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    bool ok = runSize(640, 480, rounds);
    ok = runSize(1280, 720, rounds) && ok;
    return ok ? 0 : 1;
}
