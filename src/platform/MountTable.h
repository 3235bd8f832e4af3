#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

/// One mounted file system as the kernel's mount table names it.
struct Mount {
    QString mountPoint; // absolute, without a trailing "/" except for the root
    QString fsType;     // "ext4", "nfs4", "fuse.sshfs" ...
    QString source;     // "/dev/sdb1", "server:/export", "//nas/share" ...
    QString label;      // the file system's label, when it has one

    /// The mount point, then what tells it apart: its label, else its type (with the share of
    /// a network mount).
    QString displayText() const;
    bool isNetwork() const;
    bool operator==(const Mount &) const = default;
};

/// The drives of this machine: the mounted file systems a user would save to, read from the
/// kernel's `/proc/self/mountinfo` without running a program.
class MountTable {
public:
    using LabelLookup = std::function<QString(const QString &source)>;

    /// Every mount of a mountinfo text, in the table's order. Lines that are not mount
    /// entries are skipped.
    static QList<Mount> parse(const QByteArray &mountinfo, const LabelLookup &labelOf = {});

    /// The mounts a user would save to, sorted by mount point: the root always, no kernel,
    /// device or runtime file systems (/proc, /sys, /dev, /run except /run/media), no snap,
    /// container or overlay internals, one entry per mount point (the mount on top). The mount
    /// that holds `currentFolder` stays in the list whatever it is, so that the chooser can
    /// start on it.
    static QList<Mount> userDrives(const QList<Mount> &mounts, const QString &currentFolder);

    /// The index in `drives` of the drive that holds `path` (the longest mount point that is
    /// the path or one of its parents); -1 when none does.
    static int driveOf(const QList<Mount> &drives, const QString &path);

    /// The machine's drives for a process whose current folder is `currentFolder`. An
    /// unreadable mount table gives the root alone.
    static QList<Mount> readDrives(const QString &currentFolder);
};
