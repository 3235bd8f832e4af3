#pragma once

// The capture engine's private class, shared by the files that define its members, each file
// one concern of the engine (named above each group of members below). Only those files
// include this header.

#include "engine/GstCaptureDevice.h"

#include "engine/CameraMessages.h"
#include "engine/CameraModes.h"
#include "engine/CaptureConfig.h"
#include "engine/CaptureDialogs.h"
#include "engine/CaptureSources.h"
#include "engine/CaptureValues.h"
#include "engine/EarlyOpening.h"
#include "engine/FrameConversion.h"
#include "engine/FrameStore.h"
#include "engine/RecordingBranch.h"
#include "engine/RecordingSession.h"
#include "engine/WindowPreview.h"
#include "gstreamer/GstHandles.h"
#include "jpeg/JpegDecoding.h"
#include "platform/RecordingFile.h"
#include "platform/RemovedDevice.h"
#include "platform/Result.h"
#include "platform/SignalFinisher.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QEventLoop;
class QWidget;

// What more than one of the engine's files needs.
namespace GstCaptureInternal {

inline constexpr int kTestPatternFps = 30;
inline constexpr int kGrabWaitMs = 3000; // a grab waits this long for a frame at the capture size
inline const QSize kDefaultSize(640, 480);
inline const QString kTestSource = CaptureSources::kTestPattern;
inline const QString kTestCameraSource = CaptureSources::kTestCamera;

/// The failure of a step of the engine, told to the user as `why`.
inline Failure<> failed(const QString &why)
{
    return {FailureKind::Failed, 0, why};
}

} // namespace GstCaptureInternal

class GstCaptureDevice::Private {
public:
    enum class State { NoSource, Starting, Running, Failed };

    /// What a pipeline's callbacks need: the engine, and which pipeline they belong to.
    struct Tap {
        Private *d;
        quint64 generation;
        // Only the streaming thread that feeds the tee touches these.
        GstVideoInfo teeInfo{};
        bool teeInfoValid = false;
        // Set before the pipeline starts and only read afterwards: the source as a message names
        // it ("カメラ vivid（/dev/video0）"), and the camera's device node.
        QString subject;
        QString devicePath;
        // The preview's size where the engine decodes the camera's JPEG frames itself.
        std::atomic<int> previewWidth{320};
        std::atomic<int> previewHeight{240};
        // Only the preview queue's streaming thread touches these.
        JpegDecoding::PreviewDecoder previewDecoder;
        // The camera's caps as last read, held so that the same caps are known again by
        // their address, and the frame size they give: the same for every frame of a mode.
        GstCapsPtr jpegCaps;
        QSize jpegSize;
        // Set by the first preview frame of this pipeline, which is always announced: it
        // moves the engine from Starting to Running.
        std::atomic<bool> frameSeen{false};
    };

    struct Pipeline {
        GstElementPtr pipeline;
        GstElementPtr source;
        GstElementPtr sourceCaps;       // the test pattern is made at the capture size directly
        GstElementPtr jpegTee;          // with a Motion JPEG mode: the camera's frames, undecoded
        std::optional<CameraMode> mode; // the camera's mode; none for the test pattern
        GstElementPtr sizeCaps;
        GstElementPtr tee;
        GstElementPtr previewCaps;
        QSize previewSize;
        std::unique_ptr<Tap> tap;
        // Last, so that it goes first: no bus message reaches the tap while the rest goes.
        BusSyncHandler busHandler;
    };

    using Outcome = RecordingSession::Outcome;

    using Opening = SourceOpening;

    using Fraction = CaptureValues::Fraction;

    Private(GstCaptureDevice *q, const BuildPaths &paths, Clipboard &clipboard);
    ~Private();

    // Opening, watching, failing and reopening the source: GstCaptureSource.cpp.
    void ensureOpened();
    void prepareAhead();
    void openAhead(QSize captureSize, std::function<void()> first);
    void adoptAhead();
    static void startGstreamer();
    void learnModes();
    QString cameraLabel() const;
    static QString resolveSource(const QString &configured);
    void openSource();
    Opening startPipeline();
    void finishOpening(const Opening &opening);
    void postSourceError(GstResourceError code, const char *text,
                         const char *debug = "fault injection");
    void closePipeline();
    void setState(State s);
    void fail(const QString &reason);
    void tryReopen();
    QString returnedCameraPath() const;
    void letGoOfRemovedCamera();
    void checkSourceAlive();
    /// `reason` empty: the failure the bus reported for that pipeline.
    void sourceFailed(quint64 gen, const QString &reason = {});
    static QString faultReason(const Tap &tap, CameraMessages::Fault fault,
                               const QString &systemText);
    void frameArrived(quint64 gen);
    bool waitForFrame(QSize wanted, qint64 ms);
    void becameRunning();
    void announceRecovery();
    bool present();
    bool actOnReportedFailure();
    QString absentReason() const;
    void switchSource(const QString &next);

