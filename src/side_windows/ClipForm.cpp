#include "side_windows/ClipForm.h"

#include "main_window/Tavrelo_main.h"
#include "platform/Clipboard.h"
#include "platform/LoadedWindows.h"
#include "profile/ProfileStore.h"

#include <QCloseEvent>
#include <QPainter>

ClipForm::ClipForm(Tavrelo_main &mainWindow, Clipboard &clipboard, const ProfileStore &profile,
                   LoadedWindows &loadedWindows)
    : QWidget(nullptr,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_mainWindow(mainWindow), m_clipboard(clipboard), m_profile(profile),
      m_loadedWindows(loadedWindows)
{
    setObjectName(QStringLiteral("ClipForm"));
    setWindowTitle(QStringLiteral("Clip"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Every pixel is painted: the picture, and the background colour around it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kDesignClientSize);
    move(kDesignPosition);
    m_loadedWindows.loaded(this);
    // The window has no owner, so nothing else would end it with the main window, whose
    // members it uses.
    connect(&m_mainWindow, &QObject::destroyed, this, [this] { delete this; });
}

// Touches neither the main window nor the loaded-window list: it may run while the main window
// is being destroyed. The list forgets a deleted window by itself.
ClipForm::~ClipForm() = default;

void ClipForm::GetClipBoard()
{
    // Two loaded windows are the main window and this one; with the folder chooser open too the
    // placement is left as it was saved last.
    if (m_loadedWindows.count() == 2)
        m_profile.SaveClipPlacement(this);
    m_picture = m_clipboard.image();
    update();
}

void ClipForm::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    if (m_picture.isNull())
        return;
    // One image pixel per device pixel, from the top-left corner; what does not fit is cut off.
    const qreal ratio = devicePixelRatioF();
    painter.drawImage(QRectF(0, 0, m_picture.width() / ratio, m_picture.height() / ratio),
                      m_picture);
}

void ClipForm::closeEvent(QCloseEvent *event)
{
    // Closing saves nothing; the picture goes with the window (WA_DeleteOnClose).
    m_loadedWindows.unloaded(this);
    event->accept();
}
