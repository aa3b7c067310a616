// The settings pages under the real mouse wheel: scrolling a page over its combo boxes and
// sliders scrolls the page and changes no option. The Security tab's combos took the wheel
// while they passed under the pointer and stored their new values at once ("approve-mode"
// went from both to "password"; "access-mode" "view" unticked every permission).
#include "support/journey_app.h"
#include "support/program_process.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

// Xlib's macros (None, Status, ...) come after every Qt header.
#include "support/x_walk.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

// Every option the core holds in the data folder, as "file/key" = value; the window frames the
// program keeps by itself ("wm_" keys) are not settings.
QMap<QString, QString> storedOptions(const QString &dataDir)
{
    QMap<QString, QString> out;
    for (const QString &name : QDir(dataDir).entryList({QStringLiteral("options-*.json")}, QDir::Files)) {
        QFile file(QDir(dataDir).filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject store = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = store.begin(); it != store.end(); ++it)
            if (!it.key().startsWith(QLatin1String("wm_")))
                out.insert(name + u'/' + it.key(), it.value().toVariant().toString());
    }
    return out;
}

QString differences(const QMap<QString, QString> &before, const QMap<QString, QString> &after)
{
    QStringList out;
    for (auto it = after.begin(); it != after.end(); ++it)
        if (before.value(it.key(), QStringLiteral("(none)")) != it.value())
            out << QStringLiteral("%1: %2 -> %3").arg(it.key(), before.value(it.key(), QStringLiteral("(none)")), it.value());
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()))
            out << QStringLiteral("%1: %2 -> (none)").arg(it.key(), it.value());
    return out.join(QStringLiteral("; "));
}

// The pixels of an area of a window, as the X server holds them.
QByteArray pixels(Display *display, Window window, const QRect &area)
{
    XImage *image = XGetImage(display, window, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QByteArray out(image->data, qsizetype(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return out;
}

} // namespace

class SettingsWheelJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void scrollingTheSettingsPagesChangesNoOption()
    {
        XServer x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        Display *display = XOpenDisplay(x.display().toLatin1().constData());
        QVERIFY(display);
        auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
        // Under a window manager, as users run it, when there is one.
        WindowManagerProcess wm(x.display());
        const Atom wmCheck = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        auto wmReady = [display, wmCheck] {
            int count = 0;
            Atom *atoms = XListProperties(display, DefaultRootWindow(display), &count);
            const bool found = atoms && std::find(atoms, atoms + count, wmCheck) != atoms + count;
            if (atoms)
                XFree(atoms);
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!wm.running() || wmReady(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&wm] { return wm.running(); }) || !wm.running(),
                 "the window manager runs but takes in no window that asks to be shown");
        ProgramHome home(journey::kScenario);
        {
            // The custom image quality puts its sliders on the Display tab.
            QFile defaults(QDir(home.dataDir()).filePath(QStringLiteral("options-user-default.json")));
            QVERIFY(defaults.open(QIODevice::WriteOnly));
            defaults.write(R"({"image_quality": "custom", "custom_image_quality": "50.0", "custom-fps": "30.0"})");
        }
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window main = Window(mainFound.toULong());
        const QPoint origin = x.geometry(mainFound).topLeft();
        // The page beside the tab list, where the cards are.
        const QRect page(230, 30, 520, 560);
        auto click = [&x, origin](int px, int py) { x.click(origin + QPoint(px, py)); };
        // One step of the wheel at each point, in one go (xdotool runs a chain of commands).
        auto wheelAt = [&x, origin](const QList<QPoint> &points, const QList<int> &buttons) {
            QStringList args;
            for (const QPoint &p : points) {
                args << QStringLiteral("mousemove") << QString::number(origin.x() + p.x()) << QString::number(origin.y() + p.y());
                // A click of xdotool waits 100 ms after itself unless told otherwise.
                for (int button : buttons)
                    args << QStringLiteral("click") << QStringLiteral("--delay") << QStringLiteral("1") << QString::number(button);
            }
            x.xdotool(args);
        };
        // The settings page, from the gear of the title bar.
        QByteArray shown = pixels(display, main, page);
        click(1184, 13);
        QTRY_COMPARE_NE_WITH_TIMEOUT(pixels(display, main, page), shown, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(storedOptions(home.dataDir()).contains(QStringLiteral("options-user-default.json/image_quality")), 10000);
        const QMap<QString, QString> before = storedOptions(home.dataDir());

        struct Tab {
            const char *name;
            int y;
        };
        // General (language and audio device), Security (permissions, approval and the rest),
        // Display (the custom quality and frame-rate sliders).
        for (const Tab &tab : {Tab{"General", 102}, Tab{"Security", 145}, Tab{"Display", 229}}) {
            if (qstrcmp(tab.name, "General") != 0) {
                // The page opens on the General tab.
                shown = pixels(display, main, page);
                click(82, tab.y);
                QTRY_VERIFY2_WITH_TIMEOUT(pixels(display, main, page) != shown, tab.name, 10000);
            }
            // The page is scrolled from its top to past its bottom (a wheel step moves it 60
            // pixels; the longest page is well under 30 steps) by the wheel over its empty right
            // half, 8 steps at a time: 480 pixels, less than the page shows, so that each part of
            // it is shown at one of the positions. At each position the pointer passes down the
            // cards (the combo boxes are as wide as the cards, the sliders take their left part)
            // and turns the wheel once down and once up every 20 pixels, less than a combo box or
            // slider is high: every one of them lies under the pointer for a wheel step. (A step
            // at a time made eleven passes over each card; on a loaded machine the program then
            // took minutes to draw every scrolled page.)
            QList<QPoint> column;
            for (int y = 35; y < 715; y += 20)
                column << QPoint(300, y);
            const QByteArray top = pixels(display, main, page);
            for (int position = 0; position * 8 < 40; ++position) {
                wheelAt(column, {5, 4});
                wheelAt({QPoint(1000, 300)}, QList<int>(8, 5));
            }
            QTRY_VERIFY2_WITH_TIMEOUT(pixels(display, main, page) != top,
                                      qPrintable(QStringLiteral("the %1 page did not scroll").arg(QLatin1String(tab.name))), 10000);
            // Back to the top for the next time the tab is shown.
            wheelAt({QPoint(1000, 300)}, QList<int>(48, 4));
            QVERIFY2(storedOptions(home.dataDir()) == before,
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(tab.name), differences(before, storedOptions(home.dataDir())))));
        }

        // A change the user makes does arrive, after anything a wheel step might have sent:
        // the theme of the General tab.
        shown = pixels(display, main, page);
        click(82, 102);
        QTRY_COMPARE_NE_WITH_TIMEOUT(pixels(display, main, page), shown, 10000);
        click(281, 197);
        QTRY_VERIFY2_WITH_TIMEOUT(storedOptions(home.dataDir()).value(QStringLiteral("options-local.json/theme")) == QLatin1String("light"),
                                  qPrintable(differences(before, storedOptions(home.dataDir()))), 10000);
        QMap<QString, QString> after = storedOptions(home.dataDir());
        after.remove(QStringLiteral("options-local.json/theme"));
        QVERIFY2(after == before, qPrintable(differences(before, after)));
    }
};

TESSAVON_TEST_MAIN(SettingsWheelJourneyTest)
#include "settings_wheel_journey_test.moc"
