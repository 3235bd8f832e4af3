/*
 * Turns the kernel's mount table into the sorted list of drives offered for saving. readDrives
 * collects the table's bytes and a map of device labels, parse makes one Mount of each usable
 * line, and userDrives drops covered and system mounts. driveOf, which finds the mount holding a
 * path, also serves userDrives to spare the mount of the current folder from the filter. Nothing
 * is kept between calls, so a new readDrives sees the mounts of that moment.
 */
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Kernel, device and runtime file systems, and the read-only images that snaps and live
// systems mount: nothing a user saves a picture to.
const QSet<QString> kSystemTypes = {
    QStringLiteral("proc"),          QStringLiteral("sysfs"),
    QStringLiteral("devtmpfs"),      QStringLiteral("devpts"),
    QStringLiteral("tmpfs"),         QStringLiteral("ramfs"),
    QStringLiteral("cgroup"),        QStringLiteral("cgroup2"),
    QStringLiteral("securityfs"),    QStringLiteral("pstore"),
    QStringLiteral("bpf"),           QStringLiteral("debugfs"),
    QStringLiteral("tracefs"),       QStringLiteral("configfs"),
    QStringLiteral("fusectl"),       QStringLiteral("mqueue"),
    QStringLiteral("hugetlbfs"),     QStringLiteral("binfmt_misc"),
    QStringLiteral("efivarfs"),      QStringLiteral("rpc_pipefs"),
    QStringLiteral("nsfs"),          QStringLiteral("nfsd"),
    QStringLiteral("selinuxfs"),     QStringLiteral("overlay"),
    QStringLiteral("squashfs"),      QStringLiteral("fuse.lxcfs"),
    QStringLiteral("fuse.portal"),   QStringLiteral("fuse.gvfsd-fuse"),
    QStringLiteral("fuse.snapfuse"), QStringLiteral("devfs"),
};

// Matched by exact name in isNetwork(). A type belongs here when its source names a share, since
// displayText() then prints the source beside the type.
const QSet<QString> kNetworkTypes = {
    QStringLiteral("nfs"),        QStringLiteral("nfs4"),           QStringLiteral("cifs"),
    QStringLiteral("smb3"),       QStringLiteral("smbfs"),          QStringLiteral("fuse.sshfs"),
    QStringLiteral("ceph"),       QStringLiteral("fuse.glusterfs"), QStringLiteral("davfs"),
    QStringLiteral("fuse.davfs"), QStringLiteral("fuse.rclone"),
};

// Folders that hold the system's own mounts: kernel interfaces, runtime state, boot files,
// snaps and container layers, and the files a container runtime binds into /etc.
const QStringList kSystemFolders = {
    QStringLiteral("/proc"),
    QStringLiteral("/sys"),
    QStringLiteral("/dev"),
    QStringLiteral("/run"),
    QStringLiteral("/boot"),
    QStringLiteral("/etc"),
    QStringLiteral("/snap"),
    QStringLiteral("/var/snap"),
    QStringLiteral("/var/lib/snapd"),
    QStringLiteral("/var/lib/docker"),
    QStringLiteral("/var/lib/containers"),
    QStringLiteral("/var/lib/lxcfs"),
};

// Removable media that udisks mounts on some distributions.
const QString kRunMedia = QStringLiteral("/run/media");

