#include "platform/FileCommit.h"
#include "platform/RegularFile.h"
#include "support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

// The stamp a commit gives is the one a later look at the path finds while nothing touched the
// file, and no longer once anything changed it; a failed commit gives none.
TEST(FileCommitStamp, IsTheCommittedFileUntilSomethingChangesIt)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("tavrelo.ini"));
    std::optional<FileStamp> committed = FileStamp{};
    ASSERT_TRUE(commitFile(path, "[Tavrelo]\r\nLeft1=10\r\n", &committed));
    ASSERT_TRUE(committed.has_value());
    EXPECT_EQ(regularFileStamp(path), committed);

    std::optional<FileStamp> again;
    ASSERT_TRUE(commitFile(path, "[Tavrelo]\r\nLeft1=20\r\n", &again));
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again, committed) << "a replaced file kept the stamp of the one before";
    EXPECT_EQ(regularFileStamp(path), again);

    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::Append));
    other.write("Top1=5\r\n");
    other.close();
    EXPECT_NE(regularFileStamp(path), again);

    std::optional<FileStamp> failed = FileStamp{};
    EXPECT_FALSE(commitFile(folder.file(QStringLiteral("missing/tavrelo.ini")), "x", &failed));
    EXPECT_FALSE(failed.has_value());
}
