/*
 * Checks writeNewFile() on real files: it creates a file that must not exist yet, writes the bytes
 * and syncs both file and folder. An existing name and a failure are separate results, so a caller
 * can try another name in the first case and report the reason in the second.
 */
#include "platform/NewFile.h"
#include "support/FileSizeLimit.h"
#include "support/SyncRecorder.h"
#include "support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// An unreadable file gives the same empty array as an empty one, so callers compare with non-empty
// contents.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(NewFile, WritesTheBytesThenSyncsTheFileAndItsFolder)
{
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("101530_00.jpg"));
    const QByteArray bytes(70000, '\x5a');
    const SyncRecorder syncs;
    // A marker text, to show that success leaves the caller's reason untouched.
    QString reason = QStringLiteral("unchanged");
    EXPECT_EQ(writeNewFile(path, bytes.constData(), size_t(bytes.size()), &reason),
              NewFileResult::Written);
    EXPECT_EQ(contents(path), bytes);
    EXPECT_EQ(reason, "unchanged");
    // The temporary folder may be reached through a symbolic link, so resolved paths are compared.
    const QString canonicalFolder = QDir(folder.path()).canonicalPath();
    EXPECT_EQ(syncs.dataSyncs(), QStringList{QFileInfo(path).canonicalFilePath()});
    // The folder is synced as well because the new name is stored in it; syncing only the file
    // could lose the name in a crash.
    EXPECT_EQ(syncs.fullSyncs(), QStringList{canonicalFolder});
}

TEST(NewFile, NeverReplacesAFileOfThatName)
{
    TempFolder folder;
    const QString path = folder.write(QStringLiteral("101530_00.jpg"), "the earlier still");
    QString reason;
    EXPECT_EQ(writeNewFile(path, "new", 3, &reason), NewFileResult::Exists);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(contents(path), "the earlier still");
}

TEST(NewFile, AFailureLeavesNoFileAndSaysWhy)
{
    TempFolder folder;
    folder.write(QStringLiteral("a-file"), "x");
    const QByteArray bytes(64 * 1024, '\x11');
    struct Case {
        const char *name;
        QString path;
        rlim_t sizeLimit; // 0: none
    };
    const Case cases[] = {
        {"folder gone", folder.file(QStringLiteral("gone/101530_00.jpg")), 0},
        {"folder is a file", folder.file(QStringLiteral("a-file/101530_00.jpg")), 0},
        // The disk fills up halfway: part of the file is on disk when write() fails.
        {"disk full halfway", folder.file(QStringLiteral("101530_01.jpg")), 4096},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        NewFileResult result;
        // The limit object exists only for cases that need one, and its block ends before the
        // checks. The 65536 bytes exceed the limit of 4096, so the write fails partway.
        if (c.sizeLimit) {
            const FileSizeLimit diskFull(c.sizeLimit);
            result = writeNewFile(c.path, bytes.constData(), size_t(bytes.size()), &reason);
        } else {
            result = writeNewFile(c.path, bytes.constData(), size_t(bytes.size()), &reason);
        }
        EXPECT_EQ(result, NewFileResult::Failed);
        EXPECT_FALSE(reason.isEmpty());
        // For the full disk this means that the partial file was removed again; in the other two
        // cases none could be created.
        EXPECT_FALSE(QFileInfo::exists(c.path));
    }
}

} // namespace
