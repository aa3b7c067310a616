#pragma once

class OverlayDialogEntry;
class QWidget;

// The rules every window's keyboard follows, whatever holds its keys when nothing else does:
// a dialog shown over the window holds them while it is there, a hidden or disabled widget never
// does. The window's keyboard (window_keyboard.h) applies them before its policy chooses; the
// keyboard monitor reads them.
namespace windowKeys {

// The dialog layer shown in the window that holds its keys (the one drawn in front), or none.
OverlayDialogEntry *shownDialog(const QWidget *window);
// Whether the widget lies inside a shown dialog layer that another one in front of it covers.
bool coveredDialog(const QWidget *widget);
// Whether the widget lies inside a dialog layer that is shown.
bool insideShownDialog(const QWidget *widget);
// While a dialog is shown in the window, the keys stay in it: given to it when the window's
// focus is elsewhere, a dialog it covers included (its first text field, else the dialog). True
// while a dialog is shown.
bool keepInDialog(QWidget *window);
// A key that only modifies another (or switches a lock) and is typed in nothing: the Alt of an
// Alt+Tab leaves the window.
bool onlyModifies(int key);
// What a user types into: text, a number, a choice (and, with lists, a list's type-ahead).
bool takesTyping(const QWidget *widget, bool lists = false);
// Whether the widget may hold the keys of its window: shown, enabled, in a shown window that is
// not minimised.
bool canHoldKeys(const QWidget *widget);
// A widget of the window that holds its keys and can hold them no more (hidden, disabled) lets
// them go: the window holds them, and nothing typed reaches it. True when it let them go.
bool dropUnusableFocus(QWidget *window);

} // namespace windowKeys
