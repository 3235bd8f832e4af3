// One rule for a still and a movie: a capture is reported saved only once its bytes and its
// name are on the disk. A sync that fails, also one the file system answers with "cannot"
// (EINVAL, ENOTSUP), fails the capture, and nothing is left under its name.

#include "platform/NewFile.h"
#include "platform/RecordingFile.h"
#include "support/NoAtomicNaming.h"
#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

/// A still, and a movie as each kind of file system lets it be named: renamed, linked (a share
/// without a no-replace rename) or copied (another file system).
enum class Capture { Still, MovieRenamed, MovieLinked, MovieCopied };

struct SyncFault {
    const char *label;
    bool folder; // the folder's sync fails, else the file's
    int error;
};

const SyncFault kFaults[] = {
    {"file sync EIO", false, EIO},         {"file sync EINVAL", false, EINVAL},
    {"file sync ENOTSUP", false, ENOTSUP}, {"folder sync EIO", true, EIO},
    {"folder sync EINVAL", true, EINVAL},
};

bool sameFileSystem(const QString &a, const QString &b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class CaptureSyncRule : public ::testing::TestWithParam<Capture> {};

TEST_P(CaptureSyncRule, AFailedSyncIsNeverReportedSaved)
{
    const QByteArray bytes(256 * 1024 + 9, 'c');
    for (const SyncFault &fault : kFaults) {
        SCOPED_TRACE(fault.label);
        TempFolder source;
        TempFolder target;
        std::unique_ptr<QTemporaryDir> other;
        QString folder = target.path();
        if (GetParam() == Capture::MovieCopied) {
            other = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/tavrelo-test-XXXXXX"));
            if (!other->isValid() || sameFileSystem(other->path(), source.path()))
                GTEST_SKIP() << "no tmpfs at /dev/shm beside the test folder";
            folder = other->path();
        }
        const QString capture = source.write(QStringLiteral("Tavrelo_temp.avi"), bytes);
        const QString to = folder + (GetParam() == Capture::Still ? QStringLiteral("/101530_00.jpg")
                                                                  : QStringLiteral("/101530.avi"));
        bool saved = false;
        QString reason;
        {
            std::unique_ptr<NoAtomicNaming> share;
            if (GetParam() == Capture::MovieLinked)
                share = std::make_unique<NoAtomicNaming>(true);
            SyncRecorder syncs;
            if (fault.folder)
                syncs.failFolderSyncs(fault.error);
            else
                syncs.failFileSyncs(fault.error);
            if (GetParam() == Capture::Still) {
                const Result<void, NewFileFailure> written =
                    writeNewFile(to, bytes.constData(), size_t(bytes.size()));
                saved = written.ok();
                if (!saved)
                    reason = written.failure().reason;
            } else {
                const Result<void, RecordingFile::MoveFailure> moved =
                    RecordingFile::moveWithoutReplacing(capture, to);
                saved = moved.ok();
                if (!saved)
                    reason = moved.failure().reason;
            }
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(reason.contains(QString::fromLocal8Bit(std::strerror(fault.error))))
            << reason.toStdString();
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
            << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
        if (GetParam() != Capture::Still) {
            EXPECT_EQ(contents(capture), bytes); // the recording is kept for another try
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureSyncRule,
                         ::testing::Values(Capture::Still, Capture::MovieRenamed,
                                           Capture::MovieLinked, Capture::MovieCopied),
                         [](const auto &info) {
                             switch (info.param) {
                             case Capture::Still:
                                 return "Still";
                             case Capture::MovieRenamed:
                                 return "MovieRenamed";
                             case Capture::MovieLinked:
                                 return "MovieLinked";
                             case Capture::MovieCopied:
                                 break;
                             }
                             return "MovieCopied";
                         });

} // namespace
