#include "capture/StillWriter.h"

#include "capture/StillNaming.h"
#include "platform/NewFile.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cerrno>

#include <utility>
#include <vector>

using CaptureSteps::StillOutcome;

struct StillWriter::Encoded {
    StillJob job;
    JpegEncoded jpeg = QByteArray();
    qint64 bytes = 0; // counted against the room while it waits
};

namespace {

qint64 frameBytesOf(const StillJob &job)
{
    if (job.picture.planes)
        return qint64(job.picture.planes->width) * job.picture.planes->height * 2;
    return job.picture.image.sizeInBytes();
}

/// The stills of one folder that wait together are named and synced as one batch.
constexpr std::size_t kBatchLimit = 64;
/// The files of a batch written side by side.
constexpr std::size_t kInFlight = 4;

} // namespace

StillWriter::StillWriter(QObject *context)
    : m_context(context), m_encoder([this] { encodeLoop(); }), m_writer([this] { writeLoop(); })
{
}

StillWriter::~StillWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_encoder.join();
    m_writer.join();
}

bool StillWriter::hasRoom(qint64 frameBytes) const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting == 0 || m_bytes + frameBytes <= m_room;
}

void StillWriter::setRoomBytes(qint64 bytes)
{
    const std::lock_guard lock(m_mutex);
    m_room = bytes;
}

void StillWriter::queue(StillJob job)
{
    {
        const std::lock_guard lock(m_mutex);
        m_bytes += frameBytesOf(job);
        ++m_waiting;
        m_raw.push_back(std::move(job));
    }
    m_changed.notify_all();
}

int StillWriter::waiting() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting;
}

bool StillWriter::waitUntilWritten(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [this] { return m_waiting == 0; });
}

void StillWriter::encodeLoop()
{
    // The encoder's compressor and buffer are this thread's alone.
    JpegEncoder encoder;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_raw.empty(); });
        if (m_raw.empty())
            return;
        Encoded encoded{std::move(m_raw.front())};
        m_raw.pop_front();
        m_encoding = true;
        lock.unlock();

        StillJob &job = encoded.job;
        const qint64 frameBytes = frameBytesOf(job);
        encoded.jpeg = encodeJpeg(job.picture, job.quality, &encoder);
        // The frame goes as soon as it is encoded: what waits on the share is the file.
        job.picture = StillPicture();
        encoded.bytes = encoded.jpeg ? encoded.jpeg->size() : 0;

        lock.lock();
        m_encoding = false;
        m_bytes += encoded.bytes - frameBytes;
        m_encoded.push_back(std::move(encoded));
        m_changed.notify_all();
    }
}

void StillWriter::writeLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] {
            return !m_encoded.empty() || (m_ending && m_raw.empty() && !m_encoding);
        });
        if (m_encoded.empty())
            return;
        std::deque<Encoded> batch;
        const QString folder = m_encoded.front().job.folder;
        while (!m_encoded.empty() && m_encoded.front().job.folder == folder &&
               batch.size() < kBatchLimit) {
            batch.push_back(std::move(m_encoded.front()));
            m_encoded.pop_front();
        }
        lock.unlock();
        qint64 bytes = 0;
        for (const Encoded &encoded : batch)
            bytes += encoded.bytes;
        const int count = int(batch.size());
        writeBatch(batch);
        lock.lock();
        m_bytes -= bytes;
        m_waiting -= count;
        m_changed.notify_all();
    }
}

namespace {

/// The station's own last still: every name of that second before it was taken or was the
/// station's own a moment ago, so the next still of that second tries the name after it first.
/// The name is tried by the exclusive link itself: asking first would cost a round trip on a
/// share, and the answer could be stale by the link anyway.
struct OwnLast {
    QString folder;
    QString clockText;
    int counter = -1;

    int firstFor(const StillJob &job) const
    {
        const bool after = counter >= 0 && counter < StillNaming::kLastCounter &&
                           folder == job.folder && clockText == job.clockText;
        return after ? counter + 1 : StillNaming::kFirstCounter;
    }
};

struct Named {
    PreparedFile file;
    std::size_t index; // in the batch
};

} // namespace

