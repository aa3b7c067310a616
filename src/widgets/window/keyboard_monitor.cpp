#include "widgets/window/keyboard_monitor.h"

#include "base/debug_log.h"
#include "widgets/controls/popup_menu.h"
#include "widgets/dialogs/overlay_dialog_entry.h"
#include "widgets/window/window_keys.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>
#include <QWindow>

namespace {

QString described(const QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += QStringLiteral(" '%1'").arg(w->objectName());
    const QWidget *window = w->window();
    if (window != w)
        out += QStringLiteral(" in %1").arg(described(window));
    else
        out += QStringLiteral(" (window titled '%1')").arg(window->windowTitle());
    return out;
}

// The key by its name, never what it types: a breach may come while a password is typed.
QString keyName(const QKeyEvent *event)
{
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint())
        return QStringLiteral("a character key");
    return QKeySequence(event->key()).toString(QKeySequence::PortableText);
}

QString eventName(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
        return QStringLiteral("press");
    case QEvent::KeyRelease:
        return QStringLiteral("release");
    default:
        return QStringLiteral("shortcut check");
    }
}

bool inside(const QWidget *widget, const QWidget *container)
{
    return widget == container || container->isAncestorOf(widget);
}

// A menu of the window's own, shown as a window over it (a right-click menu, a menu route).
QWidget *shownMenuOf(const QWidget *window)
{
    for (QObject *child : window->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && w->isWindow() && w->isVisible() && dynamic_cast<PopupMenuHost *>(w))
            return w;
    }
    return nullptr;
}

// Why the widget cannot hold the keys, or nothing when it can.
QString unfitHolder(const QWidget *widget)
{
    if (!widget->isVisible())
        return QStringLiteral("is hidden");
    if (!widget->isEnabled())
        return QStringLiteral("is disabled");
    const QWidget *window = widget->window();
    if (!window->isVisible())
        return QStringLiteral("is in a hidden window");
    if (window->isMinimized())
        return QStringLiteral("is in a minimised window");
    return {};
}

quint32 keyId(const QKeyEvent *event)
{
    return event->nativeScanCode() ? event->nativeScanCode() : quint32(event->key());
}

} // namespace

KeyboardMonitor::KeyboardMonitor(QObject *parent) : QObject(parent)
{
    _rest.setSingleShot(true);
    _rest.setInterval(kRestMs);
    connect(&_rest, &QTimer::timeout, this, &KeyboardMonitor::checkHolder);
    qApp->installEventFilter(this);
}

KeyboardMonitor::~KeyboardMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyboardMonitor::wanted()
{
    const QByteArray value = qgetenv("TESSAVON_KEYBOARD_MONITOR");
    return !value.isEmpty() && value != "0";
}

KeyboardMonitor *KeyboardMonitor::installIfWanted()
{
    if (!wanted())
        return nullptr;
    debugPrint(QStringLiteral("keyboard monitor: on"));
    return new KeyboardMonitor(qApp);
}

bool KeyboardMonitor::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched->isWindowType())
            notePressIn(static_cast<QWindow *>(watched), static_cast<QKeyEvent *>(event));
        [[fallthrough]];
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        if (watched->isWidgetType())
            checkKey(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::EnabledChange:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowStateChange:
        if (watched->isWidgetType())
            _rest.start();
        break;
    default:
        break;
    }
    return false;
}

void KeyboardMonitor::checkKey(QWidget *receiver, QKeyEvent *event)
{
    // A key goes on to the receiver's parents when the receiver leaves it: its first receiver
    // is the one that counts.
    // (The same event object, not only one at the same place: a key sent from the same frame
    // may lie where the last one did.)
    const KeyEventId id{event, event->type(), event->key(), event->nativeScanCode(), event->timestamp()};
    if (id == _event && _eventReceiver && receiver->isAncestorOf(_eventReceiver))
        return;
    _event = id;
    _eventReceiver = receiver;
    const QEvent::Type type = event->type();
    const quint32 key = keyId(event);
    // A press comes to where its shortcut check went just before: checked there already.
    const bool checked =
        type == QEvent::KeyPress && _override.receiver == receiver && _override.key == key && _override.timestamp == event->timestamp();
    _override = type == QEvent::ShortcutOverride ? Override{receiver, key, event->timestamp()} : Override{};
    if (type == QEvent::KeyPress && !event->isAutoRepeat()) {
        Pressed &pressed = _pressedAt[key];
        pressed.receiver = receiver;
        if (!pressed.window)
            pressed.window = receiver->window();
    }
    if (type == QEvent::KeyRelease && !event->isAutoRepeat()) {
        const Pressed pressed = _pressedAt.take(key);
        // Let go where it went down (before a dialog or a menu came), or in the window it went
        // down in and that it closed (a question's Return): the window system hands the release
        // to the window until the keyboard has gone on.
        if (pressed.receiver == receiver || (pressed.window == receiver->window() && !receiver->window()->isVisible()))
            return;
    }
    if (checked)
        return;
    const QString what = QStringLiteral("%1 of %2").arg(eventName(type), keyName(event));
    if (const QString why = unfitHolder(receiver); !why.isEmpty()) {
        breach(QStringLiteral("(a) the %1 reached %2, which %3").arg(what, described(receiver), why));
        return;
    }
    if (QWidget *popup = QApplication::activePopupWidget(); popup && !inside(receiver, popup)) {
        breach(QStringLiteral("(b) the %1 reached %2 behind the menu %3").arg(what, described(receiver), described(popup)));
        return;
    }
    QWidget *window = receiver->window();
    if (dynamic_cast<PopupMenuHost *>(window))
        return;
    if (QWidget *menu = shownMenuOf(window)) {
        breach(QStringLiteral("(b) the %1 reached %2 behind the menu %3").arg(what, described(receiver), described(menu)));
        return;
    }
    if (OverlayDialogEntry *entry = windowKeys::shownDialog(window); entry && !inside(receiver, entry))
        breach(QStringLiteral("(b) the %1 reached %2 behind the dialog %3").arg(what, described(receiver), described(entry->dialog())));
}

void KeyboardMonitor::notePressIn(QWindow *window, const QKeyEvent *event)
{
    // The window system hands the key to the window before the window hands it to a widget,
    // where a filter of the program's (a dialog's, a menu's) may take it before this one sees it.
    if (event->isAutoRepeat())
        return;
    QWidget *widget = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->windowHandle() == window) {
            widget = top;
            break;
        }
    _pressedAt.insert(keyId(event), {nullptr, widget});
}

void KeyboardMonitor::checkHolder()
{
    _rest.stop();
    QWidget *focus = QApplication::focusWidget();
    const QString why = focus ? unfitHolder(focus) : QString();
    if (why.isEmpty()) {
        _holderBreach.clear();
        return;
    }
    const QString what = QStringLiteral("(a) the keys are held by %1, which %2").arg(described(focus), why);
    if (what == _holderBreach)
        return;
    _holderBreach = what;
    breach(what);
}

void KeyboardMonitor::breach(const QString &what)
{
    ++_breaches;
    _lastBreach =
        QStringLiteral("%1 %2 (clock %3 ms): %4").arg(QLatin1String(kBreachMark)).arg(_breaches).arg(QDateTime::currentMSecsSinceEpoch()).arg(what);
    debugPrint(_lastBreach);
    if (_onBreach)
        _onBreach(_lastBreach);
}
