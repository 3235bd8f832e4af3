#include "platform/NewFile.h"
#include "support/ShareMount.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <array>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

constexpr std::array kEveryNaming = {NewFileNaming::Unnamed, NewFileNaming::NoReplaceRename,
                                     NewFileNaming::HardLink, NewFileNaming::Reservation};

} // namespace

// A save folder on a clinic's server: each way of naming a new file works through a file
// system that is not local, syncs the file and its folder there, and never replaces a name.
TEST(NewFileOnShare, EveryNamingWritesSyncsAndNeverReplaces)
{
    for (const NewFileNaming naming : kEveryNaming) {
        SCOPED_TRACE(int(naming));
        ShareMount share;
        if (!share.whyNot().isEmpty())
            GTEST_SKIP() << share.whyNot().toStdString();
        const QString path = share.path() + QStringLiteral("/090507_00.jpg");
        const QByteArray first(40000, 'a');
        ASSERT_TRUE(writeNewFile(path, first.data(), std::size_t(first.size()), naming));
        const QMap<QString, long> counts = share.counts();
        EXPECT_GE(counts.value("fsync"), 1) << "the file's bytes were not synced on the share";
        EXPECT_GE(counts.value("fsyncdir"), 1) << "the folder was not synced on the share";
        EXPECT_GE(counts.value("write"), 1);

        const QByteArray second(100, 'b');
        const Result<void, NewFileFailure> again =
            writeNewFile(path, second.data(), std::size_t(second.size()), naming);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.failure().kind, NewFileFailure::Exists);
        EXPECT_EQ(contents(share.backing() + QStringLiteral("/090507_00.jpg")), first);
        // Nothing of the share's own and no hidden file of a write is left in the folder.
        EXPECT_EQ(entriesOf(share.path()), QStringList{"090507_00.jpg"});
        EXPECT_EQ(entriesOf(share.backing()), QStringList{"090507_00.jpg"});
    }
}

// The share's own counting and stalling, which the station's measurements stand on.
TEST(ShareMountCounts, CountsWhatReachesItAndStallsOneKind)
{
    ShareMount share(500);
    if (!share.whyNot().isEmpty())
        GTEST_SKIP() << share.whyNot().toStdString();
    share.reset();
    EXPECT_EQ(share.total(), 0) << "reading the counts is itself counted";
    EXPECT_EQ(share.total(), 0);

    share.stall("fsync", 200);
    const QByteArray bytes(5000, 'c');
    ASSERT_TRUE(writeNewFile(share.path() + QStringLiteral("/a.jpg"), bytes.data(),
                             std::size_t(bytes.size())));
    const long afterOne = share.total();
    EXPECT_GE(share.counts().value("fsync"), 1);
    // A stalled sync holds the save; it loses nothing.
    EXPECT_EQ(contents(share.backing() + QStringLiteral("/a.jpg")), bytes);

    share.stall("fsync", 0);
    share.reset();
    ASSERT_TRUE(writeNewFile(share.path() + QStringLiteral("/b.jpg"), bytes.data(),
                             std::size_t(bytes.size())));
    // The same work counts the same; the stall and the reset changed what is counted by nothing.
    EXPECT_EQ(share.total(), afterOne);
}
