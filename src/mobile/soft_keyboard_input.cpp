/*
 * Compares each new content of the field with the last one and sends the peer the difference: a
 * backspace when it became shorter, the added tail when longer. Opening the keyboard resets both
 * field and remembered content to the filler, then shows and focuses the field in two timed steps.
 */
#include "mobile/soft_keyboard_input.h"

#include "models/input_model.h"
#include "models/model.h"
#include "tessavon_impl.h"

#include <QStringList>

SoftKeyboardInput::SoftKeyboardInput(FFI *ffi, QObject *parent) : QObject(parent), _ffi(ffi)
{
    _timer.setSingleShot(true);
}

const QString &SoftKeyboardInput::initText()
{
    static const QString text(1024, u'1');
    return text;
}

void SoftKeyboardInput::handleSoftKeyboardInput(const QString &newValue) { handleNonIOS(newValue); }

void SoftKeyboardInput::handleNonIOS(const QString &newValue)
{
    QString oldValue = _value;
    // Stored before any early return, so the next change is always compared with what the field
    // holds now.
    _value = newValue;
    // When the leading filler is gone the field was replaced as a whole: with "abc" after the
    // filler, the old text counts as empty and all three characters are sent.
    if (!oldValue.isEmpty() && !newValue.isEmpty() && oldValue.startsWith(u'1') && !newValue.startsWith(u'1'))
        oldValue.clear();
    if (newValue.size() == oldValue.size())
        return;
    if (!_ffi)
        return;
    if (newValue.size() < oldValue.size()) {
        // However many characters went, one backspace.
        _ffi->inputModel()->inputKey(QStringLiteral("VK_BACK"), false, true);
        return;
    }
    // Text is taken as appended: from 1024 to 1026 characters, the last two are sent.
    const QString added = newValue.mid(oldValue.size());
    if (added.size() == 1) {
        inputChar(added);
        return;
    }
    _ffi->bind().sessionInputString(_ffi->sessionId, added);
    static const QStringList pairs{QStringLiteral("\"\""), QStringLiteral("()"), QStringLiteral("[]"), QStringLiteral("<>"), QStringLiteral("{}"),
                                   QStringLiteral("\u201D\u201C"), QStringLiteral("\u300A\u300B"), QStringLiteral("\uFF08\uFF09"),
                                   QStringLiteral("\u3010\u3011")};
    // An input method that inserts a pair leaves the cursor between them: start afresh.
    if (!oldValue.isEmpty() && added.size() == 2 && pairs.contains(added))
        openKeyboard();
}

void SoftKeyboardInput::inputChar(const QString &ch)
{
    if (!_ffi)
        return;
    QString name = ch;
    if (ch == QLatin1String("\n"))
        name = QStringLiteral("VK_RETURN");
    else if (ch == QLatin1String(" "))
        name = QStringLiteral("VK_SPACE");
    _ffi->inputModel()->inputKey(name, false, true);
}

void SoftKeyboardInput::openKeyboard()
{
    if (_ffi)
        _ffi->invokeMethod(QStringLiteral("enable_soft_keyboard"), true);
    // Set before the field is refilled, so a change reported for the refill has equal length and
    // sends nothing.
    _value = initText();
    if (setFieldText)
        setFieldText(initText());
    if (setFieldShown)
        setFieldShown(false);
    _timer.stop();
    // Drops the handler of an earlier call still waiting, so the sequence starts again from its
    // first step.
    _timer.disconnect();
    QPointer<SoftKeyboardInput> self(this);
    connect(&_timer, &QTimer::timeout, this, [self] {
        if (!self)
            return;
        if (self->setFieldShown)
            self->setFieldShown(true);
        // One timer serves both steps; without this the second timeout would run the showing step
        // again.
        self->_timer.disconnect();
        connect(&self->_timer, &QTimer::timeout, self, [self] {
            if (self && self->focusField)
                self->focusField();
        });
        self->_timer.start(30);
    });
    _timer.start(30);
}
