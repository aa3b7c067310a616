#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Where the keyboard goes in the main window, decided in this one place: what the user last
// typed in, the ID field when the user typed in nothing else (or what was typed in has gone).
// A widget the user put the keyboard into himself (a click into a field or a list, Tab) keeps
// it; a click on what takes no typing (the caption, a button) is decided too. Every event that can
// leave the keyboard nowhere or somewhere the user never chose passes through it - the window
// activated (by the user, by the window manager after another window closed or minimised, at
// the start), another window of the program hiding, a menu or popup closing, a dialog layer
// going, a tab switch - and the decision is made once on the next turn, when the toolkit has
// settled where it put the focus itself (after an activation without a focused widget, the
// first widget of the tab chain, which the user never chose).
class MainWindowKeyboard : public QObject {
    Q_OBJECT
public:
    // The one of the window (made at its first use; it goes with the window).
    static MainWindowKeyboard *of(QWidget *window);

    // Something that may have moved the keyboard happened: decided on the next turn.
    void reconsider(int delayMs = 0);
    // The user asked for a new connection from another window: the ID field takes the keyboard
    // once the window is active, whatever the user typed in before.
    void giveToIdField();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MainWindowKeyboard(QWidget *window);
    // Whether it moved the keyboard.
    bool decide();
    QWidget *target() const;
    bool usable(const QWidget *w) const;

    QPointer<QWidget> _window;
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
    bool _scheduled = false;
};
