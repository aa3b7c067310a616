#include "widgets/window/keyboard_monitor.h"

#include "base/debug_log.h"
#include "widgets/window/chat_keys_view.h"
#include "widgets/controls/popup_menu.h"
#include "widgets/dialogs/overlay_dialog_entry.h"
#include "widgets/window/window_keyboard.h"
#include "widgets/dialogs/window_keys.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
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

// Every monitor installed (the program's; a test's own).
QList<KeyboardMonitor *> &monitors()
{
    static QList<KeyboardMonitor *> all;
    return all;
}

// Where typed text leaves the program: a chat's input, or what the window's keyboard policy says
// sends out (a session's picture).
enum class Target { none, chat, peer };

Target targetOf(const QWidget *w)
{
    if (!w)
        return Target::none;
    if (const ChatKeysView *chat = ChatKeysView::around(w); chat && chat->chatInput() == w)
        return Target::chat;
    const WindowKeyboard *keyboard = WindowKeyboard::of(w->window());
    return keyboard && keyboard->policy() && keyboard->policy()->sendsOut(w) ? Target::peer : Target::none;
}

// The chat a chat's input writes to now, or nothing for another widget.
QString chatOf(const QWidget *w)
{
    const ChatKeysView *chat = ChatKeysView::around(w);
    return chat && chat->chatInput() == w ? chat->inputChat() : QString();
}

// Whether the widget lies in a menu (its own window) or in a shown dialog: acts there answer it.
bool inMenuOrDialog(const QWidget *w)
{
    const QWidget *window = w->window();
    return window->windowType() == Qt::Popup || dynamic_cast<const PopupMenuHost *>(window) || windowKeys::insideShownDialog(w);
}

bool typesText(const QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return true;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

quint32 keyId(const QKeyEvent *event)
{
    return event->nativeScanCode() ? event->nativeScanCode() : quint32(event->key());
}

} // namespace

KeyboardMonitor::KeyboardMonitor(QObject *parent) : QObject(parent)
{
    _clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    monitors().append(this);
    _rest.setSingleShot(true);
    _rest.setInterval(kRestMs);
    connect(&_rest, &QTimer::timeout, this, &KeyboardMonitor::checkHolder);
    qApp->installEventFilter(this);
}

KeyboardMonitor::~KeyboardMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
    monitors().removeAll(this);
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
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (watched->isWidgetType())
            notePress(static_cast<QWidget *>(watched), event);
        else if (watched->isWindowType())
            noteWindowPress(static_cast<QWindow *>(watched), static_cast<QMouseEvent *>(event)->timestamp());
        break;
    case QEvent::Close:
        // The window system's close (the user's Alt+F4, a caption's button): an act on it.
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow() && event->spontaneous())
            noteAct(static_cast<QWidget *>(watched));
        break;
    case QEvent::FocusIn:
        if (watched->isWidgetType() && _tabKey) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            auto *w = static_cast<QWidget *>(watched);
            if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && !inMenuOrDialog(w))
                choose(w->window(), w, false, QStringLiteral("Tab onto %1").arg(described(w)));
        }
        if (watched->isWidgetType())
            _rest.start();
        break;
    case QEvent::WindowActivate:
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            noteActivated(static_cast<QWidget *>(watched));
        _rest.start();
        break;
    case QEvent::Show:
        if (watched->isWidgetType() && qobject_cast<OverlayDialogEntry *>(watched))
            noteDialogShown(static_cast<QWidget *>(watched));
        if (watched->isWidgetType())
            _rest.start();
        break;
    case QEvent::Hide:
        // A window the program hid before it came forward: the program's ask for it has ended
        // (a minimised window keeps it).
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow() && !event->spontaneous())
            _asked.removeIf([watched](const Asked &asked) { return !asked.window || asked.window == watched; });
        if (watched->isWidgetType())
            _rest.start();
        break;
    case QEvent::FocusOut:
    case QEvent::EnabledChange:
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
    if (type == QEvent::KeyPress)
        noteTyped(receiver, event);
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

void KeyboardMonitor::noteAct(QWidget *window)
{
    _actAt = _clock();
    _actWindow = window;
    _actTyping = false;
}

