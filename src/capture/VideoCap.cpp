#include "capture/VideoCap.h"

#include "capture/CaptureDevice.h"
#include "platform/WindowHandles.h"

#include <QLineEdit>
#include <QPainter>

#include <cmath>

VideoCap::VideoCap(CaptureDevice &device, QWidget *parent) : QWidget(parent), m_device(device)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_device.setDialogParent(this);
    connect(&m_device, &CaptureDevice::previewFrameChanged, this, qOverload<>(&QWidget::update));
    connect(&m_device, &CaptureDevice::statusMessage, this, &VideoCap::showStatus);
}

VideoCap::VideoCap(CaptureDevice &device, WindowHandles &handles, QWidget *parent)
    : VideoCap(device, parent)
{
    m_handles = &handles;
}

VideoCap::~VideoCap()
{
    // The device outlives the control; its dialogs must not open over a window that is gone.
    m_device.setDialogParent(nullptr);
}

void VideoCap::showStatus(const QString &text)
{
    if (!m_handles)
        return;
    if (auto *line = qobject_cast<QLineEdit *>(m_handles->widgetOf(m_statusLine))) {
        line->setText(text);
        m_pendingStatus.clear();
    } else {
        // Reported before the program handed over its status line (a busy camera at
        // start-up): shown once it does.
        m_pendingStatus = text;
    }
}

void VideoCap::put(int id, const QVariant &value)
{
    m_device.put(id, value);
    if (id == DispatchId::StatusLine) {
        m_statusLine = value.toInt();
        if (!m_pendingStatus.isEmpty())
            showStatus(m_pendingStatus);
    }
}

QVariant VideoCap::get(int id)
{
    return m_device.get(id);
}

QVariant VideoCap::invoke(int id, const QVariantList &args)
{
    return m_device.invoke(id, args);
}

void VideoCap::setWidth(float pixels)
{
    m_width = pixels;
    m_device.putWidth(pixels);
    resize(static_cast<int>(std::lround(m_width)), static_cast<int>(std::lround(m_height)));
}

void VideoCap::setHeight(float pixels)
{
    m_height = pixels;
    m_device.putHeight(pixels);
    resize(static_cast<int>(std::lround(m_width)), static_cast<int>(std::lround(m_height)));
}

void VideoCap::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QImage frame = m_device.previewFrame();
    if (frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The pipeline scales the preview to the control's size: a frame of that size is a plain
    // copy. Only a frame of another size (the control resized a moment ago) is scaled here.
    if (frame.size() == size()) {
        painter.drawImage(QPoint(0, 0), frame);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), frame);
}