bool isUnder(const QString &path, const QString &folder)
{
    // Appending a slash to the root would give "//", which no cleaned path below it starts with.
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The added slash ends the comparison at a whole name: "/mnt/usb2" is not under "/mnt/usb".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The table writes space, tab, newline and backslash in a field as \ooo.
QByteArray unescapeOctal(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char d : digits)
                ok = ok && d >= '0' && d <= '7';
            if (ok) {
                // For "My\040Disk", octal 040 is 32, a space; skipping three here and one in the
                // loop passes the whole escape.
                out.append(char(digits.toInt(nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QString normalised(const QString &path)
{
    // Dropping a trailing slash lets mount points be compared as plain text; an empty path counts
    // as the root.
    QString p = QDir::cleanPath(path);
    return p.isEmpty() ? QStringLiteral("/") : p;
}

// udev names the links of /dev/disk/by-label with \xHH for blanks and other bytes.
QString decodeUdevName(const QByteArray &name)
{
    // Bytes are gathered first and decoded together, because one UTF-8 character may be spread
    // over several escapes, as in "\xc3\xa9" for é.
    QByteArray out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            bool ok = false;
            const int value = name.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(name[i]);
    }
    return QString::fromUtf8(out);
}

} // namespace

bool Mount::isNetwork() const
{
    return kNetworkTypes.contains(fsType);
}

QString Mount::displayText() const
{
    if (label.isEmpty() && fsType.isEmpty())
        return mountPoint;
    // Both places are filled in one pass, so a "%2" inside a mount point's name stays as it is.
    if (!label.isEmpty())
        return QStringLiteral("%1  [%2]").arg(mountPoint, label);
    if (isNetwork())
        return QStringLiteral("%1  [%2 %3]").arg(mountPoint, fsType, source);
    return QStringLiteral("%1  [%2]").arg(mountPoint, fsType);
}

QList<Mount> MountTable::parse(const QByteArray &mountinfo, const LabelLookup &labelOf)
{
    QList<Mount> mounts;
    for (const QByteArray &line : mountinfo.split('\n')) {
        // id parent major:minor root mount-point options [optional fields...] - type source
        const QList<QByteArray> fields = line.simplified().split(' ');
        // The number of optional fields varies, so the type and source are found from the dash. In
        // "40 25 8:17 / /mnt/usb rw shared:5 - ext4 /dev/sdb1 rw" the dash is field 7, the type 8
        // and the source 9, counted from 0; the search starts behind the six fixed fields.
        const qsizetype separator = fields.indexOf(QByteArray("-"), 6);
        if (fields.size() < 7 || separator < 0 || separator + 1 >= fields.size())
            continue;
        // Unescaped only after the split, or a space in the name would cut the field in two.
        const QString mountPoint = QFile::decodeName(unescapeOctal(fields[4]));
        if (!mountPoint.startsWith(QLatin1Char('/')))
            continue;
        Mount mount;
        mount.mountPoint = normalised(mountPoint);
        mount.fsType = QString::fromLatin1(unescapeOctal(fields[separator + 1]));
        if (separator + 2 < fields.size())
            mount.source = QFile::decodeName(unescapeOctal(fields[separator + 2]));
        if (labelOf && mount.source.startsWith(QLatin1String("/dev/")))
            mount.label = labelOf(mount.source);
        mounts.append(mount);
    }
    return mounts;
}

QList<Mount> MountTable::userDrives(const QList<Mount> &mounts, const QString &currentFolder)
{
    // A mount point mounted over again shows what was mounted last.
    QList<Mount> top;
    for (const Mount &mount : mounts) {
        top.removeIf([&](const Mount &m) { return m.mountPoint == mount.mountPoint; });
        top.append(mount);
    }
    // Looked up before filtering, since the mount that holds the folder may itself be a system
    // one; -1 matches no index below.
    const int current = driveOf(top, normalised(currentFolder));
    QList<Mount> drives;
    for (int i = 0; i < top.size(); ++i) {
        const Mount &mount = top[i];
        const bool root = mount.mountPoint == QLatin1String("/");
        const bool systemType = kSystemTypes.contains(mount.fsType);
        // /run/media/user/USB lies under /run but is let through, while /run/media itself stays a
        // system folder.
        const bool systemFolder =
            std::any_of(kSystemFolders.begin(), kSystemFolders.end(),
                        [&](const QString &f) { return isUnder(mount.mountPoint, f); }) &&
            !(isUnder(mount.mountPoint, kRunMedia) && mount.mountPoint != kRunMedia);
        if (root || i == current || (!systemType && !systemFolder))
            drives.append(mount);
    }
    // Covers an empty or unreadable table and one without a root entry.
    if (std::none_of(drives.begin(), drives.end(),
                     [](const Mount &m) { return m.mountPoint == QLatin1String("/"); }))
        drives.append(Mount{QStringLiteral("/"), QString(), QString(), QString()});
    // Sorting moves the entries, so `current` does not index this list; a caller wanting the
    // current drive calls driveOf() on the result.
    std::sort(drives.begin(), drives.end(),
              [](const Mount &a, const Mount &b) { return a.mountPoint < b.mountPoint; });
    return drives;
}

int MountTable::driveOf(const QList<Mount> &drives, const QString &path)
{
    int best = -1;
    for (int i = 0; i < drives.size(); ++i) {
        // With "/" and "/home" mounted, "/home/pics" matches both and the longer "/home" wins. The
        // comparison is textual, so `path` must be absolute and cleaned, as normalised() leaves
        // it.
        if (isUnder(path, drives[i].mountPoint) &&
            (best < 0 || drives[i].mountPoint.size() > drives[best].mountPoint.size()))
            best = i;
    }
    return best;
}

QList<Mount> MountTable::readDrives(const QString &currentFolder)
{
    // A file of the kernel's: it never blocks, and it is read whole (it has no size to ask).
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    QByteArray table;
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        table = file.readAll();

    QHash<QString, QString> labels;
    const QDir byLabel(QStringLiteral("/dev/disk/by-label"));
    for (const QString &name :
         byLabel.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        // Keyed by the device the link leads to; a dangling link has an empty canonical path and
        // is skipped.
        const QString device = QFileInfo(byLabel.filePath(name)).canonicalFilePath();
        if (!device.isEmpty())
            labels.insert(device, decodeUdevName(QFile::encodeName(name)));
    }
    const auto labelOf = [&labels](const QString &source) {
        // The source may itself be a link, so it is resolved as the keys were; one that cannot be
        // resolved is looked up as written.
        const QString device = QFileInfo(source).canonicalFilePath();
        return labels.value(device.isEmpty() ? source : device);
    };
    return userDrives(parse(table, labelOf), currentFolder);
}
