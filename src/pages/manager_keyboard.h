#pragma once

#include "widgets/window/window_keyboard.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

// What holds the connection manager's keys when nothing else does: the shown client's chat
// input, given only when the user gave the window the keyboard (activated it, clicked a client's
// tab, answered a question). A text field of the window that holds the keys keeps them, unless
// the user clicked a tab; a click that chose no input (the message list, a press aimed at what
// stood there before the window grew) leaves no input holding them. Once the user chose a chat
// (by its tab, a click in the window, typing in it), the window made active without a click (a
// switch from the keyboard) gives the input the keys only for that chat: another one the
// program showed by itself meanwhile (a client arrived, wrote) waits for the user's click.
// A press that asks a question (the close button) chooses no chat: answered with No, the
// question hands the keys back to the chat only when the user was in it as the press came (the
// window already active, that chat chosen); a press that made the window active leaves no
// input holding them.
class ManagerKeyboard : public KeyboardPolicy {
    Q_OBJECT
public:
    // How long a press that chose nothing holds for the activation that came with it.
    static constexpr qint64 kPressChoiceMs = 1500;
    // A press this soon after the window was made active is the click that made it active.
    static constexpr qint64 kClickActivationMs = 500;
    // A dialog shown this soon after a press on what takes no typing is the press's question.
    static constexpr qint64 kQuestionMs = 1000;

    // The one of the window (made at its first use; it goes with the window).
    static ManagerKeyboard *of(QWidget *window) { return WindowKeyboard::policy<ManagerKeyboard>(window); }

    // Where the shown client's chat input is found (none while no chat is shown), and which
    // client is shown.
    void setInput(std::function<QWidget *()> input, std::function<QString()> shownClient)
    {
        _input = std::move(input);
        _shownClient = std::move(shownClient);
    }
    // The clock the press and activation times are read on (milliseconds).
    void setClock(std::function<qint64()> clock) { _clock = std::move(clock); }
    // The user clicked a client's tab: its chat input takes the keys, from another field too.
    void tabClicked();
    // The user's press in the window: whether it chose no input.
    void notePress(bool choseNothing);

    bool note(QWidget *widget, QEvent *event) override;
    void passed() override;
    bool settle(QWidget *window, QWidget *focus) override;

private:
    std::function<QWidget *()> _input;
    std::function<QString()> _shownClient;
    bool _forTab = false;
    // The client whose chat the user chose last.
    QString _chosenClient;
    // The last press chose no input of the window, since when.
    QElapsedTimer _pressChoseNothing;

    std::function<qint64()> _clock;
    // When the window was last made active, and when the last press chose the shown client
    // (none: -1), with the chat chosen before it and whether it made the window active.
    qint64 _activatedAt = -1;
    qint64 _pressAt = -1;
    QString _chosenBeforePress;
    bool _pressActivated = false;
    // A question the user's press asked was shown: decided when it goes.
    bool _afterQuestion = false;
    bool _questionActivated = false;
};
