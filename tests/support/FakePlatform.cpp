/*
 * Gives the test doubles their behaviour and joins them into one Platform. Tests steer them
 * through fields, queued answers and hooks, then read the counters and logs. File system objects
 * work on the real disk but report to the factory that made them, so the factory must outlive
 * them.
 */
#include "support/FakePlatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

float FakeClock::secondsSinceMidnight() const
{
    // 10:15:30 gives 36930. Dividing by a double keeps the milliseconds until the float rounds
    // them, to steps of 1/256 second at that size.
    return static_cast<float>(m_now.time().msecsSinceStartOfDay() / 1000.0);
}

MessageAnswer FakeMessageBoxes::show(const QString &text, MessageButtons buttons, MessageIcon icon)
{
    const RecordedMessage message{text, buttons, icon};
    m_shown.append(message);
    if (m_onShow) {
        // Taken out before it runs, so it serves one box only: a box shown from inside it does not
        // run it again, and it may set the hook for the next.
        auto action = std::move(m_onShow);
        m_onShow = nullptr;
        action(message);
    }
    // Read after the hook, so an answer queued inside the hook can serve this same box.
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    return MessageAnswer::Ok;
}

QStringList FakeMessageBoxes::texts() const
{
    QStringList result;
    for (const RecordedMessage &m : m_shown)
        result << m.text;
    return result;
}

void FakeEventPump::processPendingEvents()
{
    ++passes;
    if (realEvents)
        QCoreApplication::processEvents();
    if (onPass)
        onPass();
}

void FakeEventPump::processEventsFor(int msecs)
{
    // Returns without sleeping. A loop that waits for the fake clock ends only if onPass moves it.
    ++sleeps;
    longestSleep = std::max(longestSleep, msecs);
    processPendingEvents();
}

Result<> FakeLauncher::start(const QString &program, const QString &argument)
{
    starts.append({program, argument});
    if (succeeds)
        return {};
    return Failure<>{};
}

namespace {

class CountingFileSystem final : public FileSystem {
public:
    explicit CountingFileSystem(FakeFileSystemFactory &factory) : m_factory(factory)
    {
        ++m_factory.alive;
    }
    ~CountingFileSystem() override { --m_factory.alive; }

    bool folderExists(const QString &path) override
    {
        m_factory.calls << "folderExists " + path;
        return m_real.folderExists(path);
    }
    bool fileExists(const QString &path) override
    {
        m_factory.calls << "fileExists " + path;
        return m_real.fileExists(path);
    }
    bool nameTaken(const QString &path) override
    {
        m_factory.calls << "nameTaken " + path;
        // Only this question hides the listed paths; fileExists still finds them.
        return !m_factory.appearAfterSearch.contains(path) && m_real.nameTaken(path);
    }
    Result<> CreateFolder(const QString &path) override
    {
        m_factory.calls << "CreateFolder " + path;
        // The attempt is logged, but the disk is not touched.
        if (m_factory.createFolderFails)
            return Failure<>{FailureKind::Failed, 0, QStringLiteral("パスが見つかりません。")};
        return m_real.CreateFolder(path);
    }

private:
    FakeFileSystemFactory &m_factory;
    LocalFileSystem m_real;
};

} // namespace

std::unique_ptr<FileSystem> FakeFileSystemFactory::create()
{
    ++created;
    return std::make_unique<CountingFileSystem>(*this);
}

// Members are built in the order they are declared, so codec is filled before platform
// dereferences it.
FakePlatform::FakePlatform(const QString &codePage)
    : codec(TextCodec::forName(codePage)), platform{clock,    messages,    events,    instance,
                                                    launcher, fileSystems, clipboard, sound,
                                                    device,   process,     *codec,    handles}
{
}
