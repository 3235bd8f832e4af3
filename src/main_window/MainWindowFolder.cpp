#include "main_window/Tavrelo_main.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

void Tavrelo_main::wireFolderChooser()
{
    connect(Command10, &QPushButton::clicked, this, &Tavrelo_main::Command10_Click);
}

void Tavrelo_main::Command10_Click()
{
    // One chooser at most: a second click brings the open one back.
    if (m_frmFolder) {
        m_frmFolder->setWindowState(m_frmFolder->windowState() & ~Qt::WindowMinimized);
        m_frmFolder->show();
        m_frmFolder->raise();
        m_frmFolder->activateWindow();
        return;
    }
    const QString current = QDir::currentPath();
    m_frmFolder =
        new frmFolder(m_platform.messages, m_loadedWindows, m_platform.codec,
                      m_driveSource(current), current, m_folderLister, m_folderListingLimit);
    // The box's change rule stores the chosen folder in the settings, as when a user types it.
    connect(m_frmFolder, &frmFolder::chosen, Text5, &QLineEdit::setText);
    // The chooser has no owner, so nothing else would end it with this window, whose save
    // folder box it fills.
    connect(this, &QObject::destroyed, m_frmFolder, [chooser = m_frmFolder] { delete chooser; });
    m_frmFolder->show();
}
