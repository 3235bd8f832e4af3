#pragma once

#include <QListWidget>
#include <QString>

/// The directory list `Dir1`: the folders from the drive's root down to the current folder,
/// each one step further indented and shown open, then the current folder's subfolders. A
/// click only highlights an entry; opening it (double-click or Enter) makes it the current
/// folder. The list never goes above its drive's root.
class DirectoryList : public QListWidget {
    Q_OBJECT

public:
    static constexpr int kPathRole = Qt::UserRole;
    static constexpr int kDepthRole = Qt::UserRole + 1;

    explicit DirectoryList(QWidget *parent = nullptr);

    /// The current folder as a full path; a drive's root ends with "/".
    QString path() const;
    QString root() const { return m_root; }

    /// Moves to the folder `path` on the drive whose root is `root`. On a failure returns
    /// false with errno in `error` and keeps showing what it showed.
    bool setPath(const QString &root, const QString &path, int *error = nullptr);

signals:
    /// An entry the user opened could not be read; the list stayed where it was.
    void openFailed(const QString &path, int error);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void open(QListWidgetItem *item);

    QString m_root;
    QString m_path;
};
