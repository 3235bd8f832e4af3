#pragma once

/// Ends the program at once, from wherever it is called, also from inside a nested event loop.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    virtual void exitNow() = 0;
};

class RealProcessControl final : public ProcessControl {
public:
    void exitNow() override;
};
