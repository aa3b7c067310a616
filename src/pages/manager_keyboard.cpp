#include "pages/manager_keyboard.h"

#include "base/debug_log.h"
#include "widgets/window/window_keys.h"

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
    } else {
        _pressChoseNothing.invalidate();
        // The press chose the client shown (a press on a tab chooses the next, as it settles).
        if (_shownClient)
            _chosenClient = _shownClient();
    }
}

bool ManagerKeyboard::note(QWidget *widget, QEvent *event)
{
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
    QWidget *input = _input ? _input() : nullptr;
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