    // The pipeline's construction, the camera's mode and the sizes: GstCapturePipeline.cpp.
    double wantedFps() const;
    Result<> buildPipeline();
    static Result<> linkChain(const QList<GstElement *> &chain, GstElement *tee);
    void keep(Pipeline &p);
    /// `why` is what `make` could not make, once it failed.
    Result<> buildJpegPreview(Pipeline &p, QList<GstElement *> &chain, auto &make,
                              const QString &why);
    QSize wantedPreviewSize() const;
    void applyPreviewSize();
    void putSide(bool width, const QVariant &value);
    bool modeChangeWanted() const;
    void applySize();

    // The grab and the dispatch's errors: GstCaptureDevice.cpp.
    bool grab();
    bool failWith(const QString &reason);
    void keptOrReported(bool kept);

    // The recording's control, up to the saved file: GstCaptureRecording.cpp.
    bool record();
    bool recordsCameraFrames() const;
    Result<> attachRecording(Fraction rate, qint64 frames);
    void detachNow();
    void endRecording(Outcome result, const QString &reason = {});
    void recordingReachedFile(quint64 gen);
    void recordingError(quint64 gen, const QString &reason);
    void stopEarly();
    void watchRecording();
    void showProgress(bool done = false);
    void noteRate();
    Result<> verifyRecording();
    void removeCaptureFile();
    bool save(const QString &target);

    // The format, source and compression dialogs: GstCaptureDialogs.cpp.
    void formatDialog();
    QList<CaptureDialogs::SourceEntry> sourceEntries() const;
    void sourceDialog();
    void compressionDialog();

    // On GStreamer's streaming threads: GstCaptureStreaming.cpp.
    static GstFlowReturn onNewSample(GstAppSink *sink, gpointer data);
    void announceFrame(Tap *tap, bool drawnInWindow);
    static GstFlowReturn onNewJpeg(GstAppSink *sink, gpointer data);
    static GstPadProbeReturn onTeeInput(GstPad *, GstPadProbeInfo *info, gpointer data);
    static GstBusSyncReply onBusMessage(GstBus *, GstMessage *message, gpointer data);

    GstCaptureDevice *q;
    Clipboard &clipboard;
    CaptureConfig config;
    QString captureFile;
    // As put; none until the program sets them: a recording then takes 15 fps for 10 s.
    std::optional<QString> frameRate;
    std::optional<QString> captureTime;
    QString error;
    // Set by the control that shows the dialogs, which takes it back when it goes.
    QWidget *dialogParent = nullptr;
    float previewWidth = 320;
    float previewHeight = 240;

    QString source;
    State state = State::NoSource;
    QString sourceError;
    /// A camera's fault that tests inject on the simulated sources, held until cleared.
    enum class InjectedFault {
        None,
        Busy,      // another program holds the camera: it cannot be opened
        Unplugged, // the camera goes away, and stays away until the fault is cleared
    };
    InjectedFault injected = InjectedFault::None;
    bool opened = false;
    int openings = 0;
    EarlyOpening early; // prepareAhead() and openAhead(), until adopted
    bool passThrough = true;
    QList<CameraMode> cameraModes; // what the source offers
    QString cameraName;
    // The camera last opened as the system knows it, kept while it is away: it may come back
    // under another node.
    QString cameraIdentityName;
    QString cameraBusInfo;
    std::optional<DeviceNode> cameraNode; // the node the camera was opened at, and its path
    QString cameraNodePath;
    QString announcedFailure; // the failure last shown in the status line
    bool sourceSwitchPending = false;
    QSize size;
    QSize appliedSize;
    // Movie while a recording is made ready and made: the camera's mode is chosen for its rate.
    ModePurpose modePurpose = ModePurpose::Stills;
    int quality = CaptureConfig::kDefaultQuality;
    quint64 generation = 0;
    std::optional<Pipeline> pipe;
    QTimer reopenTimer;
    QTimer watchdog;
    QTimer sizeTimer;
    QElapsedTimer silence;
    QElapsedTimer startedAt;
    quint64 lastSerialSeen = 0;

    FrameConversion::RgbConverter grabConverter; // grabs, on the user-interface thread
    std::optional<StillPlanes> grabbedPlanes;    // of the last grab's frame, until taken

    // Shared with the streaming threads.
    FrameStore frames; // the newest frames, and the failure the bus reported
    std::atomic<bool> notifyPending{false};
    WindowPreview windowPreview; // the control's window, drawn into by the preview's thread
    RecordingSession recording;  // the movie, from record() to the saved file
};
