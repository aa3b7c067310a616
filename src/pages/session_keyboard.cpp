#include "pages/session_keyboard.h"

#include "widgets/window/window_keys.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <utility>

namespace {

// Where a key typed now belongs to the user's own text or choice, not to the peer: a text
// field, a list box, or anything inside the window's chat box.
bool holdsTypedInput(const QWidget *focus)
{
    if (windowKeys::takesTyping(focus))
        return true;
    for (const QWidget *w = focus; w && !w->isWindow(); w = w->parentWidget())
        if (w->property("tvOverlayEntry").toBool())
            return true;
    return false;
}

constexpr int kHeldButtonRecheckMs = 50;

} // namespace

SessionWindowKeyboard *SessionWindowKeyboard::of(QWidget *window)
{
    if (!window)
        return nullptr;
    window = window->window();
    if (auto *existing = window->findChild<SessionWindowKeyboard *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new SessionWindowKeyboard(window);
}

SessionWindowKeyboard::SessionWindowKeyboard(QWidget *window) : QObject(window), _window(window)
{
    qApp->installEventFilter(this);
}

void SessionWindowKeyboard::addPicture(QWidget *picture)
{
    _pictures.removeIf([](const QPointer<QWidget> &p) { return !p; });
    if (!_pictures.contains(picture))
        _pictures.append(picture);
    reconsider();
}

void SessionWindowKeyboard::reconsider(int delayMs)
{
    if (std::exchange(_scheduled, true))
        return;
    QPointer<SessionWindowKeyboard> self(this);
    QTimer::singleShot(delayMs, this, [self] {
        if (!self)
            return;
        self->_scheduled = false;
        self->decide();
    });
}

void SessionWindowKeyboard::settleNow()
{
    if (_window)
        decide();
}

bool SessionWindowKeyboard::eventFilter(QObject *watched, QEvent *event)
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
    if (!watched->isWidgetType() || !_window)
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // The window's own widgets, and any popup (a menu of the window closing gives the focus
    // back to whatever held it when it opened, without a focus change to watch).
    if (w->window() == _window || w->windowType() == Qt::Popup)
        reconsider();
    return false;
}

QWidget *SessionWindowKeyboard::shownPicture() const
{
    for (const QPointer<QWidget> &p : _pictures)
        if (p && p->isVisible() && p->window() == _window)
            return p;
    return nullptr;
}

void SessionWindowKeyboard::decide()
{
    QWidget *picture = shownPicture();
    // Only in the window the user is in, with nothing open over it.
    if (!_window->isActiveWindow() || QApplication::activePopupWidget())
        return;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        // A button held down: a button that loses the focus now forgets it was pressed, and
        // the click would do nothing. Once it is let go.
        reconsider(kHeldButtonRecheckMs);
        return;
    }
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() != _window)
        return;
    // A question shown over the window holds the keys, whichever page shows under it (the
    // toolkit hands them along the tab chain to the picture of the page that came forward).
    if (windowKeys::keepInDialog(_window))
        return;
    if (!picture || focus == picture)
        return;
    if (focus && focus->isVisible() && holdsTypedInput(focus))
        return;
    picture->setFocus(Qt::OtherFocusReason);
}
