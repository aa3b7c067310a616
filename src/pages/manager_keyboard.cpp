#include "pages/manager_keyboard.h"

#include "base/debug_log.h"
#include "widgets/dialogs/overlay_dialog_entry.h"
#include "widgets/dialogs/window_keys.h"

#include <QDateTime>
#include <QKeyEvent>

void ManagerKeyboard::tabClicked()
{
    _forTab = true;
    reconsider();
}

void ManagerKeyboard::notePress(bool choseNothing)
{
    if (choseNothing) {
        _pressChoseNothing.start();
        // Also when the window was made active before the press came (the window system
        // focuses it, then hands it the press): the input the toolkit gave the keys lets them go.
        reconsider();
        _pressAt = -1;
    } else {
        _pressChoseNothing.invalidate();
        // Kept for a question the press may ask, which chooses no chat.
        const qint64 now = _clock ? _clock() : QDateTime::currentMSecsSinceEpoch();
        const QWidget *window = keyboard() ? keyboard()->window() : nullptr;
        _pressAt = now;
        _chosenBeforePress = _chosenClient;
        _pressActivated = !window || !window->isActiveWindow() || (_activatedAt >= 0 && now - _activatedAt < kClickActivationMs);
        // The press chose the client shown (a press on a tab chooses the next, as it settles).
        if (_shownClient)
            _chosenClient = _shownClient();
    }
}

bool ManagerKeyboard::note(QWidget *widget, QEvent *event)
{
    const QWidget *window = keyboard() ? keyboard()->window() : nullptr;
    if (window && widget->window() == window) {
        const qint64 now = _clock ? _clock() : QDateTime::currentMSecsSinceEpoch();
        if (event->type() == QEvent::WindowActivate && widget == window) {
            _activatedAt = now;
            if (!windowKeys::shownDialog(window))
                _afterQuestion = false;
        }
        if (event->type() == QEvent::Show && qobject_cast<OverlayDialogEntry *>(widget) && _pressAt >= 0 && now - _pressAt < kQuestionMs) {
            // The press asked a question (the close button): it chose no chat.
            debugPrint(QStringLiteral("manager keyboard: the press asked a question, which chooses no chat"));
            _chosenClient = _chosenBeforePress;
            _afterQuestion = true;
            _questionActivated = _pressActivated;
            _pressAt = -1;
        }
    }
    // Typing in the chat's input chooses its chat.
    if (event->type() == QEvent::KeyPress && _input && _shownClient && widget == _input() && !static_cast<QKeyEvent *>(event)->text().isEmpty())
        _chosenClient = _shownClient();
    return false;
}

void ManagerKeyboard::passed()
{
    _forTab = false;
}

bool ManagerKeyboard::settle(QWidget *, QWidget *focus)
{
    const bool forTab = std::exchange(_forTab, false);
    const bool pressChoseNothing = _pressChoseNothing.isValid() && !_pressChoseNothing.hasExpired(kPressChoiceMs);
    const QString shown = _shownClient ? _shownClient() : QString();
    if (forTab)
        _chosenClient = shown;
    debugPrint(
        QStringLiteral("manager keyboard: deciding (client %1 shown, %2 chosen%3)")
            .arg(shown, _chosenClient.isEmpty() ? QStringLiteral("none") : _chosenClient, forTab ? QStringLiteral(", its tab clicked") : QString()));
    const bool fieldHeld = focus && windowKeys::takesTyping(focus);
    QWidget *input = _input ? _input() : nullptr;
    if (std::exchange(_afterQuestion, false) && !forTab) {
        // The question went unanswered (No, Escape): back to the chat only when the user was in
        // it as the press came; the input the dialog handed the keys back to lets them go.
        if (!_questionActivated && input && focus == input && shown == _chosenClient)
            return false;
        if (!focus || focus != input)
            return false;
        debugPrint(QStringLiteral("manager keyboard: the question's press chose no chat"));
        focus->clearFocus();
        return true;
    }
    if (pressChoseNothing && !forTab) {
        // The click that brought the window chose no input: no input holds the keys, not even
        // the one the toolkit gave them back to.
        _pressChoseNothing.invalidate();
        if (!fieldHeld)
            return false;
        debugPrint(QStringLiteral("manager keyboard: the click chose no input"));
        focus->clearFocus();
        return true;
    }
    if (!forTab && !_chosenClient.isEmpty() && shown != _chosenClient) {
        // The window made active without a click, showing another chat than the one the user
        // chose: its input does not take the keys, nor keep them when the toolkit gives them
        // back to it (the one input shows the chat shown).
        if (input && focus == input) {
            debugPrint(QStringLiteral("manager keyboard: the chat shown was not chosen"));
            focus->clearFocus();
            return true;
        }
        return false;
    }
    if (fieldHeld && !forTab)
        return false;
    if (!windowKeys::canHoldKeys(input) || input->focusPolicy() == Qt::NoFocus || input == focus)
        return false;
    debugPrint(QStringLiteral("manager keyboard: to the chat input"));
    input->setFocus(Qt::OtherFocusReason);
    return true;
}
