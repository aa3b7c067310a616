#include "pages/main_window_keyboard.h"

#include "base/debug_log.h"
#include "widgets/dialogs/overlay_dialog_entry.h"
#include "widgets/window/window_keys.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <utility>

namespace {

const QString kMainWindowIdField = QStringLiteral("remoteIdField");
constexpr int kMainWindowHeldButtonMs = 50;

// A key that only modifies another (or switches a lock) is typed in nothing: the Alt of an
// Alt+Tab leaves the window.
bool keyOnlyModifies(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case 0:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

QString focusName(const QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    const QString name = w->objectName();
    return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
}

} // namespace

MainWindowKeyboard *MainWindowKeyboard::of(QWidget *window)
{
    if (!window)
        return nullptr;
    window = window->window();
    if (auto *existing = window->findChild<MainWindowKeyboard *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new MainWindowKeyboard(window);
}

MainWindowKeyboard::MainWindowKeyboard(QWidget *window) : QObject(window), _window(window)
{
    qApp->installEventFilter(this);
    reconsider();
}

void MainWindowKeyboard::reconsider(int delayMs)
{
    if (std::exchange(_scheduled, true))
        return;
    QPointer<MainWindowKeyboard> self(this);
    QTimer::singleShot(delayMs, this, [self] {
        if (!self)
            return;
        self->_scheduled = false;
        self->decide();
    });
}

void MainWindowKeyboard::giveToIdField()
{
    _typedIn = nullptr;
    _givenByUser = nullptr;
    _newConnection = true;
    reconsider();
}

bool MainWindowKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::FocusIn && type != QEvent::FocusOut && type != QEvent::WindowActivate && type != QEvent::Hide)
        return false;
    if (!_window || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    switch (type) {
    case QEvent::KeyPress: {
        // Seen by every widget the key passes on its way up: only the one it was typed in
        // (the window itself while no widget has the focus).
        QWidget *focus = QApplication::focusWidget();
        if (w != (focus ? focus : _window.data()) || w->window() != _window)
            break;
        if (_scheduled && decide()) {
            // A key typed before the decision's turn came (the window just activated): it
            // goes where the decision put the keyboard.
            if (QWidget *now = QApplication::focusWidget(); now && now != w) {
                QCoreApplication::sendEvent(now, event);
                return true;
            }
        }
        if (w == _window)
            break;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            // The focus the key moves is the user's.
            _tabPressed = true;
            QPointer<MainWindowKeyboard> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->_tabPressed = false;
            });
        } else if (!keyOnlyModifies(key) && !windowKeys::insideShownDialog(w) && windowKeys::takesTyping(w, true)) {
            // A dialog's fields go with it; it hands the keyboard back itself.
            _typedIn = w;
            _givenByUser = w;
            _newConnection = false;
        }
        break;
    }
    case QEvent::FocusIn: {
        if (w->window() == _window && windowKeys::coveredDialog(w)) {
            // A dialog under the one in front takes no keys.
            reconsider();
            break;
        }
        if (w->window() != _window || windowKeys::insideShownDialog(w))
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool tabbed = _tabPressed && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason);
        if (tabbed || reason == Qt::ShortcutFocusReason || (reason == Qt::MouseFocusReason && windowKeys::takesTyping(w, true))) {
            _givenByUser = w;
            _newConnection = false;
        } else if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            // A click on what takes no typing (the caption's tab strip, a button), or the
            // toolkit passing the keyboard along the tab chain, not the user's Tab, because the
            // widget that held it was hidden (the search field closed by its button): the keys
            // would go where the user never chose, or nowhere.
            reconsider();
        break;
    }
    case QEvent::FocusOut: {
        // Lent to another window, a menu or a dialog it comes back from, it stays the user's;
        // taken by anything else of the window (or dropped), it was the user's no more.
        if (w != _givenByUser)
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        QWidget *next = QApplication::focusWidget();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
            (next && (next->window() != _window || windowKeys::insideShownDialog(next))))
            break;
        _givenByUser = nullptr;
        break;
    }
    case QEvent::WindowActivate:
        if (w == _window)
            reconsider();
        break;
    case QEvent::Hide:
        // Another window of the program going (a session window closed or minimised, a menu
        // or popup closed), or a dialog of this window.
        if (w == _window)
            break;
        if (w->isWindow() ? w->windowType() != Qt::ToolTip : (w->window() == _window && qobject_cast<OverlayDialogEntry *>(w)))
            reconsider();
        break;
    default:
        break;
    }
    return false;
}

bool MainWindowKeyboard::usable(const QWidget *w) const
{
    return w && w->window() == _window && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

QWidget *MainWindowKeyboard::target() const
{
    if (usable(_typedIn))
        return _typedIn;
    auto *field = _window->findChild<QLineEdit *>(kMainWindowIdField);
    return usable(field) ? field : nullptr;
}

bool MainWindowKeyboard::decide()
{
    // Only in the window the user is in, with nothing open over it.
    if (!_window || !_window->isActiveWindow() || QApplication::activePopupWidget())
        return false;
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        // A press under way may put the focus where the user clicked: decided once it ends.
        reconsider(kMainWindowHeldButtonMs);
        return false;
    }
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->window() != _window)
        return false;
    // A dialog shown over the window holds the keyboard while it is there.
    if (windowKeys::keepInDialog(_window))
        return QApplication::focusWidget() != focus;
    if (focus && focus == _givenByUser && focus->isVisible())
        return false;
    QWidget *to = target();
    if (!to)
        return false;
    // Asked for a new connection: the ID field comes with its old text selected, so that the
    // ID typed next replaces it (also when the field held the keyboard already).
    if (std::exchange(_newConnection, false)) {
        if (auto *field = qobject_cast<QLineEdit *>(to); field && field->objectName() == kMainWindowIdField) {
            debugPrint(QStringLiteral("main window keyboard: to %1 for a new connection (from %2)").arg(focusName(to), focusName(focus)));
            if (to != focus)
                to->setFocus(Qt::ActiveWindowFocusReason);
            field->selectAll();
            return to != focus;
        }
    }
    if (to == focus)
        return false;
    debugPrint(QStringLiteral("main window keyboard: to %1 (from %2)").arg(focusName(to), focusName(focus)));
    // Given back, not newly taken: a field keeps its text and cursor as they were.
    to->setFocus(Qt::ActiveWindowFocusReason);
    return true;
}
