/*
 * Creates a file system entry of a chosen kind at a path, for tests that need the name to be
 * taken. A name already in use makes the call return false and leaves the entry there as it was.
 */
#include "support/PlantedEntry.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

const char *plantedEntryLabel(PlantedEntry kind)
{
    switch (kind) {
    case PlantedEntry::File:
        return "file";
    case PlantedEntry::LinkToFile:
        return "link to a file";
    case PlantedEntry::LinkToNothing:
        return "link to nothing";
    case PlantedEntry::Folder:
        return "folder";
    case PlantedEntry::Fifo:
        return "fifo";
    case PlantedEntry::Socket:
        return "socket";
    }
    return "?";
}

namespace {

bool bindSocket(const QByteArray &native)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, which the zeroed address supplies: with the 108
    // bytes of sun_path on Linux, 107 still fit.
    if (size_t(native.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return false;
    // Binding is what creates the entry, and it stays in the folder after the socket is closed.
    const bool bound = ::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(sock);
    return bound;
}

} // namespace

bool plantEntry(PlantedEntry kind, const QString &path, const QString &target,
                const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    switch (kind) {
    case PlantedEntry::File: {
        QFile file(path);
        return file.open(QIODevice::NewOnly) && file.write(bytes) == bytes.size();
    }
    case PlantedEntry::LinkToFile:
    case PlantedEntry::LinkToNothing:
        // A symbolic link can be made whether or not its target exists, so both kinds share this
        // call and the caller's target decides which one results.
        return QFile::link(target, path);
    case PlantedEntry::Folder:
        return ::mkdir(native.constData(), 0755) == 0;
    case PlantedEntry::Fifo:
        return ::mkfifo(native.constData(), 0644) == 0;
    case PlantedEntry::Socket:
        return bindSocket(native);
    }
    return false;
}
