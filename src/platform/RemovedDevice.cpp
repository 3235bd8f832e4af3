/*
 * Searches this process's own /proc/self lists for what still refers to one device node and puts a
 * harmless object in its place. A node is known by its file system and inode numbers, taken from
 * its path beforehand, as the path may be gone by the time of the release. Descriptors and
 * mappings need separate passes, because a mapping outlives the closing of its descriptor.
 */
#include "platform/RemovedDevice.h"

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

std::optional<DeviceNode> DeviceNode::at(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return DeviceNode{quint64(st.st_dev), quint64(st.st_ino)};
}

namespace {

bool isNode(int fd, const DeviceNode &node)
{
    // A descriptor closed since the listing, such as the listing's own, makes fstat fail and so
    // counts as no match.
    struct stat st {};
    return ::fstat(fd, &st) == 0 && quint64(st.st_dev) == node.fileSystem &&
           quint64(st.st_ino) == node.inode;
}

int letGoOfDescriptors(const DeviceNode &node)
{
    // Open for reading and writing, so that it can stand in for a descriptor of either use.
    const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null.isOpen())
        return -1;
    // The numbers first, then the changes: the listing's own descriptor is among them.
    QList<int> fds;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        while (const dirent *entry = ::readdir(dir)) {
            bool ok = false;
            const int fd = QByteArray(entry->d_name).toInt(&ok);
            // The entries "." and ".." are no numbers and drop out here.
            if (ok)
                fds << fd;
        }
        ::closedir(dir);
    } else {
        return -1;
    }
    int count = 0;
    for (const int fd : fds) {
        if (fd == null.get() || !isNode(fd, node))
            continue;
        // dup3 replaces the descriptor in one step: its number never names anything else,
        // so the holder's own close later closes /dev/null.
        if (::dup3(null.get(), fd, O_CLOEXEC) == fd)
            ++count;
    }
    return count;
}

int letGoOfMappings(const DeviceNode &node)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    // Read whole before changing any mapping: the list changes as mappings are replaced.
    const QList<QByteArray> lines = maps.readAll().split('\n');
    int count = 0;
    for (const QByteArray &line : lines) {
        // start-end perms offset major:minor inode path
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Anonymous mappings have no path and so fewer than six fields; a path with spaces only
        // adds fields at the end.
        if (fields.size() < 6 || fields[4].toULongLong() != node.inode)
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const QList<QByteArray> device = fields[3].split(':');
        if (range.size() != 2 || device.size() != 2)
            continue;
        // The list gives the device in hexadecimal but the inode in decimal: "fd:01" becomes
        // makedev(253, 1), comparable with st_dev.
        const quint64 fs = makedev(device[0].toUInt(nullptr, 16), device[1].toUInt(nullptr, 16));
        if (fs != node.fileSystem)
            continue;
        const quintptr start = range[0].toULongLong(nullptr, 16);
        const quintptr end = range[1].toULongLong(nullptr, 16);
        if (end <= start)
            continue;
        // MAP_FIXED swaps the pages in place, so the address range is never free for another
        // mapping to take.
        void *placed = ::mmap(reinterpret_cast<void *>(start), end - start, PROT_READ | PROT_WRITE,
                              MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (placed != MAP_FAILED)
            ++count;
    }
    return count;
}

} // namespace

namespace RemovedDevice {

int letGo(const DeviceNode &node)
{
    const int descriptors = letGoOfDescriptors(node);
    const int mappings = letGoOfMappings(node);
    // Both passes have run by now: -1 can also mean that one of them did let go of something.
    if (descriptors < 0 || mappings < 0)
        return -1;
    return descriptors + mappings;
}

} // namespace RemovedDevice
