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
        _pressChose.invalidate();
    } else {
        _pressChoseNothing.invalidate();
        _pressChose.start();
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
    const bool pressChose = std::exchange(_pressChose, {}).isValid() && !pressChoseNothing;
    const QString shown = _shownClient ? _shownClient() : QString();
    if (forTab || pressChose)
        _chosenClient = shown;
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
    if (!forTab && !pressChose && shown != _chosenClient) {
        // The window made active without a click, showing a chat the user did not choose: its
        // input does not take the keys, nor keep them when the toolkit gives them back to it
        // (the user had chosen the chat shown before, in the same input).
        if (input && focus == input && !_chosenClient.isEmpty()) {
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
