/*
 * Names the rules for a new ID in the window's language and checks text against a pattern.
 */
#include "widgets/controls/id_validation_rules.h"

#include "widgets/controls/control_text.h"

#include <QRegularExpression>

namespace IdRules {

QString LengthRangeValidationRule::name() const
{
    return uiText(_window, QStringLiteral("length %min% to %max%"))
        .replace(QStringLiteral("%min%"), QString::number(_min))
        .replace(QStringLiteral("%max%"), QString::number(_max));
}

QString RegexValidationRule::name() const
{
    return uiText(_window, _name);
}

bool RegexValidationRule::validate(const QString &text) const
{
    // A pattern such as a* would otherwise accept an empty ID.
    if (text.isEmpty())
        return false;
    const QRegularExpression re(_pattern);
    // An invalid pattern rejects every text.
    return re.isValid() && re.match(text).hasMatch();
}

} // namespace IdRules
