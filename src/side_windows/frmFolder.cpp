#include "side_windows/frmFolder.h"

#include "platform/Defaults.h"
#include "platform/FolderListing.h"
#include "platform/LoadedWindows.h"
#include "platform/MessageBoxes.h"
#include "platform/TextCodec.h"
#include "side_windows/DirectoryList.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QPushButton>

#include <optional>

frmFolder::frmFolder(MessageBoxes &messages, LoadedWindows &loadedWindows, const TextCodec &codec,
                     const QList<Mount> &drives, const QString &currentFolder,
                     std::shared_ptr<const FolderLister> lister, std::chrono::milliseconds limit)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      m_messages(messages), m_loadedWindows(loadedWindows), m_codec(codec), m_drives(drives)
{
    setObjectName(QStringLiteral("frmFolder"));
    setWindowTitle(QStringLiteral("Folder"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kDesignClientSize);
    move(kDesignPosition);

    Drive1 = new QComboBox(this);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    Drive1->setGeometry(0, 8, 281, 20);
    for (const Mount &drive : m_drives)
        Drive1->addItem(drive.displayText(), drive.mountPoint);

    Dir1 = new DirectoryList(std::move(lister), limit, this);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Dir1->setGeometry(0, 32, 281, 132);

    Command1 = new QPushButton(QStringLiteral("OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(296, 56, 57, 33);
    Command1->setAutoDefault(false);

    // OK takes the folder the list shows: there is none until the first listing answers.
    Command1->setEnabled(false);
    connect(Dir1, &DirectoryList::moved, this, [this] {
        m_start = Start::Done;
        Command1->setEnabled(true);
    });
    connect(Dir1, &DirectoryList::moveFailed, this, &frmFolder::listFailed);
    // The start: the drive and the folder the process is in, not the save folder.
    const int start = MountTable::driveOf(m_drives, currentFolder);
    if (start >= 0) {
        Drive1->setCurrentIndex(start);
        m_startRoot = m_drives[start].mountPoint;
        m_start = Start::Folder;
        Dir1->moveTo(m_startRoot, currentFolder);
    }

    connect(Drive1, &QComboBox::currentIndexChanged, this, &frmFolder::Drive1_Change);
    connect(Command1, &QPushButton::clicked, this, &frmFolder::Command1_Click);
    m_loadedWindows.loaded(this);
}

// Touches neither the main window nor the loaded-window list: it may run while the main window
// is being destroyed. The list forgets a deleted window by itself.
frmFolder::~frmFolder() = default;

void frmFolder::Drive1_Change()
{
    const int index = Drive1->currentIndex();
    if (index < 0 || index >= m_drives.size())
        return;
    m_start = Start::Done;
    // A drive without its medium or a share out of reach (or one that does not answer in
    // time): the directory list stays on the folder it showed, and the drive list on the drive
    // just chosen.
    const QString root = m_drives[index].mountPoint;
    Dir1->moveTo(root, root);
}

void frmFolder::listFailed(const QString &path, int error)
{
    switch (m_start) {
    case Start::Folder:
        // A current folder that cannot be read leaves the list on its drive's root.
        m_start = Start::Root;
        Dir1->moveTo(m_startRoot, m_startRoot);
        return;
    case Start::Root:
        m_start = Start::Done;
        return;
    case Start::Done:
        showFailure(path, error);
        return;
    }
}

void frmFolder::Command1_Click()
{
    const QString folder = Dir1->path();
    // The profile keeps the save folder for the next start; a name it would cut, or whose
    // characters would come back as others (CP932 keeps "〜" as "～"), would point the next
    // start at another folder.
    const std::optional<QByteArray> stored = m_codec.encodeExactly(folder);
    if (!stored) {
        m_messages.show(folder +
                            QStringLiteral("\nこのフォルダー名には設定ファイルに保存できない文字が"
                                           "含まれています。別のフォルダーを選んでください。"),
                        MessageButtons::Ok, MessageIcon::Critical);
        return;
    }
    if (stored->size() > Defaults::kProfileValueBytes) {
        m_messages.show(folder + QStringLiteral("\nこのフォルダー名は長すぎて設定ファイルに保存"
                                                "できません。別のフォルダーを選んでください。"),
                        MessageButtons::Ok, MessageIcon::Critical);
        return;
    }
    emit chosen(folder);
    close();
}

void frmFolder::showFailure(const QString &path, int error)
{
    m_messages.show(FolderListing::describe(error) + QStringLiteral("\n（") + path +
                        QStringLiteral("）"),
                    MessageButtons::Ok, MessageIcon::Critical);
}

void frmFolder::closeEvent(QCloseEvent *event)
{
    // Closing by the close box takes nothing over; the window goes (WA_DeleteOnClose).
    m_loadedWindows.unloaded(this);
    event->accept();
}
