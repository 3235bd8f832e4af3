// A station killed while it copied a movie into the save folder (its capture file, removed only
// once the movie has its name, is still there): the next start gives a copy that was whole its
// name (the next free one of its second) and says so in the status line, and removes a partial
// one, so that nothing hidden is left in the folder for good.

#include "support/Controls.h"
#include "support/MainWindowFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace {

using MovieRecovery = MainWindowFixture;

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST_F(MovieRecovery, StartNamesAWholeCopyAndRemovesAPartialOne)
{
    const QByteArray movie(4096, 'm');
    ASSERT_TRUE(QDir().mkpath(QFileInfo(paths.captureFile).path()));
    put(paths.captureFile, movie);
    put(saveFolder() + "/101530.avi", "a clip of another day");
    put(saveFolder() + "/.tavrelo-saved-101530.avi-Ab3dEf7h", movie);
    put(saveFolder() + "/.tavrelo-saving-101531.avi-Qr5tUv9x", "part of a movie");

    Tavrelo_main &w = start();

    const QStringList left = QDir(saveFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    EXPECT_EQ(left, (QStringList{"101530.avi", "101530_01.avi"}));
    EXPECT_EQ(contents(saveFolder() + "/101530.avi"), "a clip of another day");
    EXPECT_EQ(contents(saveFolder() + "/101530_01.avi"), movie);
    EXPECT_EQ(named<QLineEdit>(w, "Text4")->text(),
              saveFolder() + "/101530_01.avi" + "を保存しました。");
    EXPECT_TRUE(fake.messages.texts().isEmpty()) << fake.messages.texts().join('|').toStdString();
}

} // namespace
