#pragma once

// The capture engine's recording session. Only files in src/engine include this header.

#include "engine/CaptureValues.h"
#include "engine/RecordingBranch.h"
#include "platform/RecordingFile.h"
#include "platform/SignalFinisher.h"

#include <QElapsedTimer>
#include <QSize>
#include <QString>

#include <memory>
#include <mutex>

class QEventLoop;

/// One movie from record() to the saved file: the branch attached to the pipeline while it
/// records, what was asked of it, its progress, and the capture file it is written, checked
/// and saved through.
struct RecordingSession {
    enum class Outcome { Running, Finished, Failed };

    // Shared with the bus thread, which marks the branch failed.
    std::mutex branchMutex;
    std::unique_ptr<RecordingBranch> rec;

    // The recording in progress.
    QEventLoop *recordLoop = nullptr;
    Outcome outcome = Outcome::Finished;
    QString recordReason;
    QSize recordedSize;
    CaptureValues::Fraction recordRate;
    qint64 recordFrames = 0;
    QString askedTime;
    QString progressText;
    QString rateNote; // the camera gives fewer frames than the movie's rate: told with the progress
    QElapsedTimer stallClock;
    qint64 lastCount = 0;
    bool recordingReady = false;
    // The capture file as checked and opened for the last recording: the recording is written,
    // checked and saved through it, never through a name opened again.
    RecordingFile::OpenFile captureHandle;
    bool saveFoundNameTaken = false;
    SignalFinisher finisher;
};
