#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QKeyEvent;

/// The capture shortcuts: Windows virtual-key codes from Qt's key events, the three bindings of
/// the main and clip windows, and the key preview that hands every key press of those windows
/// to the main window's key-down handler before the focused control sees it.
namespace CaptureShortcuts {

/// Virtual-key codes the bindings use.
namespace VirtualKey {
constexpr int Shift = 16;
constexpr int Control = 17;
constexpr int Menu = 18; // Alt
constexpr int N = 78;
constexpr int R = 82;
constexpr int S = 83;
constexpr int Decimal = 110; // the numeric keypad's decimal point key
constexpr int F3 = 114;
constexpr int F4 = 115;
} // namespace VirtualKey

/// Shift state bits of a key-down handler.
namespace ShiftBit {
constexpr int Shift = 1;
constexpr int Ctrl = 2;
constexpr int Alt = 4;
} // namespace ShiftBit

/// The Windows virtual-key code of a Qt key, or 0 for keys without one here. Letters and digits
/// give their upper-case ASCII code whatever Shift and Caps Lock say; the keypad's decimal key
/// gives 110 with Num Lock on (Key_Period or Key_Comma) and off (Key_Delete), as long as the
/// keypad modifier marks it. Shift, Ctrl and Alt themselves give 16, 17 and 18.
int virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);
int virtualKeyCode(const QKeyEvent &event);

/// Shift state from Qt modifiers: 1 Shift, 2 Ctrl, 4 Alt.
int shiftState(Qt::KeyboardModifiers modifiers);

enum class Action {
    None,
    TakeStill, // Ctrl with N or the keypad's decimal key
    StartStop, // Alt with R or F3: the start/stop rule of the movie/burst command
    Stop,      // Alt with S or F4: the stop request
};

/// The binding a key press matches, tested in order: a binding fires when the key code is one
/// of its two and its modifier bit is set, whatever the other bits.
Action actionFor(int keyCode, int shift);

/// Application-level key preview. It sees each KeyPress for a widget whose window is one of the
/// watched windows before that widget does, calls the handler once per press (QApplication
/// offers a key that a child ignores to each parent in turn, through this filter again), and
/// never swallows the key: a key press that matches a binding, and any key pressed with Alt,
/// reaches the control without its character, as key-downs of Ctrl and Alt combinations do on
/// Windows; a text box is passed over for them (its parent gets the key), so that none of them
/// changes a box's text. AltGr is no Alt to Qt on X11 and types as ever. It accepts the
/// ShortcutOverride of the keypad's decimal key so that the key press is delivered at all. The
/// releases of the capture keys (also after their modifier's), and of Ctrl and Alt, do not
/// reach the watched windows' text boxes, which would only repaint their cursor for them.
class KeyPreview : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<void(int keyCode, int shift)>;
    using WindowTest = std::function<bool(const QWidget *window)>;

    KeyPreview(WindowTest isWatched, Handler handler, QObject *parent = nullptr);
    ~KeyPreview() override;

    /// Installs the filter on the application; it is removed when this object goes.
    void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isPropagation(const QKeyEvent *event, const QWidget *receiver) const;
    bool passOnWithoutText(QWidget *receiver, QKeyEvent *event);

    WindowTest m_isWatched;
    Handler m_handler;
    bool m_installed = false;
    int m_handlerDepth = 0;
    // The key press handled last, to recognise it when it is offered to the next parent.
    const QKeyEvent *m_lastEvent = nullptr;
    QPointer<QWidget> m_lastReceiver;
    int m_lastKey = 0;
    Qt::KeyboardModifiers m_lastModifiers;
    quint64 m_lastTimestamp = 0;
    bool m_propagating = false;
    const QKeyEvent *m_resent = nullptr;
    // The Qt keys pressed as capture keys and not yet released: their release is the capture
    // key's also when its modifier was let go first.
    QSet<int> m_captureKeysDown;
    const QKeyEvent *m_release = nullptr; // the release told last, and what it was
    quint64 m_releaseTimestamp = 0;
    int m_releaseKey = 0;
    bool m_releaseOfCaptureKey = false;
};

} // namespace CaptureShortcuts