void KeyboardMonitor::choose(QWidget *window, QWidget *widget, bool any, const QString &how)
{
    _choice = {window, widget, chatOf(widget), any, false, false, how};
    _chosenIn.insert(window, {any ? nullptr : widget, _choice.chat});
}

bool KeyboardMonitor::chose(const QWidget *target) const
{
    // A later start of the program asked for a peer: the picture the program shows for it.
    if (!_choice.window)
        return _choice.byWindow && targetOf(target) == Target::peer;
    if (_choice.window != target->window())
        return false;
    if (_choice.any)
        return true;
    if (_choice.peers)
        return targetOf(target) == Target::peer;
    // The chat's input, for the chat it was chosen for (the one input shows the chat shown).
    if (_choice.widget && (_choice.widget == target || target->isAncestorOf(_choice.widget)))
        return _choice.chat.isEmpty() || _choice.chat == chatOf(target);
    if (!_choice.byWindow)
        return false;
    // The window made active: a peer's picture; a chat's input when the user chose nothing
    // else in the window before.
    return targetOf(target) == Target::peer || !_choice.widget;
}

void KeyboardMonitor::notePress(QWidget *receiver, QEvent *event)
{
    // A press goes on to the receiver's parents when the receiver leaves it: its first receiver
    // is the one that counts.
    const quint64 time = static_cast<QMouseEvent *>(event)->timestamp();
    if (event == _press && time == _pressTime && _pressReceiver && receiver->isAncestorOf(_pressReceiver))
        return;
    _press = event;
    _pressTime = time;
    _pressReceiver = receiver;
    QWidget *window = receiver->window();
    // The window took the same press first (noteWindowPress): the choices before it hold.
    const bool sameAsWindows = _lastPress.window == window && _lastPress.time == time;
    if (!sameAsWindows)
        _lastPress = {};
    noteAct(window);
    if (inMenuOrDialog(receiver) || QApplication::activePopupWidget())
        return;
    for (QWidget *w = receiver; w && w != window; w = w->parentWidget()) {
        if (targetOf(w) != Target::none || windowKeys::takesTyping(w)) {
            _lastPress = {};
            return choose(window, w, false, QStringLiteral("a press on %1").arg(described(w)));
        }
        if (const ChatKeysView *chat = ChatKeysView::around(w); chat && chat->chatMessageList() == w) {
            _lastPress = {};
            return choose(window, w, false, QStringLiteral("a press on the message list %1").arg(described(w)));
        }
    }
    if (!sameAsWindows)
        _lastPress = {window, time, _clock(), _choice, _chosenIn.value(window), _chosenIn.contains(window)};
    choose(window, nullptr, true, QStringLiteral("a press on %1").arg(described(receiver)));
}

void KeyboardMonitor::noteDialogShown(QWidget *entry)
{
    // A question the user's last press asked (the close button's): the press chose no chat.
    QWidget *window = entry->window();
    const PressChoice press = std::exchange(_lastPress, {});
    if (!press.window || press.window != window || _choice.window != window || !_choice.any || _clock() - press.atMs > kQuestionMs)
        return;
    Choice before = press.before;
    // The press that made the window active: the choice before that activation.
    if (before.byWindow && before.window == window && _activatedAt >= 0 && press.atMs - _activatedAt < kClickActivationMs)
        before = _beforeActivation;
    const QString how = QStringLiteral("%1, then a press that asked a question (%2)").arg(before.how, _choice.how);
    if (before.window == window)
        _choice = before;
    else
        _choice = {window, nullptr, {}, false, false, true, {}};
    _choice.how = how;
    if (press.hadChosen)
        _chosenIn.insert(window, press.chosenBefore);
    else
        _chosenIn.remove(window);
}

