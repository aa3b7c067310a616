#pragma once

#include "widgets/window/window_keyboard.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// What holds the main window's keys when nothing else does: what the user last typed in, the ID
// field when the user typed in nothing else (or what was typed in has gone). A widget the user
// put the keyboard into himself (a click into a field or a list, Tab) keeps it; a click on what
// takes no typing (the caption, a button) is decided too. The window's keyboard (WindowKeyboard)
// decides, after the rules every window shares; this policy decides again when another window of
// the program hides, a menu or popup closes, or the toolkit moves the focus where the user never
// chose (after an activation without a focused widget, the first widget of the tab chain).
class MainWindowKeyboard : public KeyboardPolicy {
    Q_OBJECT
public:
    // The one of the window (made at its first use; it goes with the window).
    static MainWindowKeyboard *of(QWidget *window) { return WindowKeyboard::policy<MainWindowKeyboard>(window); }

    // The user asked for a new connection from another window: the ID field takes the keyboard
    // once the window is active, whatever the user typed in before.
    void giveToIdField();

    bool note(QWidget *widget, QEvent *event) override;
    bool settle(QWidget *window, QWidget *focus) override;
    // A key typed just after the window was made active goes where the keys go (the ID field
    // after a switch back).
    bool decidesEarlyKeys() const override { return true; }

private:
    QWidget *target(const QWidget *window) const;
    bool usable(const QWidget *w, const QWidget *window) const;
    QWidget *window() const;

    // The widget the user last typed in.
    QPointer<QWidget> _typedIn;
    // The widget the user last put the keyboard into (a click, Tab, a shortcut), while it has
    // not lost it to anything but another window or a menu.
    QPointer<QWidget> _givenByUser;
    // The user asked for a new connection from another window (giveToIdField): the ID field's
    // text is selected when the keyboard arrives there, unless the user typed or chose a place
    // in the window first.
    bool _newConnection = false;
    bool _tabPressed = false;
};
