/*
 * Switches the texts of a live window to another language by working backwards from what is shown:
 * a text is looked up for the translation key it came from, and that key is translated again. The
 * work runs in two passes, first collecting setters with their keys, then applying them. It covers
 * the host window if there is one, and otherwise the window around the root overlay.
 */
#include "widgets/window/widget_retranslation.h"

#include "foundation/language_switch.h"
#include "foundation/root_overlay.h"
#include "foundation/window_context.h"
#include "widgets/window/host_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace {

// Shows every text under root (labels, buttons, tips, placeholders, list entries) that is a
// remembered translation in the language now chosen.
void retranslateWidgets(LanguageSwitch &languageSwitch, WindowContext &window, QWidget *root)
{
    if (!root)
        return;
    // The keys first: translating below remembers the new texts.
    QList<std::pair<std::function<void(const QString &)>, QString>> updates;
    // Queues a change only for text with a remembered key; empty text and text without a key stay
    // as they are.
    auto fresh = [&](const QString &text, auto &&set) {
        if (text.isEmpty())
            return;
        if (const std::optional<QString> key = languageSwitch.keyOf(text))
            updates.append({std::function<void(const QString &)>(set), *key});
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    // findChildren returns descendants only, so root is added by hand to have its own tip and
    // actions covered.
    widgets.prepend(root);
    for (QWidget *w : std::as_const(widgets)) {
        // Words of a plugin or a peer that must stay as they were given.
        if (keepsTextOnLanguageSwitch(w))
            continue;
        // The tip stands outside the type chain below, so a button, for example, gets both its tip
        // and its text renewed.
        fresh(w->toolTip(), [w](const QString &t) { w->setToolTip(t); });
        if (auto *label = qobject_cast<QLabel *>(w))
            fresh(label->text(), [label](const QString &t) { label->setText(t); });
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            fresh(button->text(), [button](const QString &t) { button->setText(t); });
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            fresh(edit->placeholderText(), [edit](const QString &t) { edit->setPlaceholderText(t); });
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            fresh(group->title(), [group](const QString &t) { group->setTitle(t); });
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i)
                fresh(combo->itemText(i), [combo, i](const QString &t) { combo->setItemText(i, t); });
        for (QAction *action : w->actions())
            fresh(action->text(), [action](const QString &t) { action->setText(t); });
    }
    for (const auto &[set, key] : std::as_const(updates))
        set(translate(window, key));
}

} // namespace

WindowServices::Retranslator widgetRetranslation()
{
    return [](LanguageSwitch &languageSwitch, WindowContext &window) {
        // The host window wins; the overlay's top-level window is the fallback, and with neither
        // the switch changes no widget here.
        if (HostWindow *host = HostWindow::of(window.hostWindow()))
            retranslateWidgets(languageSwitch, window, host);
        else if (auto *overlay = qobject_cast<QWidget *>(window.rootOverlay().overlay()))
            retranslateWidgets(languageSwitch, window, overlay->window());
    };
}
