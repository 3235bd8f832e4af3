/*
 * Plays a capture device for tests: calls are logged in order as dispatch calls, and answers come
 * from flags and values the test has set. Named setters go through put, which keeps the text by
 * id; actions go through invoked, which clears the last error before the outcome is decided. The
 * size in force is read back from the kept text, so a put or a format dialog's choice shapes the
 * next grab. Grabbed pictures go to the shared clipboard, and saved recordings become real files.
 */
#include "support/FakeCaptureDevice.h"

#include "platform/Clipboard.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

FakeCaptureDevice::FakeCaptureDevice(Clipboard &clipboard) : m_clipboard(clipboard)
{
    QImage frame(640, 480, QImage::Format_RGB888);
    frame.fill(QColor(30, 120, 200));
    QPainter painter(&frame);
    painter.fillRect(100, 100, 200, 150, QColor(240, 200, 40));
    m_frame = frame;
}

void FakeCaptureDevice::note(const DispatchCall &call)
{
    // The call is in the list before the hook runs, so the hook can find it there as the last
    // entry.
    m_calls.append(call);
    if (m_onCall)
        m_onCall();
}

void FakeCaptureDevice::put(int id, const QString &value)
{
    // Logged before it is stored: a hook that runs here still sees the old value.
    note({DispatchCall::Put, QString::number(id), value});
    m_properties.insert(id, value);
}

void FakeCaptureDevice::invoked(int id, const QVariantList &args)
{
    // Clearing comes after the hook and before the caller's own checks, so an error read later
    // belongs to the latest invoke. Puts and gets leave it alone.
    note({DispatchCall::Invoke, QString::number(id), args});
    m_lastError.clear();
}

qint16 FakeCaptureDevice::captureWidth()
{
    note({DispatchCall::Get, QString::number(DispatchId::CaptureWidth), {}});
    return qint16(captureSize().width());
}

qint16 FakeCaptureDevice::captureHeight()
{
    note({DispatchCall::Get, QString::number(DispatchId::CaptureHeight), {}});
    return qint16(captureSize().height());
}

bool FakeCaptureDevice::formatAvailable()
{
    note({DispatchCall::Get, QString::number(DispatchId::FormatAvailable), {}});
    return m_present;
}

bool FakeCaptureDevice::sourceAvailable()
{
    note({DispatchCall::Get, QString::number(DispatchId::SourceAvailable), {}});
    return m_present;
}

QSize FakeCaptureDevice::captureSize() const
{
    // Each side falls back by itself: a width of "320" with no height put gives 320x480. Text that
    // is not a whole number, the empty string included, counts as not put.
    bool okW = false;
    bool okH = false;
    const int w = m_properties.value(DispatchId::CaptureWidth).toString().toInt(&okW);
    const int h = m_properties.value(DispatchId::CaptureHeight).toString().toInt(&okH);
    return QSize(okW ? w : 640, okH ? h : 480);
}

bool FakeCaptureDevice::grabFrame()
{
    invoked(DispatchId::GrabFrame);
    if (!m_present || !m_grabOk) {
        m_lastError = QStringLiteral("no frame arrived");
        return false;
    }
    // The shape is not kept: 640x480 grabbed at 320x320 comes out squeezed. The kept frame stays
    // at full size, so a later, larger grab loses nothing.
    m_clipboard.setImage(
        m_frame.scaled(captureSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return true;
}

void FakeCaptureDevice::formatDialog()
{
    invoked(DispatchId::FormatDialog);
    // An unset choice is an invalid QSize and changes nothing, like a cancelled dialog. The values
    // go in directly, so the log shows the dialog but no puts.
    if (m_formatChoice.isValid()) {
        m_properties.insert(DispatchId::CaptureWidth, QString::number(m_formatChoice.width()));
        m_properties.insert(DispatchId::CaptureHeight, QString::number(m_formatChoice.height()));
    }
}

void FakeCaptureDevice::sourceDialog()
{
    invoked(DispatchId::SourceDialog);
}

void FakeCaptureDevice::compressionDialog()
{
    invoked(DispatchId::CompressionDialog);
}

bool FakeCaptureDevice::record()
{
    invoked(DispatchId::Record);
    // Runs before the flags are read, so the hook can still make this very recording fail.
    if (m_duringRecord)
        m_duringRecord();
    if (!m_present || !m_recordOk) {
        m_lastError = QStringLiteral("recording failed");
        return false;
    }
    return true;
}

bool FakeCaptureDevice::saveRecording(const QString &target)
{
    invoked(DispatchId::SaveRecording, {target});
    // Anything at the name, a link to nothing too, takes it, as for an exclusive create.
    m_saveFoundNameTaken = QFileInfo(target).exists() || QFileInfo(target).isSymLink();
    // The flag above is set even when the save is scripted to fail, so it tells of a taken name in
    // both cases.
    if (!m_saveOk || m_saveFoundNameTaken) {
        m_lastError = QStringLiteral("could not save %1").arg(target);
        return false;
    }
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        m_lastError = file.errorString();
        return false;
    }
    file.write(m_savedMovie);
    m_savedPaths.append(target);
    return true;
}

void FakeCaptureDevice::putWidth(float pixels)
{
    // Logged under a name, not an id, and not stored: the capture size stays as it was.
    note({DispatchCall::Put, QStringLiteral("Width"), pixels});
}

void FakeCaptureDevice::putHeight(float pixels)
{
    note({DispatchCall::Put, QStringLiteral("Height"), pixels});
}

void FakeCaptureDevice::deliverFrame(const QImage &frame)
{
    // Replaced before the signal, so a slot that asks for the preview gets the new frame.
    m_frame = frame;
    emit previewFrameChanged();
}

QStringList FakeCaptureDevice::callLines() const
{
    QStringList lines;
    for (const DispatchCall &call : m_calls) {
        switch (call.kind) {
        case DispatchCall::Put:
            // Both places are filled in one pass, so a value that itself contains "%1" is kept as
            // it is.
            lines << QStringLiteral("put %1=%2").arg(call.id, call.value.toString());
            break;
        case DispatchCall::Get:
            lines << QStringLiteral("get %1").arg(call.id);
            break;
        case DispatchCall::Invoke: {
            QStringList args;
            for (const QVariant &a : call.value.toList())
                args << a.toString();
            lines << (args.isEmpty()
                          ? QStringLiteral("invoke %1").arg(call.id)
                          : QStringLiteral("invoke %1(%2)").arg(call.id, args.join(',')));
            break;
        }
        }
    }
    return lines;
}
