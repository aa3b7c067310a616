// A second process for the tests: opens one window on the stand-in core (same data folder,
// taken from the environment) and runs the commands given on its command line, printing
// one line per answer. Used to check what one process sees of another's changes.
//
//   core_probe <app type> <command>...
//     get <global|local|ui|default> <key>   prints "value=<text>"
//     set <global|local|ui|default> <key> <value>
//     set-held-and-end <global|local|ui|default> <key> <value>
//                                           holds the store's write in the core (as a test
//                                           holds an operation), asks for the change without
//                                           waiting for it, and ends the program at once
//     builtin <key>                         prints "value=<text>" of a built-in option
//     core-log                              prints "log=<line>" per line of the core's log
//     secret-reads                          prints the permanent password and the PIN
//     listen <event name> <ms>              prints "ready", then "event=<json>" per event
//                                           of that name until <ms> passed
//     theme <word>                          changes the theme as the main window does
//     language <code>                       stores the language and tells the other
//                                           windows, as the main window does
//     fav-remove <id>                       removes a favourite as a window does; between
//                                           reading and storing the list it prints "read"
//                                           and waits for a line on its input
//     posts-at-exit                         a thread keeps posting to a port, as the core's
//                                           workers may, while the program returns from main
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "base/detached_task.h"
#include "models/peers/favorites_store.h"
#include "tessavon_impl.h"
#include "base/bridge/bridge_runtime.h"
#include "base/task.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QTimer>
#include <qcoro/qcorotimer.h>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

