#include "pages/session_keyboard.h"

#include "widgets/chat/draggable_chat_window.h"
#include "widgets/dialogs/overlay_dialog_entry.h"
#include "widgets/dialogs/window_keys.h"

#include <QEvent>

namespace {

// Where a key typed now belongs to the user's own text or choice, not to the peer: a text
// field, a list box, or anything inside a dialog or the window's chat box.
bool holdsTypedInput(const QWidget *focus)
{
    if (windowKeys::takesTyping(focus))
        return true;
    for (const QWidget *w = focus; w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<const OverlayDialogEntry *>(w) || qobject_cast<const DraggableChatWindow *>(w))
            return true;
    return false;
}

} // namespace

void SessionWindowKeyboard::addPicture(QWidget *picture)
{
    _pictures.removeIf([](const QPointer<QWidget> &p) { return !p; });
    if (!_pictures.contains(picture))
        _pictures.append(picture);
    reconsider();
}

void SessionWindowKeyboard::settleNow()
{
    if (WindowKeyboard *keys = keyboard())
        keys->decideNow();
}

bool SessionWindowKeyboard::note(QWidget *widget, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::WindowActivate:
    case QEvent::Show:
    case QEvent::Hide:
        break;
    default:
        return false;
    }
    const WindowKeyboard *keys = keyboard();
    // The window's own widgets, and any popup.
    return keys && (widget->window() == keys->window() || widget->windowType() == Qt::Popup);
}

QWidget *SessionWindowKeyboard::shownPicture(const QWidget *window) const
{
    for (const QPointer<QWidget> &p : _pictures)
        if (p && p->isVisible() && p->window() == window)
            return p;
    return nullptr;
}

bool SessionWindowKeyboard::settle(QWidget *window, QWidget *focus)
{
    QWidget *picture = shownPicture(window);
    if (!picture || focus == picture)
        return false;
    if (focus && holdsTypedInput(focus))
        return false;
    picture->setFocus(Qt::OtherFocusReason);
    return true;
}

bool SessionWindowKeyboard::sendsOut(const QWidget *widget) const
{
    for (const QPointer<QWidget> &p : _pictures)
        if (p == widget)
            return true;
    return false;
}
