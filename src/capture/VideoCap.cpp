#include "capture/VideoCap.h"

#include "engine/CaptureDevice.h"
#include "platform/WindowHandles.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include <cmath>

VideoCap::VideoCap(CaptureDevice &device, QWidget *parent)
    : QWidget(parent), m_device(device), m_dispatch(device)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // A window of its own, which the device draws the frames into from its streaming
        // thread. Only this control: the widgets around it keep painting as before.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
        m_ownWindow = true;
    }
    m_device.setDialogParent(this);
    connect(&m_device, &CaptureDevice::previewFrameChanged, this, qOverload<>(&QWidget::update));
    connect(&m_device, &CaptureDevice::statusMessage, this, &VideoCap::showStatus);
    connect(&m_device, &CaptureDevice::sourceAnswering, this, &VideoCap::answering);
}

VideoCap::VideoCap(CaptureDevice &device, WindowHandles &handles, QWidget *parent)
    : VideoCap(device, parent)
{
    m_handles = &handles;
}

VideoCap::~VideoCap()
{
    // The device outlives the control; its dialogs must not open over a window that is gone,
    // nor its frames be drawn into one: the native window goes only after this body.
    disconnect(&m_device, nullptr, this, nullptr);
    if (m_handedWindow)
        m_device.setPreviewWindow(0);
    m_device.setDialogParent(nullptr);
}

bool VideoCap::event(QEvent *event)
{
    if (m_ownWindow && (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)) {
        // Handed over once back in the event loop, when Qt has sent the window's creation to
        // the X server: the device looks it up on a connection of its own.
        QTimer::singleShot(0, this, &VideoCap::handOverWindow);
    }
    return QWidget::event(event);
}

void VideoCap::handOverWindow()
{
    if (!m_ownWindow)
        return;
    const quintptr window = testAttribute(Qt::WA_WState_Created) ? quintptr(internalWinId()) : 0;
    if (window == m_handedWindow)
        return;
    m_handedWindow = window;
    m_device.setPreviewWindow(window);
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
    m_dispatch.put(id, value);
    if (id == DispatchId::StatusLine) {
        m_statusLine = value.toInt();
        if (!m_pendingStatus.isEmpty())
            showStatus(m_pendingStatus);
    }
}

QVariant VideoCap::get(int id)
{
    return m_dispatch.get(id);
}

QVariant VideoCap::invoke(int id, const QVariantList &args)
{
    return m_dispatch.invoke(id, args);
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
