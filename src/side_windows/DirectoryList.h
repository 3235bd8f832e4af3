#pragma once

#include <QListWidget>
#include <QString>

#include <chrono>
#include <memory>

class BackgroundListing;
class FolderLister;
struct FolderListing;

/// The directory list `Dir1`: the folders from the drive's root down to the current folder,
/// each one step further indented and shown open, then the current folder's subfolders. A
/// click only highlights an entry; opening it (double-click or Enter) makes it the current
/// folder. The list never goes above its drive's root. Folders are listed on a thread of their
/// own within a time limit: the window goes on while a share that does not answer is tried.
class DirectoryList : public QListWidget {
    Q_OBJECT

public:
    static constexpr int kPathRole = Qt::UserRole;
    static constexpr int kDepthRole = Qt::UserRole + 1;

    DirectoryList(std::shared_ptr<const FolderLister> lister, std::chrono::milliseconds limit,
                  QWidget *parent = nullptr);

    /// The current folder as a full path; a drive's root ends with "/". Empty until the list
    /// first shows a folder.
    QString path() const;

    /// Starts moving to the folder `path` on the drive whose root is `root`; moved() or
    /// moveFailed() tells how it went. Until then the list shows what it showed. A move under
    /// way is given up for a later one.
    void moveTo(const QString &root, const QString &path);
    /// Whether a move is under way.
    bool isMoving() const;

signals:
    /// The list shows the folder it was moved to.
    void moved();
    /// The folder could not be read (errno, or FolderListing::kNoAnswer when it did not answer
    /// in time); the list stays where it was.
    void moveFailed(const QString &path, int error);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open(QListWidgetItem *item);
    void listed(const QString &path, const FolderListing &listing);
    void showFolders(const QString &root, const QString &path, const QStringList &folders);

    BackgroundListing *m_listing;
    QString m_root;
    QString m_path;
    QString m_movingRoot; // the drive of the move under way
};
