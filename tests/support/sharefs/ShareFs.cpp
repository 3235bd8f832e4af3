// A file system that stands in for a save folder on a clinic's server in tests: it passes
// every operation through to a local folder, adds a set delay to each (a share's round trip),
// counts them by kind, and can stall one kind (a share that hangs on a sync) for a set time.
//
//   tavrelo_sharefs FOLDER MOUNTPOINT [--delay-us N] [--stall KIND:MS] [FUSE options]
//
// The control file /.sharefs at the root is seen by no listing and is counted by nothing.
// Reading it gives one "kind count" line per operation kind that reached the file system, and
// "delay-us N" and "stall KIND MS"; writing a line to it changes them:
//   reset              counts back to zero
//   delay-us N         every operation waits N microseconds before it is done
//   stall KIND MS      every operation of KIND (fsync, fsyncdir, create, ...) waits MS more
//   stall off          no stall; the operations waiting in one go on at once
#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Each value is an index into both kKindNames and State::counts, so a new kind goes before
// KindCount and its name at the same position in kKindNames. A forgotten name leaves a null
// pointer at the end of that array, which kindNamed would then compare against.
enum Kind {
    Getattr,
    Readlink,
    Mkdir,
    Unlink,
    Rmdir,
    Symlink,
    Rename,
    Link,
    Chmod,
    Chown,
    Truncate,
    Open,
    Read,
    Write,
    Statfs,
    Flush,
    Release,
    Fsync,
    Opendir,
    Readdir,
    Releasedir,
    Fsyncdir,
    Access,
    Create,
    Utimens,
    Fallocate,
    KindCount
};

// These words are both what controlText prints and what a stall line must spell exactly, so
// renaming one changes the control file's language for the tests.
constexpr std::array<const char *, KindCount> kKindNames = {
    "getattr",  "readlink", "mkdir",   "unlink",   "rmdir",    "symlink", "rename",
    "link",     "chmod",    "chown",   "truncate", "open",     "read",    "write",
    "statfs",   "flush",    "release", "fsync",    "opendir",  "readdir", "releasedir",
    "fsyncdir", "access",   "create",  "utimens",  "fallocate"};

constexpr const char *kControlPath = "/.sharefs";

// FUSE may run the handlers on several threads at once, so everything that changes after the mount
// is atomic. The folder descriptor is set once in main before fuse_main and only read after that.
// A stallKind of -1 matches no kind and means no stall.
struct State {
    int folder = -1;
    std::array<std::atomic<long>, KindCount> counts{};
    std::atomic<long> delayUs{0};
    std::atomic<int> stallKind{-1};
    std::atomic<long> stallMs{0};
};

State g_state;

int kindNamed(const std::string &name)
{
    for (int kind = 0; kind < KindCount; ++kind) {
        if (name == kKindNames[kind])
            return kind;
    }
    return -1;
}

