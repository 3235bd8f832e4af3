#pragma once

#include <QStringList>

/// While alive, records the names that files of this process are linked to (linkat(), which
/// gives a written file its name), in the order asked, whether the name was free or not: how
/// many names a still tried before it found its own (the test binaries' linkat() stands in
/// front of the C library's). One at a time.
class NamingAttempts {
public:
    NamingAttempts();
    ~NamingAttempts();
    NamingAttempts(const NamingAttempts &) = delete;
    NamingAttempts &operator=(const NamingAttempts &) = delete;

    /// The names asked for since the start or the last clear, without their folder.
    QStringList names() const;
    void clear();
};
