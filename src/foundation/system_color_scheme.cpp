/*
 * Follows the desktop's light or dark preference over D-Bus without blocking. The constructor
 * subscribes to changes and sends one read; the reply and later signals both end in take(). That
 * method alone writes _prefersDark, and it emits changed() only when the value differs.
 */
#include "foundation/system_color_scheme.h"

#include "base/debug_log.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value once or twice in a variant, depending on its version.
QVariant unwrap(QVariant value)
{
    // The exact type test ends the loop at the first plain value: a 1 wrapped twice takes two
    // rounds. The bound of 3 limits deeper nesting.
    for (int i = 0; i < 3 && value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

SystemColorScheme &SystemColorScheme::instance()
{
    static SystemColorScheme *scheme = new SystemColorScheme(QDBusConnection::sessionBus()); // lives with the process
    return *scheme;
}

SystemColorScheme::SystemColorScheme(const QDBusConnection &bus, QObject *parent) : QObject(parent), _bus(bus)
{
    // Without a session bus nothing is subscribed or read, and the preference stays empty.
    if (!_bus.isConnected())
        return;
    // Subscribed before the read is sent, so a change made in between is not missed.
    if (!_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QDBusMessage))))
        debugPrint(QStringLiteral("cannot follow the desktop portal's settings: ") + _bus.lastError().message());
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    // A portal that does not answer within 2000 ms produces an error reply, which the handler
    // below logs, leaving the preference as it was.
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // Deferred, because the watcher is still emitting its signal here.
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            debugPrint(QStringLiteral("no colour scheme from the desktop portal: ") + reply.errorMessage());
            return;
        }
        take(reply.arguments().constFirst());
    });
}

void SystemColorScheme::onSettingChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    // The signal reports other settings too, so group and key are compared before the value is
    // used.
    if (args.size() >= 3 && args.at(0).toString() == kGroup && args.at(1).toString() == kKey)
        take(args.at(2));
}

void SystemColorScheme::take(const QVariant &value)
{
    bool ok = false;
    const uint scheme = unwrap(value).toUInt(&ok);
    // 1 gives true and 2 gives false; 0, 3 or a value that is not a number gives none.
    const std::optional<bool> dark = !ok || scheme == 0 || scheme > 2 ? std::nullopt : std::optional<bool>(scheme == 1);
    // The preference starts as none, so a first answer of 0 emits nothing.
    if (dark == _prefersDark)
        return;
    _prefersDark = dark;
    debugPrint(QStringLiteral("system colour scheme: %1")
                   .arg(!dark   ? QStringLiteral("no preference")
                        : *dark ? QStringLiteral("dark")
                                : QStringLiteral("light")));
    emit changed(dark);
}
