#pragma once

#include "capture/CaptureSteps.h"
#include "jpeg/JpegWriter.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QObject;

/// What became of one still the writer was given, told on the window's thread.
struct StillSaved {
    CaptureSteps::StillOutcome outcome = CaptureSteps::StillOutcome::WriteFailed;
    QString path;   // the file written, or the one that could not be
    QString reason; // the system's words on failure
    /// What the still's `afterSync` said; good when it had none.
    Result<void> filed;
};

/// One still as the key left it: the frame, the folder that was there, the exam clock's text.
struct StillJob {
    QString folder;    // the save folder box's text, as typed
    QString clockText; // the exam clock text at the key, "yyyy/mm/dd hh:mm:ss"
    quint8 quality = 0;
    /// What is stored, as stillOnClipboard() chose it at the key.
    StillPicture picture;
    /// Runs on the writer's thread once the file and its name are on the disk, before the
    /// still is told: the bytes written and their path. May be empty.
    std::function<Result<void>(const QByteArray &jpeg, const QString &path)> afterSync;
    /// Runs on the window's thread, in the order the stills were given.
    std::function<void(const StillSaved &)> report;
};

/// The station's writer of stills. The window hands it each still at the key and goes on; the
/// writer encodes it on a thread of its own (the CPU's work, which never waits on the save
/// folder, so raw frames never pile up behind a slow share), then on a second thread names it
/// after the station's own last still of that second, writes it, syncs it and its folder, and
/// only then tells the window, in the order the stills were taken. A share that stalls holds up
/// only this second thread, and what waits there is the small encoded file.
///
/// The names are handed out in the order taken. A name that anything else holds (another
/// station bursting into the same folder) is skipped, never replaced. Stills that wait together
/// are named one after another and share one folder sync, each told only after the sync that
/// covers it.
class StillWriter {
public:
    /// Reports go to `context`'s thread by queued calls; `context` outlives the writer.
    explicit StillWriter(QObject *context);
    /// Writes what it was given, then ends its threads.
    ~StillWriter();
    StillWriter(const StillWriter &) = delete;
    StillWriter &operator=(const StillWriter &) = delete;

    /// The bytes that may wait at once, frames and encoded files together, before a still is
    /// refused: about fifteen seconds of a burst at the largest capture size.
    static constexpr qint64 kRoomBytes = qint64(256) << 20;

    /// Whether a still of `frameBytes` more fits now. The first still waiting always does.
    bool hasRoom(qint64 frameBytes) const;
    /// Sets the room; kRoomBytes unless set.
    void setRoomBytes(qint64 bytes);
    /// Takes the still; it will be reported whatever becomes of it.
    void queue(StillJob job);
    /// Whether a still of the writer's went whole into `folder` a moment ago, with nothing
    /// failed there since: the folder is there, and the key need not ask the share again.
    bool folderJustWritten(const QString &folder) const;
    /// How long a folder written counts as there.
    static constexpr std::chrono::milliseconds kFolderFresh{1000};

    /// Stills given and not yet reported to the context's thread.
    int waiting() const;
    /// Blocks until everything given has been written and its report posted, at most `limit`.
    bool waitUntilWritten(std::chrono::milliseconds limit) const;

private:
    struct Encoded;
    void encodeLoop();
    void writeLoop();
    void writeBatch(std::deque<Encoded> &batch);
    void tell(std::deque<Encoded> &batch, std::vector<StillSaved> &told);
    void noteFolder(const QString &folder);
    void forgetFolder();
    void post(const std::function<void(const StillSaved &)> &report, StillSaved saved);

    QObject *m_context;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<StillJob> m_raw;
    std::deque<Encoded> m_encoded;
    qint64 m_bytes = 0; // of frames and encoded files waiting
    qint64 m_room = kRoomBytes;
    int m_waiting = 0; // given and not yet posted
    bool m_ending = false;
    bool m_encoding = false; // the encoder holds a still taken off m_raw
    QString m_folderSeen;    // the folder of the last batch that went whole into it
    std::chrono::steady_clock::time_point m_folderSeenAt;
    std::thread m_encoder;
    std::thread m_writer;
};
