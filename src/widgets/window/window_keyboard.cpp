#include "widgets/window/window_keyboard.h"

#include "widgets/dialogs/overlay_dialog_entry.h"
#include "widgets/dialogs/window_keys.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

bool KeyboardPolicy::note(QWidget *, QEvent *)
{
    return false;
}

void KeyboardPolicy::passed() {}

bool KeyboardPolicy::sendsOut(const QWidget *) const
{
    return false;
}

bool KeyboardPolicy::decidesEarlyKeys() const
{
    return false;
}

WindowKeyboard *KeyboardPolicy::keyboard() const
{
    return qobject_cast<WindowKeyboard *>(parent());
}

void KeyboardPolicy::reconsider(int delayMs)
{
    if (WindowKeyboard *keys = keyboard())
        keys->reconsider(delayMs);
}

WindowKeyboard *WindowKeyboard::of(const QWidget *window)
{
    return window ? window->window()->findChild<WindowKeyboard *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void WindowKeyboard::install(QWidget *window, KeyboardPolicy *policy)
{
    WindowKeyboard *keyboard = of(window);
    if (!keyboard)
        keyboard = new WindowKeyboard(window);
    // One policy a window: a new one replaces the old.
    delete keyboard->_policy.data();
    policy->setParent(keyboard);
    keyboard->_policy = policy;
    keyboard->reconsider();
}

WindowKeyboard::WindowKeyboard(QWidget *window) : QObject(window), _window(window)
{
    qApp->installEventFilter(this);
}

void WindowKeyboard::reconsider(int delayMs)
{
    if (std::exchange(_scheduled, true))
        return;
    QPointer<WindowKeyboard> self(this);
    QTimer::singleShot(delayMs, this, [self] {
        if (!self)
            return;
        self->_scheduled = false;
        self->decideNow();
    });
}

void WindowKeyboard::keepInSight()
{
    if (std::exchange(_sightScheduled, true))
        return;
    QPointer<WindowKeyboard> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->_window)
            return;
        self->_sightScheduled = false;
        if (!windowKeys::keepInDialog(self->_window))
            windowKeys::dropUnusableFocus(self->_window);
    });
}

bool WindowKeyboard::decideNow()
{
    if (!_window || !_policy)
        return false;
    // Only in the window the user is in, with nothing open over it.
    if (!_window->isActiveWindow() || QApplication::activePopupWidget()) {
        _policy->passed();
        return false;
    }
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        // A press under way may put the focus where the user clicked: decided once it ends.
        reconsider(kHeldButtonRecheckMs);
        return false;
    }
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() != _window)
        return false;
    // A dialog shown over the window holds the keys while it is there, whichever page shows
    // under it (the toolkit hands them along the tab chain to what came forward).
    if (windowKeys::keepInDialog(_window)) {
        _policy->passed();
        return QApplication::focusWidget() != focus;
    }
    if (windowKeys::dropUnusableFocus(_window))
        focus = nullptr;
    return _policy->settle(_window, focus);
}

bool WindowKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        break;
    default:
        return false;
    }
    if (!_window || !_policy || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    const bool ours = w->window() == _window;
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && ours && w == QApplication::focusWidget() &&
        windowKeys::shownDialog(_window) && !windowKeys::insideShownDialog(w)) {
        // A key typed as a dialog came, before the dialog took the keys on its next turn: the
        // dialog takes them now, and the key goes to it.
        windowKeys::keepInDialog(_window);
        if (QWidget *now = QApplication::focusWidget(); now && now != w && windowKeys::insideShownDialog(now)) {
            QCoreApplication::sendEvent(now, event);
            return true;
        }
    }
    if (type == QEvent::ShortcutOverride)
        return false;
    if (type == QEvent::KeyPress && ours && _scheduled && _policy->decidesEarlyKeys()) {
        // Seen by every widget the key passes on its way up: only the one it was typed in (the
        // window itself while no widget has the focus). A key typed before the decision's turn
        // came goes where the decision puts the keyboard.
        QWidget *focus = QApplication::focusWidget();
        if (w == (focus ? focus : _window.data())) {
            _scheduled = false;
            if (decideNow())
                if (QWidget *now = QApplication::focusWidget(); now && now != w) {
                    QCoreApplication::sendEvent(now, event);
                    return true;
                }
        }
    }
    bool again = _policy->note(w, event);
    if (ours && w != _window) {
        if ((type == QEvent::Hide || type == QEvent::EnabledChange))
            keepInSight();
        // A dialog going hands the keys back; a dialog under the one in front takes none.
        if (type == QEvent::Hide && qobject_cast<OverlayDialogEntry *>(w))
            again = true;
        if (type == QEvent::FocusIn && windowKeys::coveredDialog(w))
            again = true;
    }
    if (type == QEvent::WindowActivate && w == _window)
        again = true;
    if (again)
        reconsider();
    return false;
}
