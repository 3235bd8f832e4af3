#pragma once

/// While alive, the file systems of this process offer no no-replace rename, as some network
/// shares do not: renameat2() with flags answers EINVAL; without `hardLinks` link() answers
/// EPERM too (the test binaries' own versions stand in front of the C library's). One at a time.
class NoAtomicNaming {
public:
    explicit NoAtomicNaming(bool hardLinks = false);
    ~NoAtomicNaming();
    NoAtomicNaming(const NoAtomicNaming &) = delete;
    NoAtomicNaming &operator=(const NoAtomicNaming &) = delete;
};
