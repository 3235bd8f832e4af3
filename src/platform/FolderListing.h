#pragma once

#include <QString>
#include <QStringList>

/// The subfolders of one folder, or why they could not be read.
struct FolderListing {
    bool ok = false;
    int error = 0;       // errno of the failure
    QStringList folders; // names, in the order a user reads them

    /// Reads the folder's entries once. A folder is known by the entry's type as the folder
    /// reports it; only links and file systems that do not report types cost a status call,
    /// so a folder of thousands of entries on a network mount is read in one pass. Hidden
    /// folders (a leading ".") are left out.
    static FolderListing read(const QString &path);

    /// The failure as a user reads it, in Japanese.
    static QString describe(int error);
};