void KeyboardMonitor::noteTyped(QWidget *receiver, const QKeyEvent *event)
{
    const int key = event->key();
    if (windowKeys::onlyModifies(key))
        return;
    QWidget *window = receiver->window();
    _lastPress = {};
    if (!event->isAutoRepeat())
        noteAct(window);
    if (inMenuOrDialog(receiver))
        return;
    const Target target = targetOf(receiver);
    if (target != Target::none && typesText(event) && !chose(receiver))
        breach(QStringLiteral("(d) text typed (%1) reached %2, %3, which the user's last act did not choose: %4")
                   .arg(keyName(event), described(receiver),
                        target == Target::chat ? QStringLiteral("a chat's input") : QStringLiteral("sent to a peer"), _choice.how));
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        _tabKey = true;
        QTimer::singleShot(0, this, [this] { _tabKey = false; });
        return;
    }
    const bool field = windowKeys::takesTyping(receiver);
    _actTyping = field && key != Qt::Key_Return && key != Qt::Key_Enter && (typesText(event) || key == Qt::Key_Backspace || key == Qt::Key_Delete);
    // A shortcut of the window (a tab switched from the keyboard) chooses what it shows.
    if (!typesText(event) && (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        choose(window, nullptr, true, QStringLiteral("a shortcut in %1").arg(described(window)));
        return;
    }
    // Typing goes on where it went: what the user types in, the user chose.
    if (typesText(event) && (target != Target::none || field))
        choose(window, receiver, false, QStringLiteral("typing in %1").arg(described(receiver)));
}

void KeyboardMonitor::noteActivated(QWidget *window)
{
    if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
        return;
    const qint64 now = _clock();
    bool askedFor = false;
    for (qsizetype i = _asked.size() - 1; i >= 0; --i) {
        const Asked asked = _asked.at(i);
        if (!asked.window || asked.window == window || now - asked.atMs > 60000)
            _asked.removeAt(i);
        if (asked.window != window)
            continue;
        askedFor = true;
        if (!asked.breach.isEmpty())
            breach(asked.breach);
    }
    // Made active by the window system, not by the program: the user's switch to it.
    if (!askedFor)
        noteAct(window);
    if (_choice.window == window)
        return;
    const Chosen before = _chosenIn.value(window);
    _beforeActivation = _choice;
    _activatedAt = now;
    _choice = {window, before.widget, before.chat, false, true, false, QStringLiteral("the window system made %1 active").arg(described(window))};
}

void KeyboardMonitor::noteAskedToActivate(QWidget *window)
{
    if (!window)
        return;
    for (KeyboardMonitor *monitor : monitors())
        monitor->noteAsked(window);
}

void KeyboardMonitor::noteUserActedOutside()
{
    for (KeyboardMonitor *monitor : monitors()) {
        monitor->noteAct(nullptr);
        monitor->_choice = {nullptr, nullptr, {}, false, true, false, QStringLiteral("a later start of the program")};
    }
}

void KeyboardMonitor::noteWindowPress(QWindow *handle, quint64 time)
{
    // The window system hands a press to the window first; a part of the window's own (its
    // caption's tab strip) may take it there before any widget sees it: a press in the window,
    // on what takes no typing, unless a dialog or menu is shown there.
    QWidget *window = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->windowHandle() == handle) {
            window = top;
            break;
        }
    if (!window || window->windowType() == Qt::Popup || dynamic_cast<PopupMenuHost *>(window))
        return;
    noteAct(window);
    _lastPress = {};
    if (!QApplication::activePopupWidget() && !windowKeys::shownDialog(window) && !shownMenuOf(window)) {
        _lastPress = {window, time, _clock(), _choice, _chosenIn.value(window), _chosenIn.contains(window)};
        choose(window, nullptr, true, QStringLiteral("a press in %1").arg(described(window)));
    }
}

void KeyboardMonitor::noteAsked(QWidget *window)
{
    KeyboardMonitor *self = this;
    const qint64 now = self->_clock();
    QString why;
    // Before the user's first act the program's start brings its windows; the window the user
    // acted in is the user's.
    if (self->_actAt >= 0 && self->_actWindow != window) {
        const QString where = self->_actWindow ? described(self->_actWindow) : QStringLiteral("a later start of the program");
        const QString last = QStringLiteral("the user's last act was in %1, %2 ms before").arg(where).arg(now - self->_actAt);
        if (now - self->_actAt > kAnswerMs)
            why = QStringLiteral("by itself (%1)").arg(last);
        else if (self->_actTyping)
            why = QStringLiteral("while the user typed into another window (%1)").arg(last);
    }
    if (!why.isEmpty())
        why = QStringLiteral("(c) the program gave the keys to %1 %2").arg(described(window), why);
    // The latest ask is the one the window's coming answers.
    self->_asked.removeIf([window](const Asked &asked) { return !asked.window || asked.window == window; });
    self->_asked.append({window, now, why});
}