void say(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The operation that sets an option of the store named as on the command line.
QString setOperation(const QString &store)
{
    if (store == QLatin1String("global"))
        return QStringLiteral("main_set_option");
    if (store == QLatin1String("local"))
        return QStringLiteral("main_set_local_option");
    if (store == QLatin1String("ui"))
        return QStringLiteral("set_local_ui_option");
    return QStringLiteral("main_set_user_default_option");
}

Task<void> setOption(TessavonImpl &core, const QString &store, const QString &key, const QString &value)
{
    if (store == QLatin1String("global"))
        co_await core.mainSetOption(key, value);
    else if (store == QLatin1String("local"))
        co_await core.mainSetLocalOption(key, value);
    else if (store == QLatin1String("ui"))
        co_await core.setLocalUiOption(key, value);
    else
        co_await core.mainSetUserDefaultOption(key, value);
}

Task<int> run(WindowContext &ctx, QStringList args)
{
    co_await ctx.coreBridge().init(args.takeFirst());
    TessavonImpl &core = ctx.coreBridge().binding();
    while (!args.isEmpty()) {
        const QString command = args.takeFirst();
        if (command == QLatin1String("get") && args.size() >= 2) {
            const QString store = args.takeFirst(), key = args.takeFirst();
            QString value;
            if (store == QLatin1String("global"))
                value = core.mainGetOptionSync(key);
            else if (store == QLatin1String("local"))
                value = core.mainGetLocalOption(key);
            else if (store == QLatin1String("ui"))
                value = core.getLocalUiOption(key);
            else
                value = core.mainGetUserDefaultOption(key);
            say(QStringLiteral("value=") + value);
        } else if (command == QLatin1String("set") && args.size() >= 3) {
            const QString store = args.takeFirst(), key = args.takeFirst(), value = args.takeFirst();
            co_await setOption(core, store, key, value);
            say(QStringLiteral("stored"));
        } else if (command == QLatin1String("set-held-and-end") && args.size() >= 3) {
            const QString store = args.takeFirst(), key = args.takeFirst(), value = args.takeFirst();
            QLibrary library(CoreBridge::coreLibraryPath());
            auto hold = reinterpret_cast<void (*)(const char *, int32_t)>(library.resolve("tessavon_test_hold"));
            if (!hold) {
                say(QStringLiteral("error=no test interface in the core"));
                co_return 2;
            }
            hold(setOperation(store).toUtf8().constData(), 1);
            runDetached(setOption(core, store, key, value), QStringLiteral("probe set"));
            say(QStringLiteral("asked"));
            co_return 0;
        } else if (command == QLatin1String("builtin") && !args.isEmpty()) {
            say(QStringLiteral("value=") + core.mainGetBuildinOption(args.takeFirst()));
        } else if (command == QLatin1String("core-log")) {
            QLibrary library(CoreBridge::coreLibraryPath());
            auto log = reinterpret_cast<char *(*)()>(library.resolve("tessavon_test_log"));
            auto release = reinterpret_cast<void (*)(char *)>(library.resolve("tessavon_test_free"));
            if (!log || !release) {
                say(QStringLiteral("error=no test interface in the core"));
                co_return 2;
            }
            char *text = log();
            for (const QString &line : QString::fromUtf8(text).split(u'\n', Qt::SkipEmptyParts))
                say(QStringLiteral("log=") + line);
            release(text);
        } else if (command == QLatin1String("secret-reads")) {
            say(QStringLiteral("permanent=") + co_await core.mainGetPermanentPassword());
            say(QStringLiteral("pin=") + core.mainGetUnlockPin());
        } else if (command == QLatin1String("fav-remove") && !args.isEmpty()) {
            const QString id = args.takeFirst();
            auto drop = [id](const QStringList &stored, bool *changed) {
                QStringList next = stored;
                *changed = next.removeAll(id) > 0;
                // A slow program: the test decides when this one writes.
                say(QStringLiteral("read=") + stored.join(u','));
                char line[64];
                if (!std::fgets(line, sizeof line, stdin))
                    *changed = false;
                return next;
            };
            const bool stored = co_await FavoritesStore::update(ctx, drop);
            say(stored ? QStringLiteral("stored") : QStringLiteral("unchanged"));
        } else if (command == QLatin1String("posts-at-exit")) {
            static QObject receiver;
            const int64_t port = BridgeRuntime::instance().openPort(&receiver, [](int64_t, const WireValue &) {});
            std::thread([port] {
                for (;;)
                    BridgeRuntime::instance().post(port, WireValue(int64_t(1)));
            }).detach();
            say(QStringLiteral("posting"));
        } else if (command == QLatin1String("theme") && !args.isEmpty()) {
            co_await core.mainChangeTheme(args.takeFirst());
            say(QStringLiteral("changed"));
        } else if (command == QLatin1String("language") && !args.isEmpty()) {
            const QString code = args.takeFirst();
            co_await core.mainSetLocalOption(QStringLiteral("lang"), code);
            co_await core.mainChangeLanguage(code);
            say(QStringLiteral("changed"));
        } else if (command == QLatin1String("listen") && args.size() >= 2) {
            const QString name = args.takeFirst();
            const int ms = args.takeFirst().toInt();
            ctx.coreBridge().registerEventHandler(name, QStringLiteral("probe"), [](QVariantMap event) -> Task<void> {
                say(QStringLiteral("event=") + QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(event)).toJson(QJsonDocument::Compact)));
                co_return;
            });
            say(QStringLiteral("ready"));
            QTimer timer;
            timer.start(ms);
            co_await timer;
        } else {
            say(QStringLiteral("error=unknown command ") + command);
            co_return 2;
        }
    }
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        say(QStringLiteral("error=usage: core_probe <app type> <command>..."));
        return 2;
    }
    WindowContext ctx(nullptr, args.first() == QLatin1String("main") ? DesktopType::main : DesktopType::cm);
    int code = 1;
    auto task = [&]() -> Task<void> {
        try {
            code = co_await run(ctx, args);
        } catch (const std::exception &e) {
            say(QStringLiteral("error=") + QString::fromUtf8(e.what()));
        }
        QCoreApplication::exit(0);
    };
    std::optional<Task<void>> running;
    QTimer::singleShot(0, &app, [&] { running.emplace(task()); });
    app.exec();
    return code;
}