/// Counts the operation and holds it for as long as a share would.
void reached(Kind kind)
{
    // Counting comes before the waiting, so an operation held in a stall already shows in the
    // control file, and a test can tell that it has arrived.
    g_state.counts[kind].fetch_add(1);
    const long waitUs = g_state.delayUs.load();
    if (waitUs > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
    // A stall ends at its time or as soon as it is called off, for the operations that wait in
    // it too: a test releases the share at the moment it chooses.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(g_state.stallMs.load());
    // The deadline is taken after the plain delay, so the two add up: with "delay-us 5000" and
    // "stall fsync 300" an fsync waits about 305 ms, other kinds about 5 ms. The kind is read
    // again every 2 ms, so switching the stall off or to another kind frees the waiters, while a
    // new length applies only to operations that come later.
    while (g_state.stallKind.load() == kind && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool isControl(const char *path)
{
    return std::strcmp(path, kControlPath) == 0;
}

/// The path below the passed-through folder: "/" is the folder itself.
const char *below(const char *path)
{
    // The *at calls ignore their directory descriptor when given an absolute path, so the leading
    // slash must go: "/a/b" becomes "a/b". The result points into the argument and lives only as
    // long as it does.
    return path[1] == '\0' ? "." : path + 1;
}

int failed()
{
    // FUSE handlers report errors as negative errno values. This must run right after the failed
    // call, before another call can overwrite errno.
    return -errno;
}

std::string controlText()
{
    std::string text;
    for (int kind = 0; kind < KindCount; ++kind) {
        const long count = g_state.counts[kind].load();
        if (count > 0)
            text += std::string(kKindNames[kind]) + " " + std::to_string(count) + "\n";
    }
    text += "delay-us " + std::to_string(g_state.delayUs.load()) + "\n";
    // Read once into a local, so that the test for -1 and the array index use the same value even
    // if another thread changes the stall in between.
    const int stalled = g_state.stallKind.load();
    text += std::string("stall ") + (stalled < 0 ? "off" : kKindNames[stalled]) + " " +
            std::to_string(g_state.stallMs.load()) + "\n";
    return text;
}

/// Applies one control line; false for one that is not understood.
bool applyControl(const std::string &line)
{
    char word[32] = {};
    char kind[32] = {};
    long value = 0;
    if (line.rfind("reset", 0) == 0) {
        for (auto &count : g_state.counts)
            count.store(0);
        return true;
    }
    // A negative number falls through to the stall pattern, fails there on its first word, and the
    // line is rejected.
    if (std::sscanf(line.c_str(), "delay-us %ld", &value) == 1 && value >= 0) {
        g_state.delayUs.store(value);
        return true;
    }
    // Two fields are enough because "stall off" carries no number; a kind without one gets a stall
    // of 0 ms. The width 31 leaves room for the terminating null in the 32-byte buffers.
    if (std::sscanf(line.c_str(), "%31s %31s %ld", word, kind, &value) >= 2 &&
        std::strcmp(word, "stall") == 0) {
        if (std::strcmp(kind, "off") == 0) {
            g_state.stallKind.store(-1);
            g_state.stallMs.store(0);
            return true;
        }
        const int named = kindNamed(kind);
        if (named < 0 || value < 0)
            return false;
        g_state.stallMs.store(value);
        g_state.stallKind.store(named);
        return true;
    }
    return false;
}

int shareGetattr(const char *path, struct stat *st, fuse_file_info *fi)
{
    // The control file exists only in these handlers, so its attributes are made up. The size is a
    // fixed figure, not the length of the text; shareOpen sets direct_io so that reads do not
    // depend on it.
    if (isControl(path)) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFREG | 0666;
        st->st_nlink = 1;
        st->st_size = 4096;
        return 0;
    }
    reached(Getattr);
    // With an open handle the descriptor is asked, which still works after the name is gone. By
    // path, a symbolic link is described itself and not its target, since the kernel follows links
    // on its own.
    const int result = fi ? ::fstat(int(fi->fh), st)
                          : ::fstatat(g_state.folder, below(path), st, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : failed();
}

int shareReadlink(const char *path, char *buffer, size_t size)
{
    reached(Readlink);
    // readlinkat writes no terminating null, but FUSE expects one, so a byte is kept back for it.
    // A target that does not fit is cut: with size 10, at most 9 characters are returned.
    const ssize_t length = ::readlinkat(g_state.folder, below(path), buffer, size - 1);
    if (length < 0)
        return failed();
    buffer[length] = '\0';
    return 0;
}

int shareMkdir(const char *path, mode_t mode)
{
    reached(Mkdir);
    return ::mkdirat(g_state.folder, below(path), mode) == 0 ? 0 : failed();
}

int shareUnlink(const char *path)
{
    reached(Unlink);
    return ::unlinkat(g_state.folder, below(path), 0) == 0 ? 0 : failed();
}

int shareRmdir(const char *path)
{
    reached(Rmdir);
    return ::unlinkat(g_state.folder, below(path), AT_REMOVEDIR) == 0 ? 0 : failed();
}

int shareSymlink(const char *target, const char *path)
{
    reached(Symlink);
    // The target is stored as given, without below(), because it is the link's text and not a path
    // inside the folder.
    return ::symlinkat(target, g_state.folder, below(path)) == 0 ? 0 : failed();
}

int shareRename(const char *from, const char *to, unsigned int flags)
{
    if (isControl(from) || isControl(to))
        return -EPERM;
    reached(Rename);
    // renameat2 is used because it takes the flags, so a rename that must not replace its target,
    // or that swaps two names, keeps its meaning.
    return ::renameat2(g_state.folder, below(from), g_state.folder, below(to), flags) == 0
               ? 0
               : failed();
}

int shareLink(const char *from, const char *to)
{
    reached(Link);
    return ::linkat(g_state.folder, below(from), g_state.folder, below(to), 0) == 0 ? 0 : failed();
}

int shareChmod(const char *path, mode_t mode, fuse_file_info *fi)
{
    reached(Chmod);
    const int result =
        fi ? ::fchmod(int(fi->fh), mode) : ::fchmodat(g_state.folder, below(path), mode, 0);
    return result == 0 ? 0 : failed();
}

int shareChown(const char *path, uid_t uid, gid_t gid, fuse_file_info *fi)
{
    reached(Chown);
    const int result = fi ? ::fchown(int(fi->fh), uid, gid)
                          : ::fchownat(g_state.folder, below(path), uid, gid, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : failed();
}

int shareTruncate(const char *path, off_t size, fuse_file_info *fi)
{
    // Accepted without doing anything, so that a writer which empties the file before writing its
    // line is not turned away.
    if (isControl(path))
        return 0;
    reached(Truncate);
    if (fi)
        return ::ftruncate(int(fi->fh), size) == 0 ? 0 : failed();
    const int fd = ::openat(g_state.folder, below(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return failed();
    // The result is worked out before the descriptor is closed, because close may change errno.
    const int result = ::ftruncate(fd, size) == 0 ? 0 : failed();
    ::close(fd);
    return result;
}

int shareOpen(const char *path, fuse_file_info *fi)
{
    if (isControl(path)) {
        // This is no real descriptor. Handlers that can be given the control file have to test
        // isControl before they use the handle.
        fi->fh = ~uint64_t(0);
        // Bypasses the kernel's page cache, so a read reaches shareRead and gets the current
        // counts.
        fi->direct_io = 1;
        return 0;
    }
    reached(Open);
    // Creation comes in through shareCreate, which has the mode that O_CREAT needs; here the flag
    // is dropped. The descriptor is kept in the handle until shareRelease closes it.
    const int fd = ::openat(g_state.folder, below(path), (fi->flags & ~O_CREAT) | O_CLOEXEC);
    if (fd < 0)
        return failed();
    fi->fh = uint64_t(fd);
    return 0;
}

int shareCreate(const char *path, mode_t mode, fuse_file_info *fi)
{
    if (isControl(path))
        return -EEXIST;
    reached(Create);
    const int fd = ::openat(g_state.folder, below(path), fi->flags | O_CLOEXEC, mode);
    if (fd < 0)
        return failed();
    fi->fh = uint64_t(fd);
    return 0;
}

int shareRead(const char *path, char *buffer, size_t size, off_t offset, fuse_file_info *fi)
{
    if (isControl(path)) {
        // The text is built anew for every call, and the offset applies to the text as it stands
        // then. For 40 bytes of text, a read at 0 returns 40 and the next one at 40 returns 0, the
        // end of the file.
        const std::string text = controlText();
        if (offset >= off_t(text.size()))
            return 0;
        const size_t length = std::min(size, text.size() - size_t(offset));
        std::memcpy(buffer, text.data() + offset, length);
        return int(length);
    }
    reached(Read);
    // pread takes its own offset, so parallel reads on one handle do not disturb each other's
    // position.
    const ssize_t length = ::pread(int(fi->fh), buffer, size, offset);
    return length < 0 ? failed() : int(length);
}

int shareWrite(const char *path, const char *buffer, size_t size, off_t offset, fuse_file_info *fi)
{
    if (isControl(path)) {
        // The buffer has no terminating null, so the size bounds the copy. In "reset\ndelay-us
        // 500\n" the lines start at 0 and 6, and start then reaches 19, the text's length, which
        // ends the loop. A last line without a newline counts too.
        std::string text(buffer, size);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            // Lines ahead of a bad one have already taken effect when the error is returned.
            if (!line.empty() && !applyControl(line))
                return -EINVAL;
            start = end + 1;
        }
        return int(size);
    }
    reached(Write);
    const ssize_t length = ::pwrite(int(fi->fh), buffer, size, offset);
    return length < 0 ? failed() : int(length);
}

int shareStatfs(const char *, struct statvfs *st)
{
    reached(Statfs);
    return ::fstatvfs(g_state.folder, st) == 0 ? 0 : failed();
}

int shareFlush(const char *path, fuse_file_info *)
{
    if (isControl(path))
        return 0;
    // A flush comes with each close of a descriptor, possibly several times for one open, so the
    // handle must stay open here. There is nothing to write out, since shareWrite passes its data
    // on at once.
    reached(Flush);
    return 0;
}

int shareRelease(const char *path, fuse_file_info *fi)
{
    if (isControl(path))
        return 0;
    // Release comes once for each open, after the last use of the handle, which makes it the place
    // to close the descriptor.
    reached(Release);
    ::close(int(fi->fh));
    return 0;
}

int shareFsync(const char *path, int dataOnly, fuse_file_info *fi)
{
    if (isControl(path))
        return 0;
    reached(Fsync);
    const int result = dataOnly ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh));
    return result == 0 ? 0 : failed();
}

int shareOpendir(const char *path, fuse_file_info *fi)
{
    reached(Opendir);
    const int fd = ::openat(g_state.folder, below(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return failed();
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        // fdopendir takes over the descriptor only when it succeeds, so on failure it is closed
        // here, with errno saved first because close may change it.
        const int error = errno;
        ::close(fd);
        return -error;
    }
    // A directory's handle holds a DIR pointer, whereas a file's holds a descriptor number; the
    // directory handlers must cast it back accordingly.
    fi->fh = reinterpret_cast<uint64_t>(dir);
    return 0;
}

int shareReaddir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *fi,
                 fuse_readdir_flags)
{
    reached(Readdir);
    // The whole listing is given in one pass, with offset 0 passed to fill, so the offset argument
    // goes unused. Rewinding makes a repeated call on the same handle start from the first entry
    // again.
    DIR *dir = reinterpret_cast<DIR *>(fi->fh);
    ::rewinddir(dir);
    const bool root = std::strcmp(path, "/") == 0;
    while (const dirent *entry = ::readdir(dir)) {
        // A real file of that name in the local folder is hidden too, since its path leads to the
        // control file.
        if (root && std::strcmp(entry->d_name, kControlPath + 1) == 0)
            continue;
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = mode_t(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    return 0;
}

int shareReleasedir(const char *, fuse_file_info *fi)
{
    reached(Releasedir);
    ::closedir(reinterpret_cast<DIR *>(fi->fh));
    return 0;
}

int shareFsyncdir(const char *, int dataOnly, fuse_file_info *fi)
{
    reached(Fsyncdir);
    // The descriptor still belongs to the DIR stream and must not be closed here.
    const int fd = ::dirfd(reinterpret_cast<DIR *>(fi->fh));
    const int result = dataOnly ? ::fdatasync(fd) : ::fsync(fd);
    return result == 0 ? 0 : failed();
}

int shareAccess(const char *path, int mask)
{
    if (isControl(path))
        return 0;
    reached(Access);
    return ::faccessat(g_state.folder, below(path), mask, 0) == 0 ? 0 : failed();
}

int shareUtimens(const char *path, const timespec times[2], fuse_file_info *fi)
{
    if (isControl(path))
        return 0;
    reached(Utimens);
    const int result = fi ? ::futimens(int(fi->fh), times)
                          : ::utimensat(g_state.folder, below(path), times, AT_SYMLINK_NOFOLLOW);
    return result == 0 ? 0 : failed();
}

int shareFallocate(const char *, int mode, off_t offset, off_t length, fuse_file_info *fi)
{
    reached(Fallocate);
    return ::fallocate(int(fi->fh), mode, offset, length) == 0 ? 0 : failed();
}

void *shareInit(fuse_conn_info *, fuse_config *config)
{
    // Every lookup and attribute question reaches the file system, as on a share mounted
    // without an attribute cache: a count then shows what the station asks, not what the
    // kernel happened to remember.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    // Passes on the inode numbers of the local folder instead of ones made up by FUSE, so two hard
    // links to one file show the same number.
    config->use_ino = 1;
    return nullptr;
}

fuse_operations shareOperations()
{
    // Zero-initialised, so an operation not assigned below stays null and FUSE treats it as not
    // provided.
    fuse_operations ops{};
    ops.getattr = shareGetattr;
    ops.readlink = shareReadlink;
    ops.mkdir = shareMkdir;
    ops.unlink = shareUnlink;
    ops.rmdir = shareRmdir;
    ops.symlink = shareSymlink;
    ops.rename = shareRename;
    ops.link = shareLink;
    ops.chmod = shareChmod;
    ops.chown = shareChown;
    ops.truncate = shareTruncate;
    ops.open = shareOpen;
    ops.read = shareRead;
    ops.write = shareWrite;
    ops.statfs = shareStatfs;
    ops.flush = shareFlush;
    ops.release = shareRelease;
    ops.fsync = shareFsync;
    ops.opendir = shareOpendir;
    ops.readdir = shareReaddir;
    ops.releasedir = shareReleasedir;
    ops.fsyncdir = shareFsyncdir;
    ops.init = shareInit;
    ops.access = shareAccess;
    ops.create = shareCreate;
    ops.utimens = shareUtimens;
    ops.fallocate = shareFallocate;
    return ops;
}

int usage(const char *program)
{
    std::fprintf(stderr,
                 "usage: %s FOLDER MOUNTPOINT [--delay-us N] [--stall KIND:MS] [FUSE options]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return usage(argv[0]);
    // Opened before fuse_main, which may go to the background and change the working directory; a
    // relative FOLDER is therefore resolved here, and everything later goes through this
    // descriptor.
    g_state.folder = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_state.folder < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // FUSE gets an argument list of its own: the program name, the mount point, then whatever the
    // loop does not take for itself. FOLDER is left out because FUSE would not know it.
    std::vector<char *> fuseArguments = {argv[0], argv[2]};
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--delay-us" && i + 1 < argc) {
            if (!applyControl(std::string("delay-us ") + argv[++i]))
                return usage(argv[0]);
        } else if (argument == "--stall" && i + 1 < argc) {
            std::string stall = argv[++i];
            const size_t colon = stall.find(':');
            if (colon == std::string::npos)
                return usage(argv[0]);
            // Turns "fsync:300" into "fsync 300", so the option goes through the same parser and
            // checks as a line written to the control file.
            stall[colon] = ' ';
            if (!applyControl("stall " + stall))
                return usage(argv[0]);
        } else {
            fuseArguments.push_back(argv[i]);
        }
    }
    const fuse_operations ops = shareOperations();
    return fuse_main(int(fuseArguments.size()), fuseArguments.data(), &ops, nullptr);
}
