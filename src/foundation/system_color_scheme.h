#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>

#include <QDBusMessage>

// The desktop's colour-scheme preference, followed while the program runs. On Linux it is
// the desktop portal's "org.freedesktop.appearance" "color-scheme" setting (0 no
// preference, 1 dark, 2 light), read once and then followed through its change signal;
// without a portal there is no answer and the platform's palette decides.
class SystemColorScheme : public QObject {
    Q_OBJECT
public:
    // The process-wide watcher on the session bus.
    static SystemColorScheme &instance();

    explicit SystemColorScheme(const QDBusConnection &bus, QObject *parent = nullptr);

    // True for dark, false for light; none while the desktop states no preference or the
    // portal has not answered (or is absent).
    std::optional<bool> prefersDark() const { return _prefersDark; }

signals:
    // The preference changed (also when the first answer arrives).
    void changed(std::optional<bool> prefersDark);

private slots:
    // The portal's SettingChanged(group, key, value).
    void onSettingChanged(const QDBusMessage &message);

private:
    void take(const QVariant &value);

    QDBusConnection _bus;
    std::optional<bool> _prefersDark;
};
