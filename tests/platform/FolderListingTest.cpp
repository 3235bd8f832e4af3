/*
 * Checks the reading of subfolders against real temporary folders. A successful read gives the
 * names in display order; a failed one gives an errno value and no names, and describe() turns
 * that value into Japanese text for the user.
 */
#include "platform/FolderListing.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <gtest/gtest.h>

namespace {

TEST(FolderListing, ListsVisibleFoldersAndLinksToFoldersInReadingOrder)
{
    TempFolder folder({"notes.txt"});
    QDir dir(folder.path());
    // Chosen to tell orders apart: plain character order would put a10 before a2. The leading dot
    // makes .cache hidden, so it must be missing from the result.
    for (const char *name : {"b", "a10", "a2", "A1", ".cache", "写真"})
        ASSERT_TRUE(dir.mkdir(QString::fromUtf8(name)));
    ASSERT_TRUE(QFile::link(folder.file("b"), folder.file("link-to-b")));
    ASSERT_TRUE(QFile::link(folder.file("notes.txt"), folder.file("link-to-notes")));
    // The target is never created, so this link leads to no folder and is left out, like the link
    // to a text file.
    ASSERT_TRUE(QFile::link(folder.file("gone"), folder.file("dangling")));

    const FolderListing listing = FolderListing::read(folder.path());
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.folders, (QStringList{"A1", "a2", "a10", "b", "link-to-b", "写真"}));
}

// The name is looked up inside the temporary folder, where "file" exists as a plain file and
// "missing" does not exist.
struct FailureCase {
    const char *what;
    int error;
};

class FolderListingFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FolderListingFailure, SaysWhyAndListsNothing)
{
    TempFolder folder({"file"});
    const QString path = folder.file(QString::fromLatin1(GetParam().what));
    const FolderListing listing = FolderListing::read(path);
    EXPECT_FALSE(listing.ok);
    EXPECT_EQ(listing.error, GetParam().error);
    EXPECT_TRUE(listing.folders.isEmpty());
    EXPECT_FALSE(FolderListing::describe(listing.error).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Paths, FolderListingFailure,
                         ::testing::Values(FailureCase{"missing", ENOENT},
                                           FailureCase{"file", ENOTDIR}));

TEST(FolderListing, DescribesFailuresInJapanese)
{
    EXPECT_EQ(FolderListing::describe(ENOENT), "指定されたパスが見つかりません。");
    EXPECT_EQ(FolderListing::describe(ENOTCONN), "ネットワーク上の場所に接続できません。");
    // An unexpected failure still says something, with its number for the administrator.
    EXPECT_EQ(FolderListing::describe(EXDEV),
              QStringLiteral("フォルダーを読み取れません（エラー番号 %1）。").arg(EXDEV));
}

} // namespace
