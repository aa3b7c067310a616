// Local system: theme and language, displays, input sources and small questions.
#include "core.h"
#include "shown_text.h"
#include "core_log.h"
#include "dispatch.h"
#include "event_bus.h"
#include "local_system.h"
#include "option_store.h"
#include "translations.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QScreen>
#include <QStyleHints>
#include <QThread>
#include <atomic>

namespace tvcore {

namespace {

using options::Store;

// Answers questions about the local machine and keeps a few of its settings. Displays, languages
// and input sources go back as compact JSON text, with fixed or derived fallbacks when Qt or the
// scenario has nothing to offer. Input source and keyboard layout are checked, then written to the
// Local option store. Theme, language and link events are not handled here but broadcast to other
// windows. The two functions at the end open the version conversion and the mouse time to the rest
// of the core.
QString compact(const QJsonValue &v)
{
    // A value that is neither an array nor an object comes out as "{}", because toObject gives an
    // empty object for it.
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// Window filter for the broadcasts: it leaves out the main window, where the change was made.
bool notMainWindow(const QString &appType)
{
    return appType != QLatin1String("main");
}

// Null when there is no application, when it has no GUI, or on another thread. Callers must then
// take a fixed answer instead of touching screens or style hints.
QGuiApplication *guiApp()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Screens may only be asked on the application's thread.
    return app && QThread::currentThread() == app->thread() ? app : nullptr;
}

QJsonArray displays()
{
    QJsonArray list;
    if (QGuiApplication *app = guiApp()) {
        // Only whether the pointer is null matters; the screens come from a static function.
        Q_UNUSED(app);
        for (QScreen *screen : QGuiApplication::screens()) {
            const QRect g = screen->geometry();
            const qreal ratio = screen->devicePixelRatio();
            // Qt gives the geometry in device-independent pixels; the ratio turns it into physical
            // ones. A 1280x720 screen at ratio 1.5 is reported as 1920x1080. The position is
            // scaled by the screen's own ratio too.
            list.append(QJsonObject{{QStringLiteral("x"), qRound(g.x() * ratio)},
                                    {QStringLiteral("y"), qRound(g.y() * ratio)},
                                    {QStringLiteral("w"), qRound(g.width() * ratio)},
                                    {QStringLiteral("h"), qRound(g.height() * ratio)}});
        }
    }
    // Covers both a call off the application's thread and an application without screens, so the
    // list holds at least one display.
    if (list.isEmpty())
        list.append(QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0}, {QStringLiteral("w"), 1920}, {QStringLiteral("h"), 1080}});
    return list;
}

// Scales the size as displays() does, but gives no position. The fallback is the same 1920x1080,
// so both answers agree when no screen can be asked.
QJsonObject mainDisplay()
{
    if (guiApp()) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const qreal ratio = screen->devicePixelRatio();
            return QJsonObject{{QStringLiteral("w"), qRound(screen->geometry().width() * ratio)},
                               {QStringLiteral("h"), qRound(screen->geometry().height() * ratio)}};
        }
    }
    return QJsonObject{{QStringLiteral("w"), 1920}, {QStringLiteral("h"), 1080}};
}

// The scenario's list sets the order and the shown names, but a language without a translation is
// left out. Entries must be pairs of code and name; others are skipped.
QJsonArray languageList()
{
    const QStringList available = languages();
    const QJsonArray wanted = Core::instance().scenario(QLatin1String("languages")).toArray();
    QJsonArray list;
    for (const QJsonValue &v : wanted) {
        const QJsonArray pair = v.toArray();
        if (pair.size() == 2 && available.contains(pair.at(0).toString()))
            list.append(QJsonArray{pair.at(0).toString(), pair.at(1).toString()});
    }
    // With no usable pair, all available languages are offered under their own names, for example
    // "Deutsch" for "de".
    if (list.isEmpty())
        for (const QString &code : available)
            list.append(QJsonArray{code, QLocale(code).nativeLanguageName()});
    return list;
}

