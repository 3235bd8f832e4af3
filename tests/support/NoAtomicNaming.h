#pragma once

/// While alive, the file systems of this process offer neither a no-replace rename nor hard
/// links, as some network shares do not: renameat2() with flags answers EINVAL and link() EPERM
/// (the test binaries' own versions stand in front of the C library's). One at a time.
class NoAtomicNaming {
public:
    NoAtomicNaming();
    ~NoAtomicNaming();
    NoAtomicNaming(const NoAtomicNaming &) = delete;
    NoAtomicNaming &operator=(const NoAtomicNaming &) = delete;
};
