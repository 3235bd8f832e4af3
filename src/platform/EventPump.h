#pragma once

/// "Process pending window events": one pass of the event loop, then return.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void processPendingEvents() = 0;
};

class QtEventPump final : public EventPump {
public:
    void processPendingEvents() override;
};