// The order counts: inputSource() takes the second entry as the default, and
// main_supported_input_source pairs the entries with their tips by index.
const QStringList kInputSources{QStringLiteral("Input source 1"), QStringLiteral("Input source 2")};

QString inputSource()
{
    // An option never set reads as empty text, which is not in the list and so leads to the
    // default, as does a stored name that is no longer known.
    const QString stored = options::get(Store::Local, QStringLiteral("input-source"));
    // The first source has the core take the keyboard itself, which this core cannot do:
    // by default the interface sends the keys (the second source).
    return kInputSources.contains(stored) ? stored : kInputSources.at(1);
}

// The last mouse input the core performed for a connected peer (milliseconds since the
// epoch; 0: none yet), and the value a check made visible.
std::atomic<qint64> g_peerMouseInput{0};
// Moves only when main_check_mouse_time copies the other value into it. Input that arrives between
// that check and main_get_mouse_time therefore does not show until the next check.
std::atomic<qint64> g_checkedMouseTime{0};

// Packs four parts with four decimal digits each, so that numbers compare as versions do: "1.2.3"
// becomes 1000200030000, the missing fourth part being 0. The largest result has 16 digits and
// fits a qint64.
qint64 versionNumber(const QString &version)
{
    const QStringList parts = version.trimmed().split(u'.');
    qint64 number = 0;
    for (int i = 0; i < 4; ++i) {
        qint64 part = 0;
        if (i < parts.size()) {
            const QString &p = parts.at(i);
            int n = 0;
            // Only leading digits count: "4-beta" gives 4, and "beta" gives an empty text that
            // converts to 0.
            while (n < p.size() && p.at(n).isDigit())
                ++n;
            // The upper bound keeps a part inside its four digits; 12345 becomes 9999 instead of
            // raising the part before it.
            part = qBound<qint64>(qint64(0), p.left(n).toLongLong(), qint64(9999));
        }
        number = number * 10000 + part;
    }
    return number;
}

