/*
 * Creates files in a temporary folder, replacing earlier content; subfolders must already exist,
 * and write() returns the path either way.
 */
#include "support/TempFolder.h"

#include <QFile>

TempFolder::TempFolder(const QStringList &files)
{
    for (const QString &name : files)
        write(name, {});
}

QString TempFolder::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}
