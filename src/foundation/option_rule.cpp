/*
 * Turns option texts into booleans and back through one classification of keys, so that reading
 * and writing agree. groupOf decides which state an empty text means; for enable and allow keys,
 * bool2option stores that state as empty text, or spelled out in a custom client.
 */
#include "foundation/option_rule.h"

namespace optionrule {

Group groupOf(const QString &key)
{
    if (key.startsWith(QLatin1String("enable-")))
        return Group::enable;
    if (key.startsWith(QLatin1String("allow-")) || key == QLatin1String("stop-service") || key == QLatin1String("direct-server") ||
        key == QLatin1String("force-always-relay"))
        return Group::allow;
    return Group::other;
}

QString defaultOptionYes(bool customClient)
{
    return customClient ? QStringLiteral("Y") : QString();
}

QString defaultOptionNo(bool customClient)
{
    return customClient ? QStringLiteral("N") : QString();
}

QString defaultOptionLang(bool customClient)
{
    return customClient ? QStringLiteral("default") : QString();
}

QString defaultOptionTheme(bool customClient)
{
    return customClient ? QStringLiteral("system") : QString();
}

QString defaultOptionWhitelist(bool customClient)
{
    return customClient ? QStringLiteral(",") : QString();
}

QString defaultOptionApproveMode(bool customClient)
{
    return customClient ? QStringLiteral("password-click") : QString();
}

QString defaultOptionAccessMode(bool customClient)
{
    return customClient ? QStringLiteral("custom") : QString();
}

QString bool2option(const QString &key, bool on, bool customClient)
{
    switch (groupOf(key)) {
    case Group::enable:
        // Off must be "N", the one text option2bool reads as off here. On may stay empty:
        // "enable-x" switched on gives "" outside a custom client and reads back as true.
        return on ? defaultOptionYes(customClient) : QStringLiteral("N");
    case Group::allow:
        return on ? QStringLiteral("Y") : defaultOptionNo(customClient);
    case Group::other:
        break;
    }
    return on ? QStringLiteral("Y") : QStringLiteral("N");
}

} // namespace optionrule

bool option2bool(const QString &key, const QString &value)
{
    // An empty text or a lower-case "y" is off here, yet on in the other two groups.
    if (optionrule::groupOf(key) == optionrule::Group::allow)
        return value == QLatin1String("Y");
    return value != QLatin1String("N");
}
