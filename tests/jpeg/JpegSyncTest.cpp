#include "jpeg/JpegWriter.h"
#include "support/FakePlatform.h"
#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class JpegSync : public ::testing::Test {
protected:
    JpegSync() { clipboard.setImage(QImage(64, 48, QImage::Format_RGB888)); }
    QString still() const { return QFileInfo(folder.file("101530_00.jpg")).absoluteFilePath(); }
    QString folderPath() const { return QFileInfo(folder.path()).canonicalFilePath(); }

    SyncRecorder syncs;
    TempFolder folder;
    FakeClipboard clipboard;
    JpegWriter writer{clipboard};
};

TEST_F(JpegSync, SingleStillIsOnTheDiskBeforeItIsReportedSaved)
{
    ASSERT_EQ(writer.CliptoJPEG(still(), 80, 0), JpegResult::Ok)
        << writer.lastError().toStdString();
    EXPECT_TRUE(syncs.dataSyncs().contains(QFileInfo(still()).canonicalFilePath()))
        << syncs.dataSyncs().join(' ').toStdString();
    EXPECT_TRUE(syncs.fullSyncs().contains(folderPath()))
        << syncs.fullSyncs().join(' ').toStdString();
}

// Another station's still takes the name while this one's bytes go out: it stays as it is, and
// the writer says the name is taken, so that the still moves on to the next name.
TEST_F(JpegSync, ANameTakenDuringTheWriteIsReportedTaken)
{
    syncs.afterDataSync([this] {
        if (!QFileInfo::exists(still()))
            folder.write("101530_00.jpg", "the other station's still");
    });
    EXPECT_EQ(writer.CliptoJPEG(still(), 80, 0), JpegResult::Exists);
    QFile file(still());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the other station's still"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"101530_00.jpg"});
}

// The station is killed in the middle of a still's write (here by the file-size limit's signal):
// no still, whole or cut off, is left under its name, nor anything else.
TEST_F(JpegSync, AKillDuringTheWriteLeavesNoStill)
{
    clipboard.setImage(QImage(640, 480, QImage::Format_RGB888));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        rlimit small{};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 256;
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::signal(SIGXFSZ, SIG_DFL);
        writer.CliptoJPEG(still(), 100, 0);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed: " << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(QDir(folder.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{});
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
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLink,
                         ::testing::Values(LinkCase{"to_a_file", true},
                                           LinkCase{"dangling", false}));

} // namespace
