/*
 * Translates numbered puts, gets and method calls into named calls on the capture engine. A put is
 * stored first, then passed on as text if its id has a setter here. A get asks the engine for
 * availability and size and otherwise reads the store, which methods never touch.
 */
#include "capture/CaptureDispatch.h"

#include "engine/CaptureDevice.h"

void CaptureDispatch::put(int id, const QVariant &value)
{
    m_kept.insert(id, value);
    switch (id) {
    case DispatchId::CaptureFile:
        m_device.setCaptureFile(value.toString());
        break;
    case DispatchId::FrameRate:
        m_device.setFrameRate(value.toString());
        break;
    case DispatchId::CaptureTime:
        m_device.setCaptureTime(value.toString());
        break;
    case DispatchId::CaptureWidth:
        m_device.setCaptureWidth(value.toString());
        break;
    case DispatchId::CaptureHeight:
        m_device.setCaptureHeight(value.toString());
        break;
    default:
        break;
    }
}

QVariant CaptureDispatch::get(int id)
{
    switch (id) {
    case DispatchId::FormatAvailable:
        return m_device.formatAvailable();
    case DispatchId::SourceAvailable:
        return m_device.sourceAvailable();
    // A plain integer, which the program reads as a 16-bit one.
    case DispatchId::CaptureWidth:
        // The size comes from the engine, not the store: after a put of "640" the answer is the
        // width the engine reports.
        return int(m_device.captureWidth());
    case DispatchId::CaptureHeight:
        return int(m_device.captureHeight());
    default:
        return m_kept.value(id);
    }
}

QVariant CaptureDispatch::invoke(int id, const QVariantList &args)
{
    switch (id) {
    case DispatchId::GrabFrame:
        return m_device.grabFrame();
    case DispatchId::Record:
        return m_device.record();
    case DispatchId::SaveRecording:
        // value(0) yields an invalid variant for an empty list, so a call without arguments passes
        // an empty path.
        return m_device.saveRecording(args.value(0).toString());
    case DispatchId::FormatDialog:
        m_device.formatDialog();
        return {};
    case DispatchId::SourceDialog:
        m_device.sourceDialog();
        return {};
    case DispatchId::CompressionDialog:
        m_device.compressionDialog();
        return {};
    default:
        return {};
    }
}
