#pragma once

#include <QString>

/// Starts another program by its path with exactly one argument: no shell, no splitting of a
/// command line, not waited for.
class Launcher {
public:
    virtual ~Launcher() = default;
    /// False when the program could not be started.
    virtual bool start(const QString &program, const QString &argument) = 0;
};

class ProcessLauncher final : public Launcher {
public:
    bool start(const QString &program, const QString &argument) override;
};