const bool registered = registerHandlers({
    {"main_change_theme",
     [](const Call &c, Reply r) {
         // The main window changed it; every other window, here and in the other processes,
         // follows.
         bus::broadcast(QJsonObject{{QStringLiteral("name"), QStringLiteral("theme")}, {QStringLiteral("dark"), c.args.str("dark")}},
                        notMainWindow, bus::Target::AllWindows);
         r.ok();
     }},
    {"main_change_language",
     [](const Call &, Reply r) {
         // Only the fact of the change is sent; unlike the theme event, this one carries no value.
         bus::broadcast(QJsonObject{{QStringLiteral("name"), QStringLiteral("language")}}, notMainWindow, bus::Target::AllWindows);
         r.ok();
     }},
    {"main_get_langs", [](const Call &, Reply r) { r.ok(compact(languageList())); }},
    {"main_get_home_dir", [](const Call &, Reply r) { r.ok(QDir::homePath()); }},
    {"main_get_displays", [](const Call &, Reply r) { r.ok(compact(displays())); }},
    {"main_get_main_display", [](const Call &, Reply r) { r.ok(compact(mainDisplay())); }},
    {"main_current_is_wayland",
     [](const Call &, Reply r) { r.ok(QGuiApplication::platformName().startsWith(QLatin1String("wayland"))); }},
    {"main_handle_wayland_screencast_restore_token",
     [](const Call &c, Reply r) {
         // One call both reads and clears the token, chosen by "value"; an empty key means the
         // default one. Clearing stores an empty text. Results and errors alike come back through
         // ok as text.
         const QString key = c.args.str("key").isEmpty() ? QStringLiteral("wayland-restore-token") : c.args.str("key");
         const QString value = c.args.str("value");
         if (value == QLatin1String("get"))
             return r.ok(options::get(Store::Local, key));
         if (value == QLatin1String("clear"))
             return r.ok(options::set(Store::Local, key, QString()) ? QString() : QStringLiteral("Failed"));
         r.ok(TV_TEXT("Unknown request"));
     }},
    {"main_is_can_input_monitoring", [](const Call &, Reply r) { r.ok(true); }},
    {"main_is_can_screen_recording", [](const Call &, Reply r) { r.ok(true); }},
    {"main_is_process_trusted", [](const Call &, Reply r) { r.ok(true); }},
    {"main_hide_dock", [](const Call &, Reply r) { r.ok(true); }},

    {"main_supported_input_source",
     [](const Call &, Reply r) {
         // The first of each pair is the exact text main_set_input_source accepts and stores.
         r.ok(compact(QJsonArray{QJsonArray{kInputSources.at(0), QStringLiteral("input_source_1_tip")},
                                 QJsonArray{kInputSources.at(1), QStringLiteral("input_source_2_tip")}}));
     }},
    {"main_get_input_source", [](const Call &, Reply r) { r.ok(inputSource()); }},
    {"main_init_input_source", [](const Call &, Reply r) { r.ok(); }},
    {"main_set_input_source",
     [](const Call &c, Reply r) {
         const QString value = c.args.str("value");
         if (!kInputSources.contains(value))
             return r.fail(QStringLiteral("INVALID"), TV_TEXT("unknown input source"));
         // set() returns once the write is done, so the ok below means the choice is stored. It
         // gives false for a failed write and also for an option the scenario fixes.
         if (!options::set(Store::Local, QStringLiteral("input-source"), value))
             return r.fail(QStringLiteral("STORE"), TV_TEXT("the input source could not be stored"));
         r.ok();
     }},

    {"main_check_mouse_time",
     [](const Call &, Reply r) {
         // Takes over the time of the last input as it stands now; 0 means the core has performed
         // none yet.
         g_checkedMouseTime = g_peerMouseInput.load();
         r.ok();
     }},
    {"main_get_mouse_time", [](const Call &, Reply r) { r.ok(double(g_checkedMouseTime.load())); }},
    {"get_double_click_time",
     [](const Call &, Reply r) { r.ok(qint64(guiApp() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 400)); }},
    {"host_stop_system_key_propagate", [](const Call &, Reply r) { r.ok(); }},

    {"get_local_kb_layout_type", [](const Call &, Reply r) { r.ok(options::get(Store::Local, QStringLiteral("kb-layout-type"))); }},
    {"set_local_kb_layout_type",
     [](const Call &c, Reply r) {
         const QString type = c.args.str("kbLayoutType");
         // The match is exact, so an empty or differently cased text is refused before it reaches
         // the store.
         if (type != QLatin1String("ISO") && type != QLatin1String("Not ISO"))
             return r.fail(QStringLiteral("INVALID"), TV_TEXT("unknown keyboard layout type"));
         if (!options::set(Store::Local, QStringLiteral("kb-layout-type"), type))
             return r.fail(QStringLiteral("STORE"), TV_TEXT("the keyboard layout type could not be stored"));
         r.ok();
     }},

    {"send_url_scheme",
     [](const Call &c, Reply r) {
         // A link that reached the connection-manager window goes to the main window.
         bus::broadcast(QJsonObject{{QStringLiteral("name"), QStringLiteral("on_url_scheme_received")}, {QStringLiteral("url"), c.args.str("url")}},
                        [](const QString &t) { return t == QLatin1String("main"); }, bus::Target::MainWindows);
         r.ok();
     }},
    {"version_to_number", [](const Call &c, Reply r) { r.ok(versionNumber(c.args.str("v"))); }},
});

} // namespace

qint64 local::versionToNumber(const QString &version)
{
    return versionNumber(version);
}

// Must be called when the core performs mouse input for a peer, or the reported time stays behind.
// It records wall-clock time, and a single atomic store needs no lock against the handlers reading
// it.
void local::notePeerMouseInput()
{
    g_peerMouseInput = QDateTime::currentMSecsSinceEpoch();
}

} // namespace tvcore
