#include "capture/CaptureShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <array>

namespace CaptureShortcuts {

namespace {

struct Binding {
    std::array<int, 2> keyCodes;
    int modifierBit;
    Action action;
};

// Tested in this order; a press matches at most one.
constexpr std::array<Binding, 3> kBindings = {{
    {{VirtualKey::N, VirtualKey::Decimal}, ShiftBit::Ctrl, Action::TakeStill},
    {{VirtualKey::R, VirtualKey::F3}, ShiftBit::Alt, Action::StartStop},
    {{VirtualKey::S, VirtualKey::F4}, ShiftBit::Alt, Action::Stop},
}};

} // namespace

int virtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // X11 sends the keypad's decimal key as KP_Decimal (or KP_Separator on some layouts) with
    // Num Lock on and as KP_Delete with it off; Qt tells them from the main keys only by the
    // keypad modifier.
    if (keypad && (qtKey == Qt::Key_Period || qtKey == Qt::Key_Comma || qtKey == Qt::Key_Delete))
        return VirtualKey::Decimal;
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey; // the virtual-key codes of letters are their upper-case ASCII codes
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return keypad ? 0x60 + (qtKey - Qt::Key_0) : qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    // The modifier keys have key-down events of their own, as on Windows.
    switch (qtKey) {
    case Qt::Key_Shift:
        return VirtualKey::Shift;
    case Qt::Key_Control:
        return VirtualKey::Control;
    case Qt::Key_Alt:
        return VirtualKey::Menu;
    default:
        return 0;
    }
}

int virtualKeyCode(const QKeyEvent &event)
{
    return virtualKeyCode(event.key(), event.modifiers());
}

int shiftState(Qt::KeyboardModifiers modifiers)
{
    int shift = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        shift |= ShiftBit::Shift;
    if (modifiers.testFlag(Qt::ControlModifier))
        shift |= ShiftBit::Ctrl;
    if (modifiers.testFlag(Qt::AltModifier))
        shift |= ShiftBit::Alt;
    return shift;
}

Action actionFor(int keyCode, int shift)
{
    for (const Binding &binding : kBindings) {
        const bool key = keyCode == binding.keyCodes[0] || keyCode == binding.keyCodes[1];
        if (key && (shift & binding.modifierBit) != 0)
            return binding.action;
    }
    return Action::None;
}

KeyPreview::KeyPreview(WindowTest isWatched, Handler handler, QObject *parent)
    : QObject(parent), m_isWatched(std::move(isWatched)), m_handler(std::move(handler))
{
}

KeyPreview::~KeyPreview()
{
    if (m_installed && qApp)
        qApp->removeEventFilter(this);
}

void KeyPreview::install()
{
    if (m_installed)
        return;
    qApp->installEventFilter(this);
    m_installed = true;
}

bool KeyPreview::isPropagation(const QKeyEvent *event, const QWidget *receiver) const
{
    // QApplication hands an ignored key event to the receiver's parent, the same event object
    // with nothing in between. A new press always comes after a release or its own
    // ShortcutOverride, which end the propagation, so an event at the same address to the
    // parent is the old one only while that has not happened.
    return m_propagating && event == m_lastEvent && m_lastReceiver &&
           receiver == m_lastReceiver->parentWidget() && event->key() == m_lastKey &&
           event->modifiers() == m_lastModifiers && event->timestamp() == m_lastTimestamp;
}

bool KeyPreview::passOnWithoutText(QWidget *receiver, QKeyEvent *event)
{
    // Windows gives a control key-down without a character for Ctrl and Alt combinations;
    // Qt's controls would take the character of Alt+N or of Ctrl with the keypad's decimal key:
    // a text box inserts it, a list searches for it.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
                   event->nativeVirtualKey(), event->nativeModifiers(), QString(),
                   event->isAutoRepeat(), event->count(), event->device());
    copy.setTimestamp(event->timestamp());
    copy.setAccepted(event->isAccepted());
    m_resent = &copy;
    QCoreApplication::sendEvent(receiver, &copy);
    m_resent = nullptr;
    // The copy has been offered to each parent in turn already; the original ends here.
    m_propagating = false;
    event->accept();
    return true;
}

