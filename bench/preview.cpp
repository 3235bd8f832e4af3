// Ways to paint the live preview, measured side by side on the X display: the same source, tee
// and preview scaling as the engine, then
//   qt       frames handed to the user-interface thread and painted by a widget through Qt's
//            backing store (what the control does today);
//   gl       the same frames painted by an OpenGL widget (on a virtual display: Mesa's software
//            renderer);
//   overlay  ximagesink drawing straight into the widget's own native window through
//            GstVideoOverlay, the user-interface thread never touching a frame;
// against the same pipeline alone into an ximagesink window (gst-launch-1.0). Whole-process CPU
// (every thread, /proc) over 6 s after a 1.5 s start, in rounds taken in turn. Prints rows of
// the same form as the station benchmark. An experiment for choosing the control's painting;
// the control itself is not changed by it.

#include <QApplication>
#include <QImage>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPreviewWidth = 320;
constexpr int kPreviewHeight = 240;

std::string source(int w, int h)
{
    const std::string size = "width=" + std::to_string(w) + ",height=" + std::to_string(h);
    return "videotestsrc is-live=true pattern=ball ! video/x-raw,format=I420," + size +
           ",framerate=30/1 ! timeoverlay ! videoconvert ! videoscale ! video/x-raw,format=I420," +
           size +
           " ! tee name=t t. ! queue leaky=downstream max-size-buffers=1 max-size-bytes=0"
           " max-size-time=0 ! videoscale add-borders=false ! videoconvert ! video/x-raw,";
}

const std::string kPreviewCaps =
    "width=" + std::to_string(kPreviewWidth) + ",height=" + std::to_string(kPreviewHeight);

/// The preview painted by a widget from frames handed over by an appsink.
class PaintedPreview : public QWidget {
public:
    PaintedPreview() { setAttribute(Qt::WA_OpaquePaintEvent); }
    ~PaintedPreview() override
    {
        if (m_sample)
            gst_sample_unref(m_sample);
    }
    static GstFlowReturn newSample(GstAppSink *sink, gpointer self)
    {
        GstSample *sample = gst_app_sink_pull_sample(sink);
        auto *widget = static_cast<PaintedPreview *>(self);
        QMetaObject::invokeMethod(
            widget, [widget, sample] { widget->show(sample); }, Qt::QueuedConnection);
        return GST_FLOW_OK;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (!m_sample) {
            painter.fillRect(rect(), Qt::black);
            return;
        }
        GstBuffer *buffer = gst_sample_get_buffer(m_sample);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        const QImage frame(map.data, kPreviewWidth, kPreviewHeight, kPreviewWidth * 4,
                           QImage::Format_RGB32);
        painter.drawImage(QPoint(0, 0), frame);
        gst_buffer_unmap(buffer, &map);
    }

private:
    void show(GstSample *sample)
    {
        if (m_sample)
            gst_sample_unref(m_sample);
        m_sample = sample;
        update();
    }
    GstSample *m_sample = nullptr;
};

/// The same, painted by an OpenGL widget.
class GlPreview : public QOpenGLWidget {
public:
    ~GlPreview() override
    {
        if (m_sample)
            gst_sample_unref(m_sample);
    }
    static GstFlowReturn newSample(GstAppSink *sink, gpointer self)
    {
        GstSample *sample = gst_app_sink_pull_sample(sink);
        auto *widget = static_cast<GlPreview *>(self);
        QMetaObject::invokeMethod(
            widget, [widget, sample] { widget->show(sample); }, Qt::QueuedConnection);
        return GST_FLOW_OK;
    }

protected:
    void paintGL() override
    {
        if (!m_sample)
            return;
        QPainter painter(this);
        GstBuffer *buffer = gst_sample_get_buffer(m_sample);
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
            return;
        const QImage frame(map.data, kPreviewWidth, kPreviewHeight, kPreviewWidth * 4,
                           QImage::Format_RGB32);
        painter.drawImage(QPoint(0, 0), frame);
        gst_buffer_unmap(buffer, &map);
    }

private:
    void show(GstSample *sample)
    {
        if (m_sample)
            gst_sample_unref(m_sample);
        m_sample = sample;
        update();
    }
    GstSample *m_sample = nullptr;
};

/// A native window that GStreamer draws into; Qt paints nothing of it.
class OverlaySurface : public QWidget {
public:
    OverlaySurface()
    {
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QPaintEngine *paintEngine() const override { return nullptr; }
};

int child(const std::string &mode)
{
    int argc = 1;
    char name[] = "bench_preview";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    std::string description = source(640, 480) + kPreviewCaps;
    QWidget *widget = nullptr;
    PaintedPreview painted;
    GlPreview gl;
    OverlaySurface native;
    if (mode == "qt" || mode == "gl") {
        description += ",format=BGRx ! appsink name=preview max-buffers=1 drop=true sync=false "
                       "enable-last-sample=false";
        widget = mode == "qt" ? static_cast<QWidget *>(&painted) : &gl;
    } else {
        description += " ! ximagesink name=preview sync=false";
        widget = &native;
    }
    widget->resize(kPreviewWidth, kPreviewHeight);
    widget->show();
    GstElement *pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline)
        return 2;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "preview");
    if (mode == "qt" || mode == "gl") {
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = mode == "qt" ? PaintedPreview::newSample : GlPreview::newSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks,
                                   mode == "qt" ? static_cast<void *>(&painted) : &gl, nullptr);
    } else {
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), native.winId());
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    const int status = app.exec();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return status;
}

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

/// CPU share of a core over 6 s, after 1.5 s to start.
double measure(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double cpu0 = processCpu(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const double share =
        (processCpu(pid) - cpu0) /
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return cpu0 < 0 ? -1 : share;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2]);
    const std::string self = "/proc/self/exe";
    std::vector<std::string> peer{"gst-launch-1.0", "-q"};
    {
        std::istringstream words(source(640, 480) + kPreviewCaps + " ! ximagesink sync=false");
        std::string word;
        while (words >> word)
            peer.push_back(word);
    }
    const char *modes[] = {"qt", "gl", "overlay"};
    constexpr int kModes = 3;
    std::vector<double> ours[kModes], peers[kModes], ratios[kModes];
    for (int round = 0; round < 3; ++round) {
        for (int m = 0; m < kModes; ++m) {
            const double o = measure({self, "--child", modes[m]});
            const double p = measure(peer);
            if (o > 0 && p > 0) {
                ours[m].push_back(o);
                peers[m].push_back(p);
                ratios[m].push_back(o / p);
            }
        }
    }
    const char *labels[] = {"preview experiment: Qt backing store, 640x480",
                            "preview experiment: OpenGL widget, 640x480",
                            "preview experiment: video overlay in the widget, 640x480"};
    for (int m = 0; m < kModes; ++m) {
        if (ratios[m].empty()) {
            std::printf("row\t%s\tfailed\t-\t-\t-\t(report)\n", labels[m]);
            continue;
        }
        const auto [lo, hi] = std::minmax_element(ratios[m].begin(), ratios[m].end());
        std::printf(
            "row\t%s\t%.1f %% core\t%.1f %% core\t%.2f x\t%.2f-%.2f (%zu pairs)\t(report)\n",
            labels[m], 100 * median(ours[m]), 100 * median(peers[m]), median(ratios[m]), *lo, *hi,
            ratios[m].size());
    }
    return 0;
}
