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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void notePressIn(QWindow *window, const QKeyEvent *event);
    void checkKey(QWidget *receiver, QKeyEvent *event);
    void breach(const QString &what);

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
};