bool KeyPreview::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        if (m_handlerDepth == 0)
            m_propagating = false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !m_isWatched(widget->window()))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Accepted, the override delivers the key as a key press instead of trying shortcuts:
        // X11 never lets a QShortcut fire on the keypad's decimal key. The other capture keys
        // are the windows' own too, bound to no shortcut and to no standard key of a text box,
        // so their press comes to the same either way; offering them to the focused control's
        // override first would only match each against every standard key binding.
        const int keyCode = virtualKeyCode(*key);
        if (keyCode == VirtualKey::Decimal ||
            actionFor(keyCode, shiftState(key->modifiers())) != Action::None) {
            key->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyRelease: {
        if (m_handlerDepth == 0)
            m_propagating = false;
        // A text box does nothing with a key's release but restart its cursor's blink, which
        // repaints the box: twice a still for Ctrl+N. The releases of the capture keys, and of
        // Ctrl and Alt that they are pressed with, stop before the watched windows' text boxes.
        // A hand often lets go of Ctrl before N: that N comes without Ctrl and is still the
        // capture key's release. An auto-repeat's release leaves the key down.
        // The one release is offered to the window, its focused widget and their parents: it
        // is told on its first widget, and known again by the rest.
        auto *key = static_cast<QKeyEvent *>(event);
        if (!watched->isWidgetType())
            return false;
        if (key != m_release || key->timestamp() != m_releaseTimestamp ||
            key->key() != m_releaseKey) {
            m_release = key;
            m_releaseTimestamp = key->timestamp();
            m_releaseKey = key->key();
            m_releaseOfCaptureKey = key->isAutoRepeat() ? m_captureKeysDown.contains(key->key())
                                                        : m_captureKeysDown.remove(key->key());
        }
        const bool captureKeyUp = m_releaseOfCaptureKey;
        auto *box = qobject_cast<QLineEdit *>(watched);
        if (!box || !m_isWatched(box->window()))
            return false;
        const int keyCode = virtualKeyCode(*key);
        return captureKeyUp || keyCode == VirtualKey::Control || keyCode == VirtualKey::Menu ||
               actionFor(keyCode, shiftState(key->modifiers())) != Action::None;
    }
    case QEvent::KeyPress: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || !m_isWatched(widget->window()))
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (key == m_resent)
            return false;
        if (isPropagation(key, widget)) {
            m_lastReceiver = widget;
            return false;
        }
        const auto remember = [&] {
            m_lastEvent = key;
            m_lastReceiver = widget;
            m_lastKey = key->key();
            m_lastModifiers = key->modifiers();
            m_lastTimestamp = key->timestamp();
            m_propagating = true;
        };
        remember();
        const QPointer<QWidget> alive(widget);
        ++m_handlerDepth;
        m_handler(virtualKeyCode(*key), shiftState(key->modifiers()));
        --m_handlerDepth;
        // Keys handled inside the handler (a capture processes window events) overwrote the
        // record; this event still goes on to its widget and maybe its parents.
        if (!alive) {
            // Closed meanwhile (its deferred deletion ran in a nested event loop): there is
            // no widget left to hand the key to.
            m_propagating = false;
            return true;
        }
        remember();
        const int keyCode = virtualKeyCode(*key);
        if (keyCode == VirtualKey::F4 && (shiftState(key->modifiers()) & ShiftBit::Alt) != 0) {
            // Alt+F4 goes on to close the window it was pressed in. A window manager takes the
            // key itself and sends a close request; without one the key arrives here, and the
            // close is done as the window manager would.
            m_propagating = false;
            widget->window()->close();
            return true;
        }
        const int shift = shiftState(key->modifiers());
        const bool captureKey = actionFor(keyCode, shift) != Action::None;
        if (captureKey)
            m_captureKeysDown.insert(key->key());
        if ((shift & ShiftBit::Alt) == 0 && !captureKey)
            return false;
        // Alt with a key and the capture keys change no text box, as on Windows, where they
        // come as key-downs without a character. A text box acts on more than characters:
        // Alt+Backspace undoes and Ctrl with the keypad's Delete deletes a word in it, so such a
        // key skips the box and goes on to its parent, as a key that the box ignores would.
        if (qobject_cast<QLineEdit *>(widget) && widget->parentWidget())
            return passOnWithoutText(widget->parentWidget(), key);
        if (!key->text().isEmpty())
            return passOnWithoutText(widget, key);
        return false;
    }
    default:
        return false;
    }
}

} // namespace CaptureShortcuts
