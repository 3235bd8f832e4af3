#pragma once

#include <QString>
#include <QStringList>

/// The subfolders of one folder, or why they could not be read.
struct FolderListing {
    /// In place of an errno: the folder did not answer within the time given to it.
    static constexpr int kNoAnswer = -1;

    bool ok = false;
    int error = 0;       // errno of the failure, or kNoAnswer
    QStringList folders; // names, in the order a user reads them

    /// Reads the folder's entries once. A folder is known by the entry's type as the folder
    /// reports it; only links and file systems that do not report types cost a status call,
    /// so a folder of thousands of entries on a network mount is read in one pass. Hidden
    /// folders (a leading ".") are left out.
    static FolderListing read(const QString &path);

    /// The failure as a user reads it, in Japanese.
    static QString describe(int error);
};

/// Lists one folder. A listing may block for as long as the folder's file system does: a
/// hard-mounted network share whose server is gone never answers. It is therefore called on a
/// thread of its own (BackgroundListing), from any thread, and outlives the window that asked.
class FolderLister {
public:
    virtual ~FolderLister() = default;
    virtual FolderListing list(const QString &path) const = 0;
};

/// The file system's folders, as FolderListing::read gives them.
class FileSystemFolderLister final : public FolderLister {
public:
    FolderListing list(const QString &path) const override { return FolderListing::read(path); }
};
