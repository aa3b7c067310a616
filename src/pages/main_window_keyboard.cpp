#include "pages/main_window_keyboard.h"

#include "base/debug_log.h"
#include "widgets/dialogs/window_keys.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <utility>

namespace {

const QString kMainWindowIdField = QStringLiteral("remoteIdField");

QString focusName(const QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    const QString name = w->objectName();
    return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
}

} // namespace

QWidget *MainWindowKeyboard::window() const
{
    const WindowKeyboard *keys = keyboard();
    return keys ? keys->window() : nullptr;
}

void MainWindowKeyboard::giveToIdField()
{
    _typedIn = nullptr;
    _givenByUser = nullptr;
    _newConnection = true;
    reconsider();
}

bool MainWindowKeyboard::note(QWidget *w, QEvent *event)
{
    QWidget *window = this->window();
    if (!window)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Seen by every widget the key passes on its way up: only the one it was typed in.
        if (w != QApplication::focusWidget() || w->window() != window || w == window)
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
        } else if (!windowKeys::onlyModifies(key) && !windowKeys::insideShownDialog(w) && windowKeys::takesTyping(w, true)) {
            // A dialog's fields go with it; it hands the keyboard back itself.
            _typedIn = w;
            _givenByUser = w;
            _newConnection = false;
        }
        break;
    }
    case QEvent::FocusIn: {
        if (w->window() != window || windowKeys::insideShownDialog(w))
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
            return true;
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
            (next && (next->window() != window || windowKeys::insideShownDialog(next))))
            break;
        _givenByUser = nullptr;
        break;
    }
    case QEvent::Hide:
        // Another window of the program going (a session window closed or minimised, a menu or
        // popup closed).
        return w != window && w->isWindow() && w->windowType() != Qt::ToolTip;
    default:
        break;
    }
    return false;
}

bool MainWindowKeyboard::usable(const QWidget *w, const QWidget *window) const
{
    return w && w->window() == window && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

QWidget *MainWindowKeyboard::target(const QWidget *window) const
{
    if (usable(_typedIn, window))
        return _typedIn;
    auto *field = window->findChild<QLineEdit *>(kMainWindowIdField);
    return usable(field, window) ? field : nullptr;
}

bool MainWindowKeyboard::settle(QWidget *window, QWidget *focus)
{
    if (focus && focus == _givenByUser)
        return false;
    QWidget *to = target(window);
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
