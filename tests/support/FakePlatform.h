#pragma once

#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/EventPump.h"
#include "platform/FileSystem.h"
#include "platform/InstanceGuard.h"
#include "platform/Launcher.h"
#include "platform/MessageBoxes.h"
#include "platform/MultimediaControl.h"
#include "platform/Platform.h"
#include "platform/ProcessControl.h"
#include "platform/TextCodec.h"
#include "platform/WindowHandles.h"
#include "support/FakeCaptureDevice.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

/// A clock the test sets; it stands still unless advanced (or set to run on the real clock).
/// Time passes only when a test advances it; setting or stepping the time of day is a step of
/// the system's time, which the steady measure does not see.
class FakeClock final : public Clock {
public:
    float secondsSinceMidnight() const override;
    QDateTime localDateTime() const override { return m_now; }
    double elapsedSeconds() const override { return static_cast<double>(m_elapsedMsecs) / 1000.0; }
    void set(const QDateTime &now) { m_now = now; }
    void step(qint64 msecs) { m_now = m_now.addMSecs(msecs); }
    void advance(qint64 msecs)
    {
        m_now = m_now.addMSecs(msecs);
        m_elapsedMsecs += msecs;
    }

private:
    QDateTime m_now = QDateTime(QDate(2024, 5, 14), QTime(10, 15, 30));
    qint64 m_elapsedMsecs = 0;
};

struct RecordedMessage {
    QString text;
    MessageButtons buttons;
    MessageIcon icon;
};

/// Records every message box; answers OK unless a test scripted otherwise.
class FakeMessageBoxes final : public MessageBoxes {
public:
    MessageAnswer show(const QString &text, MessageButtons buttons, MessageIcon icon) override;
    void answerNext(MessageAnswer answer) { m_answers.append(answer); }
    /// Runs inside the next message box, as the event loop would while it is open.
    void onShow(std::function<void(const RecordedMessage &)> action)
    {
        m_onShow = std::move(action);
    }
    const QList<RecordedMessage> &shown() const { return m_shown; }
    QStringList texts() const;
    void clear() { m_shown.clear(); }

private:
    QList<RecordedMessage> m_shown;
    QList<MessageAnswer> m_answers;
    std::function<void(const RecordedMessage &)> m_onShow;
};

class FakeEventPump final : public EventPump {
public:
    void processPendingEvents() override;
    /// A pass that a wait would sleep in: counted in `sleeps` too, with the longest sleep asked.
    void processEventsFor(int msecs) override;
    int passes = 0;
    int sleeps = 0;
    int longestSleep = 0;
    /// When set, also runs the real event loop once per pass.
    bool realEvents = false;
    /// Runs in every pass, as window events would: a test advances the clock or presses keys.
    std::function<void()> onPass;
};

class FakeInstanceGuard final : public InstanceGuard {
public:
    bool anotherInstanceRunning() override { return otherRunning; }
    void release() override { ++releases; }
    bool otherRunning = false;
    int releases = 0;
};

class FakeLauncher final : public Launcher {
public:
    Result<> start(const QString &program, const QString &argument) override;
    struct Start {
        QString program;
        QString argument;
    };
    QList<Start> starts;
    bool succeeds = true;
};

/// Tests against the real disk, counting the objects made and released; can be told to fail
/// CreateFolder.
class FakeFileSystemFactory final : public FileSystemFactory {
public:
    std::unique_ptr<FileSystem> create() override;
    int created = 0;
    int alive = 0;
    bool createFolderFails = false;
    /// Paths that nameTaken answers free although they exist: a file another program creates
    /// between a still's name search and its write.
    QStringList appearAfterSearch;
    QStringList calls; // "folderExists <path>", "fileExists <path>", "nameTaken <path>",
                       // "CreateFolder <path>"
};

class FakeClipboard final : public Clipboard {
public:
    void setPicture(const ClipPicture &picture) override
    {
        m_picture = picture;
        ++sets;
    }
    ClipPicture picture() const override { return m_picture; }
    int sets = 0;

private:
    ClipPicture m_picture;
};

/// Records the multimedia control's property sets as "Command=Open" lines.
class FakeMultimediaControl final : public MultimediaControl {
public:
    void setCommand(const QString &command) override { log << "Command=" + command; }
    void setDeviceType(const QString &deviceType) override { log << "DeviceType=" + deviceType; }
    void setFileName(const QString &fileName) override { log << "FileName=" + fileName; }
    QStringList log;
};

class FakeProcessControl final : public ProcessControl {
public:
    void exitNow() override { ++exits; }
    int exits = 0;
};

/// Every fake, and the Platform made of them.
struct FakePlatform {
    explicit FakePlatform(const QString &codePage = QStringLiteral("UTF-8"));

    FakeClock clock;
    FakeMessageBoxes messages;
    FakeEventPump events;
    FakeInstanceGuard instance;
    FakeLauncher launcher;
    FakeFileSystemFactory fileSystems;
    FakeClipboard clipboard;
    FakeMultimediaControl sound;
    FakeCaptureDevice device{clipboard};
    FakeProcessControl process;
    std::unique_ptr<TextCodec> codec;
    WindowHandles handles;
    Platform platform;
};
