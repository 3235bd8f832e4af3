#pragma once

#include "capture/CaptureDispatch.h"
#include "engine/CaptureDevice.h"

#include <QList>
#include <QMap>
#include <QSize>
#include <QStringList>

class Clipboard;

/// One call of the control on the device, as the dispatch call it was decoded from.
struct DispatchCall {
    enum Kind { Put, Get, Invoke };
    Kind kind;
    QString id;     // the dispatch id as decimal text, or "Width" / "Height"
    QVariant value; // put: the value; invoke: the argument list
    bool operator==(const DispatchCall &) const = default;
};

/// Recording capture device: keeps every call in order, answers from its state.
/// The device is present (18 and 19 true) and delivers a generated frame unless told otherwise.
class FakeCaptureDevice final : public CaptureDevice {
    Q_OBJECT

public:
    explicit FakeCaptureDevice(Clipboard &clipboard);

    // Each recorded as the dispatch call the control decoded it from.
    void setCaptureFile(const QString &path) override { put(DispatchId::CaptureFile, path); }
    void setFrameRate(const QString &rate) override { put(DispatchId::FrameRate, rate); }
    void setCaptureTime(const QString &seconds) override { put(DispatchId::CaptureTime, seconds); }
    void setCaptureWidth(const QString &pixels) override { put(DispatchId::CaptureWidth, pixels); }
    void setCaptureHeight(const QString &pixels) override
    {
        put(DispatchId::CaptureHeight, pixels);
    }
    qint16 captureWidth() override;
    qint16 captureHeight() override;
    bool formatAvailable() override;
    bool sourceAvailable() override;
    bool grabFrame() override;
    bool record() override;
    bool saveRecording(const QString &target) override;
    QString lastError() const override { return m_lastError; }
    bool lastSaveFoundNameTaken() const override { return m_saveFoundNameTaken; }
    void formatDialog() override;
    void sourceDialog() override;
    void compressionDialog() override;
    void putWidth(float pixels) override;
    void putHeight(float pixels) override;
    QImage previewFrame() const override { return m_frame; }
    void setDialogParent(QWidget *) override {}
    /// Recorded apart from the dispatch calls, as "640x480"; runs `first` at once.
    void openAhead(const QString &width, const QString &height,
                   std::function<void()> first = {}) override
    {
        m_openedAhead << width + QLatin1Char('x') + height;
        if (first)
            first();
    }

    // Scripting.
    void setPresent(bool present) { m_present = present; }
    /// Delivers a frame; grabs return it scaled to the capture size.
    void deliverFrame(const QImage &frame);
    /// A present device whose grab finds no frame (a camera unplugged a moment ago).
    void setGrabSucceeds(bool ok) { m_grabOk = ok; }
    void setRecordSucceeds(bool ok) { m_recordOk = ok; }
    void setSaveSucceeds(bool ok) { m_saveOk = ok; }
    /// What a saved recording holds (the start of an AVI header unless set).
    void setSavedMovie(const QByteArray &bytes) { m_savedMovie = bytes; }
    /// The size the next format dialog (27) leaves in force.
    void setFormatDialogChoice(QSize size) { m_formatChoice = size; }
    /// Called as each call is recorded, before the device answers it.
    void setOnCall(std::function<void()> action) { m_onCall = std::move(action); }
    /// Called inside each Record (26), as if window events ran while recording.
    void setDuringRecord(std::function<void()> action) { m_duringRecord = std::move(action); }

    // Inspection.
    const QList<DispatchCall> &calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    /// The calls as "put 22=640", "get 18", "invoke 32", "put Width=320" lines.
    QStringList callLines() const;
    /// The text last put through the named call of `id` (1, 4, 8, 22, 23).
    QVariant stored(int id) const { return m_properties.value(id); }
    QSize captureSize() const;
    QStringList savedPaths() const { return m_savedPaths; }
    QStringList openedAhead() const { return m_openedAhead; }

private:
    void note(const DispatchCall &call);
    void put(int id, const QString &value);
    void invoked(int id, const QVariantList &args = {});

    Clipboard &m_clipboard;
    QList<DispatchCall> m_calls;
    QMap<int, QVariant> m_properties;
    QImage m_frame;
    bool m_present = true;
    bool m_grabOk = true;
    bool m_recordOk = true;
    QByteArray m_savedMovie = "RIFF";
    bool m_saveOk = true;
    bool m_saveFoundNameTaken = false;
    QSize m_formatChoice;
    std::function<void()> m_duringRecord;
    std::function<void()> m_onCall;
    QString m_lastError;
    QStringList m_savedPaths;
    QStringList m_openedAhead;
};
