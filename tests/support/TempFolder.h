#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// A fresh folder for one test, removed afterwards; optionally with empty files in it.
class TempFolder {
public:
    explicit TempFolder(const QStringList &files = {});
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    /// Writes `bytes` to `name` inside the folder and returns its path.
    QString write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};
