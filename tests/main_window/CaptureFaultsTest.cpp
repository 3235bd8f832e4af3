// The save folder failing in the middle of a burst, on the real main window with the recording
// device fake and the real JPEG writer on the real disk: every still after the fault says so in
// its own message and is never announced, every still before it stays as it was written, no
// half-written file is left, the burst runs to its deadline and ends as usual, and once the
// folder is back the next still is saved.

#include "support/Controls.h"
#include "support/FileSizeLimit.h"
#include "support/JpegProbe.h"
#include "support/MainWindowAccess.h"
#include "support/MainWindowFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

/// A folder in which nothing can be created: mode 0555 for an ordinary user; for root, whom
/// modes do not stop, the file system's immutable flag. Undone when it goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        if (::geteuid() != 0) {
            m_done = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
            m_byMode = true;
            return;
        }
        m_done = setImmutable(true);
    }
    ~ReadOnlyFolder()
    {
        if (!m_done)
            return;
        if (m_byMode)
            QFile::setPermissions(QFile::decodeName(m_path),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else
            setImmutable(false);
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    bool done() const { return m_done; }

private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QByteArray m_path;
    bool m_byMode = false;
    bool m_done = false;
};

/// A way the save folder fails, applied inside a running burst and lifted after it.
struct FolderFault {
    const char *label;
    /// Applies the fault; false when this machine cannot make it (the case is skipped).
    std::function<bool(const QString &folder)> apply;
    std::function<void(const QString &folder)> lift;
    /// The message of a failed still: "%1" is the folder; "%2" at the start stands for the
    /// path of the still that was not saved, and the rest must follow it.
    QString message;
};

void PrintTo(const FolderFault &fault, std::ostream *os)
{
    *os << fault.label;
}

/// The faults keep what they touch here so that lift() can undo them.
std::unique_ptr<ReadOnlyFolder> g_readOnly;
std::unique_ptr<FileSizeLimit> g_sizeLimit;

QString movedAway(const QString &folder)
{
    return folder + QStringLiteral(".elsewhere");
}

const QList<FolderFault> &folderFaults()
{
    static const QList<FolderFault> faults{
        {"moved away (a medium pulled, a folder renamed)",
         [](const QString &folder) { return QDir().rename(folder, movedAway(folder)); },
         [](const QString &folder) { QDir().rename(movedAway(folder), folder); },
         QStringLiteral("%1がありません。確認お願いします。")},
        {"replaced by a file",
         [](const QString &folder) {
             if (!QDir().rename(folder, movedAway(folder)))
                 return false;
             QFile blocker(folder);
             return blocker.open(QIODevice::WriteOnly) && blocker.write("x") == 1;
         },
         [](const QString &folder) {
             QFile::remove(folder);
             QDir().rename(movedAway(folder), folder);
         },
         QStringLiteral("%1がありません。確認お願いします。")},
        {"made read-only",
         [](const QString &folder) {
             g_readOnly = std::make_unique<ReadOnlyFolder>(folder);
             return g_readOnly->done();
         },
         [](const QString &) { g_readOnly.reset(); },
         QStringLiteral("%2を保存できませんでした。確認お願いします。")},
        {"full in the middle of a file",
         [](const QString &) {
             // Far below one still: the write fails part-way, as on a disk that fills up.
             g_sizeLimit = std::make_unique<FileSizeLimit>(2000);
             return true;
         },
         [](const QString &) { g_sizeLimit.reset(); },
         QStringLiteral("%2を保存できませんでした。確認お願いします。")},
    };
    return faults;
}

class BurstFolderFault : public MainWindowFixture,
                         public ::testing::WithParamInterface<FolderFault> {
protected:
    void TearDown() override
    {
        // Whatever happened, the temporary folder must be removable again.
        g_readOnly.reset();
        g_sizeLimit.reset();
        QFile::remove(saveFolder());
        if (QDir(movedAway(saveFolder())).exists()) {
            QDir(saveFolder()).removeRecursively();
            QDir().rename(movedAway(saveFolder()), saveFolder());
        }
    }

    QStringList stillNames(const QString &folder) const
    {
        return QDir(folder).entryList({QStringLiteral("*")}, QDir::Files | QDir::Hidden,
                                      QDir::Name);
    }

    /// Stills attempted so far: each grabs a frame first.
    int grabs() const { return static_cast<int>(fake.device.callLines().count("invoke 32")); }

    QMap<QString, QByteArray> digests(const QString &folder) const
    {
        QMap<QString, QByteArray> result;
        for (const QString &name : stillNames(folder))
            result.insert(name, QCryptographicHash::hash(JpegProbe::readFile(folder + "/" + name),
                                                         QCryptographicHash::Sha256));
        return result;
    }
};

TEST_P(BurstFolderFault, EveryLaterStillSaysSoAndEveryEarlierOneIsKept)
{
    const FolderFault &fault = GetParam();
    writeProfile({{"rensya", "1"}, {"clip_open_on_off", "0"}});
    start();
    named<QLineEdit>(window(), "Text11")->setText(QStringLiteral("2"));
    fake.messages.clear();

    // The clock moves 10 ms per pass of the event pump; the fault comes after a few stills.
    const int faultPass = 40;
    int pass = 0;
    bool applied = false;
    QMap<QString, QByteArray> before;
    QString statusAtFault;
    int passesAfterFault = 0;
    int grabsAtFault = 0;
    fake.device.clearCalls();
    fake.events.onPass = [&] {
        fake.clock.advance(10);
        ++pass;
        if (pass == faultPass) {
            // What was taken before the fault is written before it comes.
            window().waitForSaves();
            before = digests(saveFolder());
            statusAtFault = named<QLineEdit>(window(), "Text4")->text();
            grabsAtFault = grabs();
            applied = fault.apply(saveFolder());
        }
    };
    named<QPushButton>(window(), "Command1")->click();
    fake.events.onPass = nullptr;
    window().waitForSaves();
    passesAfterFault = grabs() - grabsAtFault;
    const QList<RecordedMessage> messages = fake.messages.shown();
    fault.lift(saveFolder());
    if (!applied)
        GTEST_SKIP() << "this machine cannot make the fault: " << fault.label;

    ASSERT_FALSE(before.isEmpty()) << "no still was saved before the fault";
    ASSERT_GE(passesAfterFault, 2) << "the burst ended at the fault";

    // One message per still after the fault, each naming what was not saved.
    ASSERT_EQ(messages.size(), passesAfterFault);
    const QString folderText = named<QLineEdit>(window(), "Text5")->text();
    for (const RecordedMessage &message : messages) {
        const QString start = QString(fault.message).replace("%1", folderText);
        if (start.startsWith("%2")) {
            const QString tail = start.mid(2);
            EXPECT_TRUE(message.text.startsWith(folderText + "/")) << message.text.toStdString();
            EXPECT_TRUE(message.text.contains(tail)) << message.text.toStdString();
        } else {
            EXPECT_EQ(message.text, start);
        }
    }
    // A failed still is never announced: the status line still names the last saved one.
    EXPECT_EQ(named<QLineEdit>(window(), "Text4")->text(), statusAtFault);

    // The earlier stills are there, byte for byte, and nothing else: no half-written file.
    EXPECT_EQ(digests(saveFolder()), before);
    for (const QString &name : stillNames(saveFolder()))
        EXPECT_FALSE(JpegProbe::decode(JpegProbe::readFile(saveFolder() + "/" + name)).isNull())
            << name.toStdString();

    // The burst ran to its deadline and closed as usual.
    EXPECT_EQ(settingsOf(window()).rensya, "1");
    EXPECT_EQ(window().rensya_stop, 0);
    EXPECT_EQ(named<QPushButton>(window(), "Command1")->text(), QStringLiteral("連写取込"));
    EXPECT_EQ(process.exits, 0);

    // With the folder back, the next still is saved.
    fake.messages.clear();
    named<QPushButton>(window(), "Command7")->click();
    window().waitForSaves();
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join("|").toStdString();
    EXPECT_EQ(stillNames(saveFolder()).size(), before.size() + 1);
    EXPECT_TRUE(
        named<QLineEdit>(window(), "Text4")->text().contains(QStringLiteral("を保存しました。")));
}

INSTANTIATE_TEST_SUITE_P(Faults, BurstFolderFault, ::testing::ValuesIn(folderFaults()));

} // namespace