void StillWriter::writeBatch(std::deque<Encoded> &batch)
{
    // Only this thread names stills, from one batch to the next.
    static thread_local OwnLast own;
    static thread_local NewFileNaming naming = NewFileNaming::Unnamed;

    const QString &folderText = batch.front().job.folder;
    std::vector<StillSaved> told(batch.size());
    const Result<NewFileFolder> folder = NewFileFolder::open(folderText);
    if (!folder) {
        // Gone, or something else under its name: the folder's own message, as at the key.
        const int code = folder.failure().error;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            told[i].outcome = code == ENOENT || code == ENOTDIR ? StillOutcome::NoFolder
                                                                : StillOutcome::WriteFailed;
            told[i].path = StillNaming::candidate(folderText, batch[i].job.clockText,
                                                  own.firstFor(batch[i].job));
            told[i].reason = folder.failure().reason;
        }
        forgetFolder();
        tell(batch, told);
        return;
    }

    // The files' bytes are written and synced a few at a time side by side: each sync is a wait
    // on the share, and the share serves several at once. The names follow in the order taken.
    std::vector<std::optional<Result<PreparedFile, NewFileFailure>>> prepared(batch.size());
    const NewFileNaming startWith = naming;
    for (std::size_t first = 0; first < batch.size(); first += kInFlight) {
        const std::size_t end = std::min(batch.size(), first + kInFlight);
        std::vector<std::thread> helpers;
        const auto prepareOne = [&](std::size_t i) {
            if (!batch[i].jpeg)
                return;
            const QByteArray &bytes = *batch[i].jpeg;
            prepared[i] = PreparedFile::prepare(*folder, bytes.constData(),
                                                std::size_t(bytes.size()), startWith);
        };
        for (std::size_t i = first + 1; i < end; ++i)
            helpers.emplace_back(prepareOne, i);
        prepareOne(first);
        for (std::thread &helper : helpers)
            helper.join();
    }

    std::vector<Named> named;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Encoded &encoded = batch[i];
        const StillJob &job = encoded.job;
        StillSaved &saved = told[i];
        int counter = own.firstFor(job);
        saved.path = StillNaming::candidate(job.folder, job.clockText, counter);
        if (!encoded.jpeg) {
            saved.reason = encoded.jpeg.failure().reason;
            continue;
        }
        Result<PreparedFile, NewFileFailure> &file = *prepared[i];
        if (!file) {
            saved.reason = file.failure().reason;
            continue;
        }
        for (;;) {
            const Result<void, NewFileFailure> given =
                file->nameAs(QFileInfo(saved.path).fileName());
            if (given) {
                saved.outcome = StillOutcome::Saved;
                break;
            }
            if (given.failure().kind == NewFileFailure::Exists) {
                // Another station's still, or anything else under that name: the next one.
                const int next = StillNaming::nextCounter(saved.path);
                if (next <= counter) {
                    saved.outcome = StillOutcome::NoFreeName;
                    break;
                }
                counter = next;
                saved.path = StillNaming::candidate(job.folder, job.clockText, counter);
                continue;
            }
            if (file->naming() != NewFileNaming::Unnamed && naming == NewFileNaming::Unnamed) {
                // A file of no name cannot be linked here: the bytes again, under a hidden name.
                naming = file->naming();
                const QByteArray &bytes = *encoded.jpeg;
                file = PreparedFile::prepare(*folder, bytes.constData(), std::size_t(bytes.size()),
                                             naming);
                if (file)
                    continue;
                saved.reason = file.failure().reason;
                break;
            }
            saved.reason = given.failure().reason;
            break;
        }
        if (saved.outcome != StillOutcome::Saved)
            continue;
        naming = file->naming();
        own = OwnLast{job.folder, job.clockText, counter};
        named.push_back(Named{std::move(*file), i});
    }

    // One sync of the folder puts every name of the batch on the disk; none is told before.
    bool allSaved = named.size() == batch.size();
    if (!named.empty()) {
        if (const Result<> synced = folder->sync(); !synced) {
            for (Named &file : named) {
                file.file.unname();
                told[file.index].outcome = StillOutcome::WriteFailed;
                told[file.index].reason = synced.failure().reason;
            }
            own = OwnLast{};
            allSaved = false;
        }
    }
    if (allSaved)
        noteFolder(folderText);
    else
        forgetFolder();
    tell(batch, told);
}

void StillWriter::tell(std::deque<Encoded> &batch, std::vector<StillSaved> &told)
{
    for (std::size_t i = 0; i < batch.size(); ++i) {
        StillJob &job = batch[i].job;
        if (told[i].outcome == StillOutcome::Saved && job.afterSync)
            told[i].filed = job.afterSync(*batch[i].jpeg, told[i].path);
        post(job.report, std::move(told[i]));
    }
}

void StillWriter::noteFolder(const QString &folder)
{
    const std::lock_guard lock(m_mutex);
    m_folderSeen = folder;
    m_folderSeenAt = std::chrono::steady_clock::now();
}

void StillWriter::forgetFolder()
{
    const std::lock_guard lock(m_mutex);
    m_folderSeen.clear();
}

bool StillWriter::folderJustWritten(const QString &folder) const
{
    const std::lock_guard lock(m_mutex);
    return !m_folderSeen.isNull() && m_folderSeen == folder &&
           std::chrono::steady_clock::now() - m_folderSeenAt < kFolderFresh;
}

void StillWriter::post(const std::function<void(const StillSaved &)> &report, StillSaved saved)
{
    if (!report)
        return;
    // One thread posts, in the order taken, and queued calls arrive in the order posted.
    QMetaObject::invokeMethod(
        m_context, [report, saved = std::move(saved)] { report(saved); }, Qt::QueuedConnection);
}
