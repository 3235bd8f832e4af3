#pragma once

#include <QString>

/// The multimedia control that plays the shutter sound. The program sets its properties in
/// order; setting Command runs it: "Open" decodes FileName once, "Play" starts it without
/// blocking, "Close" stops and releases it. Outcomes are not reported.
class MultimediaControl {
public:
    virtual ~MultimediaControl() = default;
    virtual void setCommand(const QString &command) = 0;
    virtual void setDeviceType(const QString &deviceType) = 0;
    virtual void setFileName(const QString &fileName) = 0;
};
