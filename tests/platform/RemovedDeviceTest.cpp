/*
 * Checks that letting go of a removed device points this process's descriptor on it at /dev/null
 * and swaps its mapping for zero pages, while another file's stay untouched. Two ordinary files
 * play the device nodes, each held open and mapped by a HeldFile. The evidence comes from the
 * process's own entries in /proc.
 */
#include "platform/RemovedDevice.h"

#include "support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

/// A file opened and mapped as a camera's node is by its library.
struct HeldFile {
    explicit HeldFile(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(kSize, 'x'));
        file.close();
        // Taken while the path still exists, because the test removes the file before it passes
        // the node to letGo.
        node = DeviceNode::at(path);
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        map = static_cast<char *>(::mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0));
    }
    ~HeldFile()
    {
        ::munmap(map, kSize);
        ::close(fd);
    }
    QString target() const
    {
        return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
    }

    static constexpr int kSize = 2 * 4096;
    std::optional<DeviceNode> node;
    int fd = -1;
    char *map = nullptr;
};

// Finds the line whose half-open range start-end holds the address and looks for the path in it.
// The kernel still lists a deleted file's path there, so false means the mapping itself was
// replaced, not merely that the file was removed.
bool mappedFrom(const char *address, const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    maps.open(QIODevice::ReadOnly);
    const quintptr at = quintptr(address);
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> range = line.split(' ').value(0).split('-');
        if (range.size() == 2 && range[0].toULongLong(nullptr, 16) <= at &&
            at < range[1].toULongLong(nullptr, 16))
            return line.contains(QFile::encodeName(path));
    }
    return false;
}

TEST(RemovedDevice, LetsGoOfItsDescriptorsAndMappingsOnlyAndLeavesThemUsable)
{
    TempFolder folder;
    const QString gonePath = folder.file(QStringLiteral("video0"));
    const QString keptPath = folder.file(QStringLiteral("video1"));
    HeldFile gone(gonePath);
    HeldFile kept(keptPath);
    ASSERT_TRUE(gone.node && kept.node && gone.map != MAP_FAILED && kept.map != MAP_FAILED);
    QFile::remove(gonePath);
    ASSERT_TRUE(gone.target().contains(QStringLiteral("(deleted)")));

    // One descriptor and one mapping make 2; the mapping counts once although it is 8192 bytes
    // long.
    EXPECT_EQ(RemovedDevice::letGo(*gone.node), 2);
    EXPECT_EQ(gone.target(), QStringLiteral("/dev/null"));
    EXPECT_FALSE(mappedFrom(gone.map, gonePath));
    EXPECT_EQ(gone.map[0], 0); // zero pages where the device's buffer was
    EXPECT_EQ(kept.target(), keptPath);
    EXPECT_TRUE(mappedFrom(kept.map, keptPath));
    EXPECT_EQ(kept.map[0], 'x');
    EXPECT_EQ(RemovedDevice::letGo(*gone.node), 0);
}

} // namespace
