#pragma once

#include "platform/Result.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct stat;

/// What tells one state of a file from another without reading it: which file the name leads
/// to, its size, and the times of its last change of content and of any change at all (the
/// latter no program can set back).
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;
    bool operator==(const FileStamp &) const = default;
};

/// The stamp of what `status` describes.
FileStamp fileStampOf(const struct stat &status);

/// The stamp of the regular file `path` leads to through the links followPermittedLinks allows;
/// none for anything else or on failure.
std::optional<FileStamp> regularFileStamp(const QString &path);

/// Where `path` leads through the links the station may follow. In a folder that others than
/// its owner can write (a shared program folder, /tmp), a link is followed only when the user
/// running the station made it or the folder's owner did (the administrator's choice): another
/// member's link could make the station read or rewrite a file of the user's own. The rule is
/// the kernel's for links in sticky folders, taken to every folder others can write; it is
/// applied to the link at the name and to each link its target leads to.
struct LinkedPath {
    QString path;    // what is no link (or nothing at all), once every link is followed
    QString refused; // why a link on the way was not followed; then `path` is that link's
};
LinkedPath followPermittedLinks(const QString &path);

/// A file the station reads from outside (the profile, the hand-off file, capture.ini). It is
/// opened so that nothing can block: a FIFO without a writer or a device never stalls the
/// start-up, only a regular file is read at all, and only as far as the caller asks. A link
/// is followed only as followPermittedLinks allows.
class RegularFile {
public:
    enum class Opened { Ok, Missing, NotRegular, Failed };

    explicit RegularFile(const QString &path);
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    Opened open();
    /// Appends at most `maxBytes` further bytes to `into`. False on a read error.
    bool readMore(QByteArray &into, qint64 maxBytes);
    bool atEnd() const { return m_atEnd; }
    /// The size the file had when it was opened.
    qint64 size() const { return m_size; }
    /// The file's stamp when it was opened, before anything was read.
    FileStamp stamp() const { return m_stamp; }
    /// The reason of the last failure, in the system's words.
    QString errorString() const { return m_error; }

private:
    QString m_path;
    UniqueFd m_fd;
    qint64 m_size = 0;
    FileStamp m_stamp;
    bool m_atEnd = false;
    QString m_error;
};

/// The whole of a regular file, as readWholeFile() read it.
struct WholeFile {
    QByteArray bytes;
    FileStamp stamp; // the file's before it was read
};

/// Why readWholeFile() read nothing; the reason is the system's words for Failed.
enum class ReadFailure { Missing, NotRegular, TooLarge, Failed };

/// The whole of a regular file of at most `maxBytes` bytes.
Result<WholeFile, ReadFailure> readWholeFile(const QString &path, qint64 maxBytes);
