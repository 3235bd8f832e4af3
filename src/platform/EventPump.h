#pragma once

/// "Process pending window events": one pass of the event loop, then return.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void processPendingEvents() = 0;
    /// One pass of the event loop that first sleeps until an event arrives or `msecs` have
    /// passed, whichever comes first. Waits use it so that they do not spin a core.
    virtual void processEventsFor(int msecs)
    {
        (void)msecs;
        processPendingEvents();
    }
};

class QtEventPump final : public EventPump {
public:
    void processPendingEvents() override;
    void processEventsFor(int msecs) override;
};
