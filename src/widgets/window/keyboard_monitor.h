#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class QKeyEvent;
class QWidget;
class QWindow;

// Watches where the keyboard goes and logs each breach of the keyboard's rules, for the tests
// and for a person chasing a keyboard fault in the real program (TESSAVON_KEYBOARD_MONITOR=1):
//  (a) the widget that holds the keys (the focus widget of the active window) is shown, enabled
//      and in a shown window that is not minimised: checked as each key arrives, and once the
//      program has come to rest after a focus change, a show or hide, or a window's activation;
//  (b) while a dialog layer is shown in a window, or a menu (a popup, or a window's own
//      right-click menu), a key event reaches nothing behind it: its first receiver in that
//      window lies inside the dialog or the menu.
//  (c) the program never gives the keys to a window the user did not act on: a window the
//      program itself brings forward (HostWindow::focusWindow) is one the user's last act asked
//      for - it comes within kAnswerMs of that act, and not while the user was typing into a
//      field of another window (a key other than Return, which sends what was typed). Until the
//      user's first act every window belongs to the program's start. The window system's own
//      activations (a switch from the keyboard, a task bar, the next window after one closed)
//      are the user's, and so is the window system's close of a window.
//  (d) text typed reaches a chat's input or a peer (what a window's keyboard policy says sends
//      out: a session's picture) only when the user's last deliberate act chose that target: a
//      press on it or typing in it (a chat's input, for the chat it showed then); a press in its
//      window on what takes no typing and lists no messages (a button, a tab, the caption); Tab
//      onto it; the window made active by the window system, for a peer's picture, or for a
//      chat's input when the user chose nothing else in the window before (or that input, for
//      that chat). A press on a chat's message list, or into another field, chooses no target; a
//      press or key inside a dialog or menu leaves the choice made before it. A press that asks
//      a question (a dialog shown over its window right after it, as the close button's) chooses
//      no chat: the choice is the one before it (and before the activation the press made), in
//      the window; made in another window, only the window's peers are chosen.
// A key is let go where it went down (pressed before a dialog or menu came), or in the window
// it went down in and closed: neither counts.
// Each breach is one line of the debug log, starting with kBreachMark, that names the widgets
// (class, object name, window title). Off, nothing is installed: it costs nothing.
class KeyboardMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kBreachMark = "keyboard monitor: breach";
    // How long the program must have had no focus change, show, hide or activation before the
    // holder of the keys is checked: the program settles the keyboard on its next turns (a
    // dialog takes the keys back, a hidden field lets them go).
    static constexpr int kRestMs = 300;
    // How long after the user's act the program's bringing a window forward answers it (a
    // connection asked for opens its window; a busy machine may take seconds).
    static constexpr qint64 kAnswerMs = 10000;
    // A press this soon after its window was made active is the click that made it active.
    static constexpr qint64 kClickActivationMs = 500;
    // A dialog shown this soon after a press is the question the press asked.
    static constexpr qint64 kQuestionMs = 1000;

    // Installed as the application's event filter for its lifetime.
    explicit KeyboardMonitor(QObject *parent = nullptr);
    ~KeyboardMonitor() override;

    // Whether the environment turns it on (TESSAVON_KEYBOARD_MONITOR set, and not "0").
    static bool wanted();
    // The program's monitor when wanted (a child of the application), else none.
    static KeyboardMonitor *installIfWanted();

    int breaches() const { return _breaches; }
    QString lastBreach() const { return _lastBreach; }
    // Called with each breach's line once it is logged (a test fails on it).
    void setOnBreach(std::function<void(const QString &line)> onBreach) { _onBreach = std::move(onBreach); }
    // Checks the holder of the keys now, without waiting for the program to rest.
    void checkHolder();
    // The program itself asks to bring the window forward and give it the keys (told to every
    // monitor installed).
    static void noteAskedToActivate(QWidget *window);
    // The user acted from outside the program (a later start handed its arguments over, as a
    // link does): what the program brings forward next answers it.
    static void noteUserActedOutside();
    // The clock the checks read (milliseconds); tests step their own.
    void setClock(std::function<qint64()> clock) { _clock = std::move(clock); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void notePressIn(QWindow *window, const QKeyEvent *event);
    void checkKey(QWidget *receiver, QKeyEvent *event);
    void breach(const QString &what);
    void notePress(QWidget *receiver, QEvent *event);
    void noteWindowPress(QWindow *handle, quint64 time);
    void noteTyped(QWidget *receiver, const QKeyEvent *event);
    void noteActivated(QWidget *window);
    void noteAsked(QWidget *window);
    void noteDialogShown(QWidget *entry);
    void choose(QWidget *window, QWidget *widget, bool any, const QString &how);
    // Whether the user's last choice chose the target (a chat's input or a peer's picture).
    bool chose(const QWidget *target) const;
    void noteAct(QWidget *window);

    QTimer _rest;
    int _breaches = 0;
    QString _lastBreach;
    // The holder breach logged last: the same one is not logged again until it ends.
    QString _holderBreach;
    std::function<void(const QString &)> _onBreach;
    // The key event whose first receiver was checked (its propagation to the receiver's parents
    // is not checked again).
    struct KeyEventId {
        const QKeyEvent *event = nullptr;
        int type = 0;
        int key = 0;
        quint32 scanCode = 0;
        quint64 timestamp = 0;
        bool operator==(const KeyEventId &) const = default;
    } _event;
    QPointer<QWidget> _eventReceiver;
    // The last shortcut check, which the press of its key follows.
    struct Override {
        QPointer<QWidget> receiver;
        quint32 key = 0;
        quint64 timestamp = 0;
    } _override;
    // Where each key held down went down, and in which window.
    struct Pressed {
        QPointer<QWidget> receiver;
        QPointer<QWidget> window;
    };
    QHash<quint32, Pressed> _pressedAt;

    std::function<qint64()> _clock;
    // The user's last deliberate choice of where typed text goes: a widget of a window, or
    // anything of the window (any), or the window itself as the window system activated it
    // (byWindow: what the user last chose in it, or a peer's picture).
    struct Choice {
        QPointer<QWidget> window;
        QPointer<QWidget> widget;
        // For a chat's input, the chat it wrote to.
        QString chat;
        bool any = false;
        bool byWindow = false;
        // The window's peers, and none of its chats.
        bool peers = false;
        QString how = QStringLiteral("none yet");
    } _choice;
    // The choice before the window system last made a window active, and when it did.
    Choice _beforeActivation;
    qint64 _activatedAt = -1;
    // What the user last chose in each window by a press or by typing (none: anything).
    struct Chosen {
        QPointer<QWidget> widget;
        QString chat;
    };
    QHash<const QWidget *, Chosen> _chosenIn;
    // The last press on what takes no typing, with the choices before it, for the question it
    // may ask (until the user's next act).
    struct PressChoice {
        QPointer<QWidget> window;
        quint64 time = 0;
        qint64 atMs = 0;
        Choice before;
        Chosen chosenBefore;
        bool hadChosen = false;
    } _lastPress;
    // The press whose first receiver was noted.
    const QEvent *_press = nullptr;
    quint64 _pressTime = 0;
    QPointer<QWidget> _pressReceiver;
    // Tab was pressed this turn: the focus it moves is the user's choice.
    bool _tabKey = false;
    // The user's last act (a press or a key), when and in which window; whether it was typing
    // into a field (a key other than Return); none before the first.
    qint64 _actAt = -1;
    QPointer<QWidget> _actWindow;
    bool _actTyping = false;
    // The windows the program asked to bring forward, with what the user had last done then.
    struct Asked {
        QPointer<QWidget> window;
        qint64 atMs = 0;
        QString breach;
    };
    QList<Asked> _asked;
};
