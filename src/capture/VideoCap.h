#pragma once

#include "capture/CaptureDispatch.h"

#include <QVariant>
#include <QWidget>

class CaptureDevice;
class WindowHandles;

/// The capture control VideoCap1: the live preview, and the dispatch surface through which
/// the program configures the device, grabs frames and records. It decodes the dispatch ids into
/// the device's calls and keeps every value put; it holds the status line the program hands it
/// (id 5) and shows there what the device reports.
class VideoCap : public QWidget {
    Q_OBJECT

public:
    explicit VideoCap(CaptureDevice &device, QWidget *parent = nullptr);
    /// `handles` resolves the status line's handle put to id 5.
    VideoCap(CaptureDevice &device, WindowHandles &handles, QWidget *parent = nullptr);
    ~VideoCap() override;

    void put(int id, const QVariant &value);
    QVariant get(int id);
    QVariant invoke(int id, const QVariantList &args = {});

    float Width() const { return m_width; }
    float Height() const { return m_height; }
    void setWidth(float pixels);
    void setHeight(float pixels);

    CaptureDevice &device() const { return m_device; }
    /// Every value put, by id, also those the device took.
    const QHash<int, QVariant> &keptValues() const { return m_dispatch.keptValues(); }
    /// The status line's handle as put to id 5; 0 before.
    qint32 statusLine() const { return m_statusLine; }

    /// Gives the device the control's window to draw the frames into, now rather than once back
    /// in the event loop. For a caller that knows the window is on the screen: Qt's show()
    /// returns once the X server has mapped it.
    void handOverWindow();

signals:
    /// The device delivers frames after it did not: 18 and 19 may read true now.
    void answering();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showStatus(const QString &text);

    CaptureDevice &m_device;
    CaptureDispatch m_dispatch;
    WindowHandles *m_handles = nullptr;
    qint32 m_statusLine = 0;
    QString m_pendingStatus;
    float m_width = 320;
    float m_height = 240;
    bool m_ownWindow = false;    // on X: a native window, which the device may draw into
    quintptr m_handedWindow = 0; // the window the device was given
};
