#pragma once

#include "platform/UniqueFd.h"

#include <QString>

#include <memory>

/// The file-system object a start-up or capture creates for its folder and file tests, and
/// releases afterwards.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual bool folderExists(const QString &path) = 0;
    virtual bool fileExists(const QString &path) = 0;
    /// Whether anything at all has this name already, a folder, a FIFO, a socket or a link (also
    /// one to nowhere) too, so that a file created exclusively under it would fail. Where a file
    /// system cannot tell more cheaply, fileExists answers: a folder under the name then fails the
    /// create instead.
    virtual bool nameTaken(const QString &path) { return fileExists(path); }
    /// Creates the folder (its parent must exist).
    virtual Result<> CreateFolder(const QString &path) = 0;
};

class FileSystemFactory {
public:
    virtual ~FileSystemFactory() = default;
    virtual std::unique_ptr<FileSystem> create() = 0;
};

class LocalFileSystem final : public FileSystem {
public:
    LocalFileSystem() = default;

    bool folderExists(const QString &path) override;
    bool fileExists(const QString &path) override;
    bool nameTaken(const QString &path) override;
    Result<> CreateFolder(const QString &path) override;

private:
    /// `ask` of the name in its folder (the folder's descriptor and the name), or of the whole
    /// path (-1 and the path) where the folder cannot be kept open.
    template <typename Ask> bool askByName(const QString &path, Ask ask);

    // The folder of the last file asked about, kept open: a still's name search asks about
    // dozens of names in one folder, and each is then looked up in it by name alone instead of
    // walking the whole path again.
    QString m_folder;
    UniqueFd m_folderFd;
};

class LocalFileSystemFactory final : public FileSystemFactory {
public:
    std::unique_ptr<FileSystem> create() override { return std::make_unique<LocalFileSystem>(); }
};
