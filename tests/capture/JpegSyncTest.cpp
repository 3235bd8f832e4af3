/*
 * Checks two promises of saving a still: the file and its folder are synced by the time the call
 * returns, and a link already at the still's name is left alone. Each test gets a fresh folder,
 * clipboard and writer from the fixture, calls CliptoJPEG once, then looks at the recorded syncs
 * or at the link and its target.
 */
#include "capture/JpegWriter.h"
#include "support/FakePlatform.h"
#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

class JpegSync : public ::testing::Test {
protected:
    JpegSync() { clipboard.setImage(QImage(64, 48, QImage::Format_RGB888)); }
    // Absolute rather than canonical: canonicalFilePath() is empty for a file that does not exist
    // yet and would resolve a planted link to its target.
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
    // Syncing the file covers its contents; the new name is an entry of the folder, which needs a
    // sync of its own.
    EXPECT_TRUE(syncs.fullSyncs().contains(folderPath()))
        << syncs.fullSyncs().join(' ').toStdString();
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

    // The dangling case matters because a check that follows links, such as QFile::exists(), would
    // call this name free.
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
