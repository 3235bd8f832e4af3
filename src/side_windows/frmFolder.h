#pragma once

#include "platform/MountTable.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>

class DirectoryList;
class FolderLister;
class LoadedWindows;
class MessageBoxes;
class QComboBox;
class QPushButton;
class TextCodec;

/// The folder chooser "Folder": picks the save folder from a drive list and a directory list.
/// A window of its own, without an owner and with a taskbar entry; modeless, so the main
/// window's commands go on working while it is open. Loaded when created, unloaded when
/// closed. OK reports the directory list's current folder as `chosen`, once the profile can keep
/// its name, and closes the chooser.
class frmFolder : public QWidget {
    Q_OBJECT

public:
    /// The design placement: client area and top-left corner.
    static constexpr QSize kDesignClientSize{365, 172};
    static constexpr QPoint kDesignPosition{683, 35};

    /// How long a folder is given to answer before the chooser says that its drive is not
    /// ready: a listing of thousands of folders on a share takes a second or two.
    static constexpr std::chrono::milliseconds kListingLimit{5000};

    /// `drives` as MountTable gives them; the lists start on the drive of `currentFolder` and
    /// on that folder. The codec is the profile's, which must be able to keep the folder's
    /// name. Folders are listed by `lister`, each within `limit`.
    frmFolder(MessageBoxes &messages, LoadedWindows &loadedWindows, const TextCodec &codec,
              const QList<Mount> &drives, const QString &currentFolder,
              std::shared_ptr<const FolderLister> lister,
              std::chrono::milliseconds limit = kListingLimit);
    ~frmFolder() override;

signals:
    /// OK with a folder that the profile can keep; the chooser closes right after.
    void chosen(const QString &folder);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Controls, found by their object names.
    QComboBox *Drive1 = nullptr;
    DirectoryList *Dir1 = nullptr;
    QPushButton *Command1 = nullptr;

    void Drive1_Change();
    void Command1_Click();
    void listFailed(const QString &path, int error);
    void showFailure(const QString &path, int error);

    MessageBoxes &m_messages;
    LoadedWindows &m_loadedWindows;
    const TextCodec &m_codec;
    QList<Mount> m_drives;
    // The start's list: the process's folder, else its drive's root, else none, without a
    // message; the first move that the user makes ends it.
    enum class Start { Folder, Root, Done } m_start = Start::Done;
    QString m_startRoot;
};
