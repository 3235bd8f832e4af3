#pragma once

#include <QByteArray>

/// While alive, the process is killed (SIGKILL) the moment it creates a file whose name ends in
/// `nameEnd` with open(O_CREAT): a kill that comes before a single byte of the file is written
/// (the test binaries' own open() stands in front of the C library's). One at a time.
class KillWhenCreated {
public:
    explicit KillWhenCreated(const QByteArray &nameEnd);
    ~KillWhenCreated();
    KillWhenCreated(const KillWhenCreated &) = delete;
    KillWhenCreated &operator=(const KillWhenCreated &) = delete;
};
