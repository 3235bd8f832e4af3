#include "capture/JpegWriter.h"
#include "support/FakePlatform.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace {

// What the syncs of this process reached, by the path each descriptor stood for at the call.
std::mutex syncMutex;
bool recording = false;
QStringList dataSyncs;
QStringList fullSyncs;

QString pathOf(int fd)
{
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

void record(QStringList &list, int fd)
{
    const std::lock_guard<std::mutex> lock(syncMutex);
    if (recording)
        list << pathOf(fd);
}

} // namespace

// The test binary's own fdatasync and fsync stand in front of the C library's, record, and
// pass each call on.
extern "C" int fdatasync(int fd)
{
    record(dataSyncs, fd);
    using Sync = int (*)(int);
    static const Sync next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fdatasync"));
    return next(fd);
}

extern "C" int fsync(int fd)
{
    record(fullSyncs, fd);
    using Sync = int (*)(int);
    static const Sync next = reinterpret_cast<Sync>(dlsym(RTLD_NEXT, "fsync"));
    return next(fd);
}

namespace {

class JpegSync : public ::testing::Test {
protected:
    JpegSync()
    {
        clipboard.setImage(QImage(64, 48, QImage::Format_RGB888));
        const std::lock_guard<std::mutex> lock(syncMutex);
        dataSyncs.clear();
        fullSyncs.clear();
        recording = true;
    }
    ~JpegSync() override
    {
        const std::lock_guard<std::mutex> lock(syncMutex);
        recording = false;
    }
    QString still() const { return QFileInfo(folder.file("101530_00.jpg")).absoluteFilePath(); }
    QString folderPath() const { return QFileInfo(folder.path()).canonicalFilePath(); }

    TempFolder folder;
    FakeClipboard clipboard;
    JpegWriter writer{clipboard};
};

TEST_F(JpegSync, SingleStillIsOnTheDiskBeforeItIsReportedSaved)
{
    ASSERT_EQ(writer.CliptoJPEG(still(), 80, 0), JpegResult::Ok)
        << writer.lastError().toStdString();
    const std::lock_guard<std::mutex> lock(syncMutex);
    EXPECT_TRUE(dataSyncs.contains(QFileInfo(still()).canonicalFilePath()))
        << dataSyncs.join(' ').toStdString();
    EXPECT_TRUE(fullSyncs.contains(folderPath())) << fullSyncs.join(' ').toStdString();
}

TEST_F(JpegSync, DeferredStillIsSyncedWhenTheCallerAsks)
{
    ASSERT_EQ(writer.CliptoJPEG(still(), 80, JpegFlags::DeferSync), JpegResult::Ok);
    {
        const std::lock_guard<std::mutex> lock(syncMutex);
        EXPECT_TRUE(dataSyncs.isEmpty()) << dataSyncs.join(' ').toStdString();
        EXPECT_TRUE(fullSyncs.isEmpty()) << fullSyncs.join(' ').toStdString();
    }
    QString error;
    ASSERT_TRUE(syncSavedFile(still(), &error)) << error.toStdString();
    const std::lock_guard<std::mutex> lock(syncMutex);
    EXPECT_TRUE(dataSyncs.contains(QFileInfo(still()).canonicalFilePath()));
    EXPECT_TRUE(fullSyncs.contains(folderPath()));
}

TEST_F(JpegSync, MissingFileCannotBeSynced)
{
    QString error;
    EXPECT_FALSE(syncSavedFile(still(), &error));
    EXPECT_FALSE(error.isEmpty());
}

// A link planted at a still's name, to a file elsewhere or to nowhere, is never followed:
// the name counts as taken and the caller moves on to the next one.
struct LinkCase {
    const char *name;
    bool targetExists;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlantedLink : public JpegSync, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(PlantedLink, IsNotFollowed)
{
    TempFolder elsewhere;
    const QString target = elsewhere.file("chart.db");
    if (GetParam().targetExists)
        elsewhere.write("chart.db", "patient records");
    ASSERT_TRUE(QFile::link(target, still()));

    EXPECT_EQ(writer.CliptoJPEG(still(), 80, 0), JpegResult::Exists);
    EXPECT_EQ(QFileInfo(still()).symLinkTarget(), target);
    if (GetParam().targetExists) {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("patient records"));
    } else {
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    QString error;
    EXPECT_FALSE(syncSavedFile(still(), &error)) << "a link is no still of ours";
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLink,
                         ::testing::Values(LinkCase{"to_a_file", true},
                                           LinkCase{"dangling", false}));

} // namespace
