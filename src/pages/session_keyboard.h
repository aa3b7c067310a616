#pragma once

#include "widgets/window/window_keyboard.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// What holds a session window's keys when nothing else does: the picture of the shown session,
// unless a text field or the window's chat box holds them. The window's keyboard
// (WindowKeyboard) decides, after the rules every window shares; this policy decides again at
// every change of the window's focus, of what it shows, or of a menu or popup (which gives the
// focus back to whatever held it when it opened, without a focus change to watch).
class SessionWindowKeyboard : public KeyboardPolicy {
    Q_OBJECT
public:
    // The one of the window (made at its first use; it goes with the window).
    static SessionWindowKeyboard *of(QWidget *window) { return WindowKeyboard::policy<SessionWindowKeyboard>(window); }

    // A session's picture; it takes the keyboard while it is shown. Pictures leave by going.
    void addPicture(QWidget *picture);
    // A page was just shown by the user's choice (a tab picked): decided now, in this turn,
    // so that the next key goes to the picture of the page the user chose.
    void settleNow();

    bool note(QWidget *widget, QEvent *event) override;
    bool settle(QWidget *window, QWidget *focus) override;
    bool sendsOut(const QWidget *widget) const override;

private:
    QWidget *shownPicture(const QWidget *window) const;

    QList<QPointer<QWidget>> _pictures;
};
