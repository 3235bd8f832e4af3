/*
 * Reads the names of a folder's subfolders, sorted for a reader, and turns an error number into a
 * Japanese message. The read goes entry by entry through one open directory, keeps what isFolder
 * accepts, and sorts with readingOrder only once the end is reached. A failure to open or to read
 * on is returned as an errno value in the listing, which describe can put into words.
 */
#include "platform/FolderListing.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

bool isFolder(DIR *dir, const dirent *entry)
{
    // The entry's own type settles most cases without a stat for each name.
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    // Flags of 0 follow a link, so a link to a folder counts as one; a link to nowhere fails the
    // stat and is left out.
    struct stat st {};
    return ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// Case does not count, and runs of digits compare as numbers, so that "exam2" comes before
// "exam10" as a user expects; the collator's numeric mode is not there in every locale.
bool readingOrder(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros do not make a number larger.
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            // One digit always stays, so "000" compares as "0".
            while (da.size() > 1 && da.front() == QLatin1Char('0'))
                da = da.mid(1);
            while (db.size() > 1 && db.front() == QLatin1Char('0'))
                db = db.mid(1);
            // Without leading zeros the longer run is the larger number: "2" against "10" is
            // settled by 1 < 2 digits. Nothing is converted, so a run of any length cannot
            // overflow.
            if (da.size() != db.size())
                return da.size() < db.size();
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded();
        const QChar cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // At least one name is used up here, so the one with nothing left comes first: "exam" before
    // "exam2".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    // Names that differ only in case or zeros keep one fixed order.
    return a < b;
}

} // namespace

FolderListing FolderListing::read(const QString &path)
{
    FolderListing listing;
    const QByteArray native = QFile::encodeName(path);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(native.constData()));
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared each time round because a failed stat in isFolder may have left a value
        // there.
        errno = 0;
        const dirent *entry = ::readdir(dir.get());
        if (!entry) {
            // A network folder can fail half-way through; a partial list is not the folder.
            if (errno != 0) {
                listing.error = errno;
                listing.folders.clear();
                return listing;
            }
            break;
        }
        // Skips "." and ".." along with hidden folders.
        if (entry->d_name[0] == '.')
            continue;
        if (isFolder(dir.get(), entry))
            listing.folders.append(QFile::decodeName(entry->d_name));
    }
    std::sort(listing.folders.begin(), listing.folders.end(), readingOrder);
    listing.ok = true;
    return listing;
}

QString FolderListing::describe(int error)
{
    switch (error) {
    case kNoAnswer:
        return QStringLiteral("ドライブが応答しません。ネットワーク上の場所に接続できないか、"
                              "デバイスの準備ができていません。");
    case EACCES:
    case EPERM:
        return QStringLiteral("アクセスが拒否されました。");
    case ENOENT:
        return QStringLiteral("指定されたパスが見つかりません。");
    case ENOTDIR:
        return QStringLiteral("フォルダーではありません。");
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return QStringLiteral("デバイスの準備ができていません。");
    case ENOTCONN:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case ETIMEDOUT:
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ESTALE:
        return QStringLiteral("ネットワーク上の場所に接続できません。");
    case ELOOP:
        return QStringLiteral("シンボリックリンクの階層が深すぎます。");
    case ENAMETOOLONG:
        return QStringLiteral("パスが長すぎます。");
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return QStringLiteral("システムの資源が不足しています。");
    default:
        return QStringLiteral("フォルダーを読み取れません（エラー番号 %1）。").arg(error);
    }
}
