/*
 * Decides which widget of a window may keep the keyboard focus while overlay dialogs are open, and
 * answers small questions about keys and widgets. The front dialog is worked out from the widget
 * tree on each call, so no state is kept here that could go stale. Moving the focus into a dialog
 * and telling whether a dialog is covered both rest on that one answer.
 */
#include "widgets/dialogs/window_keys.h"

#include "base/debug_log.h"
#include "widgets/dialogs/overlay_dialog_entry.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

QString nameOf(const QWidget *w)
{
    if (!w)
        return QStringLiteral("nothing");
    const QString name = w->objectName();
    return name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name;
}

// Goes by type and read-only flag. A spin box itself yields false, but the line edit inside it is
// a widget of its own and passes.
bool editable(const QWidget *w)
{
    if (auto *line = qobject_cast<const QLineEdit *>(w))
        return !line->isReadOnly();
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(w))
        return !plain->isReadOnly();
    if (auto *rich = qobject_cast<const QTextEdit *>(w))
        return !rich->isReadOnly();
    return false;
}

// Whether b is drawn in front of a (both in one window): b inside a, or b's branch stacked above
// a's under the widget that holds both.
bool inFront(const QWidget *a, const QWidget *b)
{
    if (a->isAncestorOf(b))
        return true;
    if (b->isAncestorOf(a))
        return false;
    // Climbs from a to the first parent that also holds b, then compares the two branches there.
    // Qt keeps siblings in stacking order, last in front: with children [page, cover], a in page
    // and b in cover, 1 > 0 gives true.
    for (const QWidget *aBranch = a; aBranch->parentWidget(); aBranch = aBranch->parentWidget()) {
        const QWidget *common = aBranch->parentWidget();
        if (!common->isAncestorOf(b))
            continue;
        const QWidget *bBranch = b;
        while (bBranch->parentWidget() != common)
            bBranch = bBranch->parentWidget();
        const QObjectList &stack = common->children();
        return stack.indexOf(bBranch) > stack.indexOf(aBranch);
    }
    return false;
}

// Finds the nearest enclosing entry, the widget itself included. The climb stops at a window, so a
// popup opened from a dialog does not count as part of it.
OverlayDialogEntry *entryOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget())
        if (auto *entry = qobject_cast<const OverlayDialogEntry *>(w))
            return const_cast<OverlayDialogEntry *>(entry);
    return nullptr;
}

} // namespace

namespace windowKeys {

OverlayDialogEntry *shownDialog(const QWidget *window)
{
    if (!window)
        return nullptr;
    // The one in front: a dialog covered by another (a session's login box under the window's
    // close question) holds no keys, however late it came.
    OverlayDialogEntry *shown = nullptr;
    // The search also reaches entries in separate child windows, which the window() test leaves
    // out. For the same reason the argument must be a top-level window, or nothing matches.
    for (OverlayDialogEntry *entry : window->findChildren<OverlayDialogEntry *>())
        if (entry->window() == window && entry->isVisible() && entry->dialog() && (!shown || inFront(shown, entry)))
            shown = entry;
    return shown;
}

bool coveredDialog(const QWidget *widget)
{
    OverlayDialogEntry *entry = entryOf(widget);
    return entry && entry->isVisible() && shownDialog(entry->window()) != entry;
}

// Unlike shownDialog, this ignores stacking: a widget in a visible but covered dialog also gives
// true.
bool insideShownDialog(const QWidget *widget)
{
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget())
        if (auto *entry = qobject_cast<const OverlayDialogEntry *>(w))
            return entry->isVisible();
    return false;
}

// Returns true whenever a dialog is in front, whether or not the focus had to move, and false when
// there is none.
bool keepInDialog(QWidget *window)
{
    OverlayDialogEntry *entry = shownDialog(window);
    if (!entry)
        return false;
    QWidget *focus = QApplication::focusWidget();
    // Focus already within the front dialog stays put, so a repeated call does not pull the user
    // back to the first field.
    if (focus && focus->window() == window && focus->isVisible() && entryOf(focus) == entry)
        return true;
    QWidget *dialog = entry->dialog();
    QWidget *to = nullptr;
    for (QWidget *w : dialog->findChildren<QWidget *>())
        if (editable(w) && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus) {
            to = w;
            break;
        }
    // With no usable text field, the dialog takes the focus if its policy allows, otherwise the
    // entry does, made focusable below if needed.
    if (!to)
        to = dialog->focusPolicy() != Qt::NoFocus ? dialog : entry;
    if (to->focusPolicy() == Qt::NoFocus)
        to->setFocusPolicy(Qt::StrongFocus);
    debugPrint(QStringLiteral("keyboard: dialog '%1' keeps the keys (from %2)").arg(nameOf(dialog), nameOf(focus)));
    to->setFocus(Qt::OtherFocusReason);
    return true;
}

bool onlyModifies(int key)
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
    // Key events without a usable key code are treated like a lone modifier.
    case 0:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

// Judges by type alone, so read-only fields and combo boxes without text entry count too, unlike
// in editable().
bool takesTyping(const QWidget *w, bool lists)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QComboBox *>(w) || (lists && qobject_cast<const QAbstractItemView *>(w));
}

bool canHoldKeys(const QWidget *widget)
{
    if (!widget || !widget->isVisible() || !widget->isEnabled())
        return false;
    const QWidget *window = widget->window();
    // Qt still reports a minimized window as visible, hence the separate test.
    return window->isVisible() && !window->isMinimized();
}

bool dropUnusableFocus(QWidget *window)
{
    // A window out of sight keeps its focus for when it comes back.
    QWidget *focus = window && window->isVisible() ? window->focusWidget() : nullptr;
    // Focus on the window itself is left alone; only a hidden or disabled widget inside it loses
    // the focus, and only then is the result true.
    if (!focus || focus == window || (focus->isVisible() && focus->isEnabled()))
        return false;
    debugPrint(QStringLiteral("keyboard: the hidden %1 lets the keys go").arg(nameOf(focus)));
    focus->clearFocus();
    return true;
}

} // namespace windowKeys
