#include "platform/FileSystem.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room for a still's or a movie's name ("hhmmss_NN.jpg") many times over.
constexpr qsizetype kShortName = 64;

/// A short ASCII name as the file system spells it, without the heap: a still's name search
/// asks about dozens of names. False for a name that needs the full encoding.
bool asciiName(QStringView name, char (&out)[kShortName])
{
    if (name.size() >= kShortName)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c == 0 || c >= 0x80)
            return false;
        out[i] = static_cast<char>(c);
    }
    out[name.size()] = '\0';
    return true;
}

} // namespace

bool LocalFileSystem::folderExists(const QString &path)
{
    // One stat, as QFileInfo would make it (links followed), without its path object: every
    // still asks this of its save folder.
    struct stat status {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0 &&
           S_ISDIR(status.st_mode);
}

template <typename Ask> bool LocalFileSystem::askByName(const QString &path, Ask ask)
{
    if (path.isEmpty())
        return false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && slash + 1 < path.size()) {
        const QStringView folder = QStringView(path).left(slash + 1);
        if (m_folder.isNull() || folder != m_folder) {
            m_folder = folder.toString();
            // A folder that can be searched but not listed still answers by name.
#ifdef O_PATH
            const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
            const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
            m_folderFd.reset(::open(QFile::encodeName(m_folder).constData(), flags));
        }
        if (m_folderFd.isOpen()) {
            const QStringView name = QStringView(path).sliced(slash + 1);
            char ascii[kShortName];
            const bool plain = asciiName(name, ascii);
            const QByteArray encoded = plain ? QByteArray() : QFile::encodeName(name.toString());
            return ask(m_folderFd.get(), plain ? ascii : encoded.constData());
        }
    }
    return ask(-1, QFile::encodeName(path).constData());
}

bool LocalFileSystem::fileExists(const QString &path)
{
    // One stat: a movie's name search asks this of every name it passes.
    return askByName(path, [](int folder, const char *name) {
        struct stat status {};
        return (folder >= 0 ? ::fstatat(folder, name, &status, 0) : ::stat(name, &status)) == 0 &&
               !S_ISDIR(status.st_mode);
    });
}

bool LocalFileSystem::nameTaken(const QString &path)
{
    // A still's name search asks this of dozens of names a still. Asked only whether the name
    // is there, the kernel looks it up without filling in and copying out its attributes, about
    // a quarter less per name than a stat. With the effective ids, as a stat or a create checks
    // them. The name itself is asked about, not what a link there points to: a link to nowhere
    // takes a name as a file does, since a capture is never saved through it nor over it. A name
    // that is there but cannot be looked up (no search right) reads as free: the create then
    // fails and says why.
    return askByName(path, [](int folder, const char *name) {
        return ::faccessat(folder >= 0 ? folder : AT_FDCWD, name, F_OK,
                           AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
    });
}

Result<> LocalFileSystem::CreateFolder(const QString &path)
{
    if (path.isEmpty())
        return Failure<>{FailureKind::Failed, 0, QStringLiteral("フォルダー名がありません。")};
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0777) == 0)
        return {};
    return Failure<>::ofErrno(errno);
}
