#pragma once

#include <QString>

/// Starts another program by its path with exactly one argument: no shell, no splitting of a
/// command line, not waited for.
class Launcher {
public:
    virtual ~Launcher() = default;
    /// False when the program could not be started.
    virtual bool start(const QString &program, const QString &argument) = 0;
    /// Why the last start failed, in the system's words; may be empty.
    virtual QString lastError() const { return {}; }

    /// The longest single argument, in bytes with its closing NUL, that Linux hands to a new
    /// program (MAX_ARG_STRLEN); a longer one makes the start fail.
    static constexpr qsizetype kMaxArgumentBytes = 32 * 4096;
};

class ProcessLauncher final : public Launcher {
public:
    bool start(const QString &program, const QString &argument) override;
    QString lastError() const override { return m_lastError; }

private:
    QString m_lastError;
};
