#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

class CaptureDevice;

/// Dispatch ids of the capture control that the program gives a meaning.
namespace DispatchId {
constexpr int CaptureFile = 1;        // put, text: the file that Record writes
constexpr int FrameRate = 4;          // put, text: frames per second of the next recording
constexpr int StatusLine = 5;         // put, 32-bit integer: handle of the status line box
constexpr int CaptureTime = 8;        // put, text: seconds of the next recording
constexpr int FormatAvailable = 18;   // get, Boolean
constexpr int SourceAvailable = 19;   // get, Boolean
constexpr int CaptureWidth = 22;      // put text / get 16-bit integer
constexpr int CaptureHeight = 23;     // put text / get 16-bit integer
constexpr int SaveRecording = 25;     // method, one text argument: target path
constexpr int Record = 26;            // method: records into the capture file
constexpr int FormatDialog = 27;      // method
constexpr int SourceDialog = 28;      // method
constexpr int GrabFrame = 32;         // method: the newest frame onto the clipboard
constexpr int CompressionDialog = 34; // method
} // namespace DispatchId

/// The capture control's dispatch surface decoded for its engine: each id with a meaning goes
/// to the engine's named call, the value converted as the control takes it. Every value put is
/// kept, whatever its id; a get of an id the engine gives no value for returns the value put
/// last, or nothing when none was. No widget: the control VideoCap holds one, and the capture
/// steps reach an engine through one.
class CaptureDispatch {
public:
    explicit CaptureDispatch(CaptureDevice &device) : m_device(device) {}

    void put(int id, const QVariant &value);
    /// 18 and 19 a Boolean, 22 and 23 the size in force.
    QVariant get(int id);
    /// Methods 25, 26 and 32 return a Boolean, true on success; on failure the engine's
    /// lastError() gives the reason. The dialogs return nothing once closed, and so does a
    /// method without a meaning, which does nothing.
    QVariant invoke(int id, const QVariantList &args = {});

    CaptureDevice &device() const { return m_device; }
    /// Every value put, by id, also those the engine took.
    const QHash<int, QVariant> &keptValues() const { return m_kept; }

private:
    CaptureDevice &m_device;
    QHash<int, QVariant> m_kept;
};
