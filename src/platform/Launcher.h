#pragma once

#include "platform/Result.h"

#include <QString>

/// Starts another program by its path with exactly one argument: no shell, no splitting of a
/// command line, not waited for.
class Launcher {
public:
    virtual ~Launcher() = default;
    /// A failure when the program could not be started; its reason, in the system's words,
    /// may be empty.
    virtual Result<> start(const QString &program, const QString &argument) = 0;

    /// The longest single argument, in bytes with its closing NUL, that Linux hands to a new
    /// program (MAX_ARG_STRLEN); a longer one makes the start fail.
    static constexpr qsizetype kMaxArgumentBytes = 32 * 4096;
};

class ProcessLauncher final : public Launcher {
public:
    Result<> start(const QString &program, const QString &argument) override;
};
