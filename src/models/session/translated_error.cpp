/*
 * Keeps a translated error text in a target that may also be written elsewhere. set and setCounted
 * store the keys and write the composed text; a language switch composes it again from those keys.
 * _shown holds the last text written, and comparing it with the target tells whether that text
 * still stands.
 */
#include "models/session/translated_error.h"

#include "foundation/language_switch.h"
#include "foundation/observable.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"

#include <QTimer>

TranslatedError::TranslatedError(WindowContext &window, ObservableString &target, QObject *parent) : QObject(parent), _window(window), _target(target)
{
    connect(&LanguageSwitch::of(window), &LanguageSwitch::switched, this, [this] {
        // On a later turn: the switch first drops the translations it cached.
        QTimer::singleShot(0, this, [this] {
            // Before the first set _shown is empty, and an empty target must not pass for this
            // object's text.
            if (_shown.isEmpty() || _target.value() != _shown)
                return;
            _shown = compose();
            _target.setValue(_shown);
        });
    });
}

QString TranslatedError::compose() const
{
    if (_number)
        return translate(_window, _key).arg(*_number);
    return translate(_window, _key) + QStringLiteral(": ") + translate(_window, _detail);
}

void TranslatedError::set(const QString &key, const QString &detail)
{
    _key = key;
    _detail = detail;
    // Without the reset, compose would keep to the counted form of an earlier setCounted.
    _number.reset();
    _shown = compose();
    _target.setValue(_shown);
}

void TranslatedError::setCounted(const QString &key, qint64 number)
{
    _key = key;
    _detail.clear();
    _number = number;
    _shown = compose();
    _target.setValue(_shown);
}

bool TranslatedError::showsCounted() const
{
    return _number && !_shown.isEmpty() && _target.value() == _shown;
}
