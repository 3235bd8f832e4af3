#pragma once

#include <QString>

#include <optional>

/// A device node as it was when it was opened, so that what this process still holds of it can
/// be let go once the device has been removed (a camera unplugged), whoever in the process holds
/// it.
struct DeviceNode {
    quint64 fileSystem = 0; // st_dev of the node
    quint64 inode = 0;      // st_ino of the node

    /// The node at `path` now; nothing when there is none.
    static std::optional<DeviceNode> at(const QString &path);
    bool operator==(const DeviceNode &) const = default;
};

namespace RemovedDevice {

/// Lets the kernel free a removed device that this process still holds: every descriptor of
/// `node` is pointed at /dev/null and every memory mapping of it is replaced by private zero
/// pages of the same place and size. Whatever still holds them (a library that lost track of a
/// device that went away mid-stream) keeps valid objects: closing, unmapping or reading them
/// is harmless. Returns how many descriptors and mappings were let go; -1 when the process's own
/// lists could not be read.
int letGo(const DeviceNode &node);

} // namespace RemovedDevice
