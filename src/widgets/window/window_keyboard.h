#pragma once

#include <QObject>
#include <QPointer>

class QEvent;
class QWidget;
class WindowKeyboard;

// What holds a window's keys when nothing else does, for one kind of window (a session window's
// picture, the main window's ID field, the manager's chat input). The window's keyboard
// (WindowKeyboard) applies the rules every window shares before it asks the policy.
class KeyboardPolicy : public QObject {
    Q_OBJECT
public:
    // An event on its way to a widget (of this window, a popup, another window of the program)
    // that may move the keys: the policy notes what the user did. True when the keys are to be
    // decided again on the next turn.
    virtual bool note(QWidget *widget, QEvent *event);
    // The keys were not decided by the policy this time (the window is not the active one, a
    // menu is open, a dialog holds them): what the policy waited for lapses.
    virtual void passed();
    // Gives the keys to what holds them when nothing else does. `focus` is the window's focus
    // widget (shown, enabled; none when the window holds them itself). True when it moved them.
    virtual bool settle(QWidget *window, QWidget *focus) = 0;
    // Whether what is typed into the widget goes out of the program to a peer (a session's
    // picture): the window is there for it, and choosing the window chooses it.
    virtual bool sendsOut(const QWidget *widget) const;
    // Whether a key typed before the decision's turn came (just after the window was made
    // active) is decided first and handed to where the decision puts the keys.
    virtual bool decidesEarlyKeys() const;

    // The window's keyboard this policy belongs to.
    WindowKeyboard *keyboard() const;
    // Something that may have moved the keyboard happened: decided on the next turn.
    void reconsider(int delayMs = 0);

protected:
    KeyboardPolicy() = default;
};

// Where the keyboard goes in one window, decided in this one place for every kind of window:
//  - only in the active window, with no menu or popup open, once no mouse button is held (a
//    button that loses the focus while pressed forgets the click);
//  - a dialog shown over the window holds the keys while it is there (windowKeys::keepInDialog);
//  - a hidden or disabled widget never holds them (it lets them go);
//  - then the window's policy says what holds them when nothing else does.
// Every event that can move the keys passes through it (the window activated, a widget taking or
// losing the focus, a widget hidden or disabled, a dialog layer going, a menu closing), and the
// decision is made once on the next turn, when the toolkit has settled where it put the focus
// itself. Where the policy asks for it, a key typed before that turn (just after an activation)
// is decided first and goes where the decision put the keys.
class WindowKeyboard : public QObject {
    Q_OBJECT
public:
    static constexpr int kHeldButtonRecheckMs = 50;

    // The window's keyboard, or none.
    static WindowKeyboard *of(const QWidget *window);
    // The window's policy of the given kind, made with its keyboard at the first use (it goes
    // with the window).
    template <class Policy>
    static Policy *policy(QWidget *window)
    {
        if (!window)
            return nullptr;
        if (WindowKeyboard *keyboard = of(window->window()))
            if (auto *existing = qobject_cast<Policy *>(keyboard->_policy.data()))
                return existing;
        auto *made = new Policy;
        install(window->window(), made);
        return made;
    }

    QWidget *window() const { return _window; }
    KeyboardPolicy *policy() const { return _policy; }
    // Something that may have moved the keyboard happened: decided on the next turn.
    void reconsider(int delayMs = 0);
    // Decided now, in this turn (a page the user just chose). True when the keys moved.
    bool decideNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowKeyboard(QWidget *window);
    // Hands the window's keys to the policy (the keyboard takes it over).
    static void install(QWidget *window, KeyboardPolicy *policy);
    // On the next turn, also when the window is not the active one: a widget that holds the
    // window's keys and was hidden or disabled lets them go, unless a dialog keeps them.
    void keepInSight();

    QPointer<QWidget> _window;
    QPointer<KeyboardPolicy> _policy;
    bool _scheduled = false;
    bool _sightScheduled = false;
};
