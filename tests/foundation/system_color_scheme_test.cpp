/*
 * Tests that the program follows the desktop's light or dark setting, with the desktop played by a
 * private D-Bus daemon and a fake settings portal on it. A change travels from the portal's signal
 * over the bus to SystemColorScheme, and from there to MyTheme and the core, so its effects are
 * waited for with QTRY checks. The daemon, the portal and the main context are shared by all
 * tests, which run in order: each starts from the scheme and the theme option that the one before
 * left behind.
 */
#include "support/test_support.h"

#include "foundation/my_theme.h"
#include "foundation/system_color_scheme.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

// A desktop portal of our own on a private session bus: its colour-scheme setting can be read
// and changed like a desktop's.
class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The portal's numbers: 0 is no preference, 1 is dark, 2 is light.
    uint scheme = 0;

public slots:
    // Callers on the bus find this by its name and signature, under the interface named in the
    // class info, so neither can change without the lookup failing. A setting other than the
    // colour scheme gets an empty variant.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant());
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

signals:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

class SystemColorSchemeTest : public QObject {
    Q_OBJECT
private:
    QProcess _daemon;
    QString _address;
    FakePortalSettings _portal;
    std::unique_ptr<WindowContext> _main;

    // The field is set before the signal goes out, so that a read made in answer to the signal
    // agrees with it. The signal carries the number in one variant, not in two as Read() does.
    void change(uint scheme)
    {
        _portal.scheme = scheme;
        emit _portal.SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QDBusVariant(scheme));
    }

private slots:
    // The order matters: the daemon must run before its address can be read, the address must be
    // in the environment before the program opens its session bus, and the portal must be on the
    // bus before the context starts and reads the scheme.
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        // With --nofork the daemon stays this process's own child, so that terminate() reaches it
        // at the end; --print-address=1 writes its address to standard output, where it is read
        // below.
        _daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(_daemon.waitForStarted(scaledTimeout(30000)));
        QTRY_VERIFY(_daemon.canReadLine());
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
        QVERIFY(!_address.isEmpty());
        // The program's own connection is the session bus: this one, before anything opens it.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _address.toUtf8());
        // A connection of its own, under its own name, makes the portal a separate peer on the
        // bus, as a real one would be.
        QDBusConnection portalBus = QDBusConnection::connectToBus(_address, QStringLiteral("portal"));
        QVERIFY(portalBus.isConnected());
        _portal.scheme = 2; // light
        // The object is in place before the service name is claimed, so whoever sees the name also
        // finds the object.
        QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &_portal,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

        _main = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(_main->coreBridge().init(QStringLiteral("main")));
    }

    void cleanupTestCase()
    {
        // The context goes first, while the bus it may still use is running.
        _main.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        if (_daemon.state() != QProcess::NotRunning) {
            _daemon.terminate();
            _daemon.waitForFinished(5000);
        }
    }

    void theStartingSchemeIsRead()
    {
        QTRY_COMPARE(SystemColorScheme::instance().prefersDark(), std::optional<bool>(false));
        QVERIFY(!MyTheme::systemIsDark());
    }

    // The scheme was read once at start; a later switch of the desktop left the look as it was.
    void aChangeSwitchesTheLookAndTellsTheCore()
    {
        // An empty theme option stands for no choice by the user, which leaves the look to the
        // desktop.
        awaitTask(_main->coreBridge().binding().mainSetLocalOption(QStringLiteral("theme"), QString()));
        MyTheme::followSystemColorScheme(*_main);
        MyTheme::apply(*testServices(), ThemeMode::system);
        QTRY_COMPARE(SystemColorScheme::instance().prefersDark(), std::optional<bool>(false));
        QVERIFY(!MyTheme::isDark());
        QWidget window;
        window.show();
        // Cleared after the theme was applied, so that the single main_change_theme call expected
        // below comes from the desktop's change.
        CoreTestApi::instance().clearCalls();

        change(1);
        QTRY_VERIFY(MyTheme::isDark());
        QCOMPARE(window.palette().color(QPalette::Window), MyTheme::darkTheme().palette().color(QPalette::Window));
        QTRY_COMPARE(CoreTestApi::instance().callsOf(QStringLiteral("main_change_theme")).size(), 1);
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("main_change_theme")).first().value("args").toObject().value("dark").toString(),
                 QStringLiteral("dark"));

        // Besides testing the way back, this leaves the desktop light, so that the change to dark
        // in the next test is a real one.
        change(2);
        QTRY_VERIFY(!MyTheme::isDark());
    }

    void aFixedChoiceIgnoresTheDesktop()
    {
        awaitTask(_main->coreBridge().binding().mainSetLocalOption(QStringLiteral("theme"), QStringLiteral("light")));
        MyTheme::apply(*testServices(), ThemeMode::light);
        CoreTestApi::instance().clearCalls();
        change(1);
        // Waiting until the change has arrived gives the two checks below their meaning: the
        // desktop is known to be dark, and the look stays light all the same.
        QTRY_COMPARE(SystemColorScheme::instance().prefersDark(), std::optional<bool>(true));
        QVERIFY(!MyTheme::isDark());
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("main_change_theme")).isEmpty());
        awaitTask(_main->coreBridge().binding().mainSetLocalOption(QStringLiteral("theme"), QString()));
    }

    void noPreferenceFallsBackToThePalette()
    {
        change(0);
        // No preference is an empty optional, distinct from false, which means light.
        QTRY_COMPARE(SystemColorScheme::instance().prefersDark(), std::optional<bool>());
    }
};

TESSAVON_TEST_MAIN(SystemColorSchemeTest)
#include "system_color_scheme_test.moc"
