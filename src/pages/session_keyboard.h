#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Where the keyboard goes in a session window, decided in this one place: the picture of the
// shown session, unless a text field, a dialog or an open menu holds it. Every event that can
// move the keyboard in the window passes through it - the window activated, a widget taking or
// losing the focus (a click on the tab strip or a toolbar button, a dialog handing it back as it
// goes), a menu or popup closing however it closes, a page shown (a tab switch, the first
// frame), a dialog layer going - and the decision is made once on the next turn, when the
// toolkit has settled where it put the focus itself.
class SessionWindowKeyboard : public QObject {
    Q_OBJECT
public:
    // The one of the window (made at its first use; it goes with the window).
    static SessionWindowKeyboard *of(QWidget *window);

    // A session's picture; it takes the keyboard while it is shown. Pictures leave by going.
    void addPicture(QWidget *picture);
    // Something that may have moved the keyboard happened: decided on the next turn.
    void reconsider(int delayMs = 0);
    // A page was just shown by the user's choice (a tab picked): decided now, in this turn,
    // so that the next key goes to the picture of the page the user chose.
    void settleNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SessionWindowKeyboard(QWidget *window);
    void decide();
    QWidget *shownPicture() const;

    QPointer<QWidget> _window;
    QList<QPointer<QWidget>> _pictures;
    bool _scheduled = false;
};
