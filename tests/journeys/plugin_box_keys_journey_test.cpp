// A plugin's message box in a remote session, under real keys and clicks: Enter (and OK)
// close the box and leave the session open. Enter on "Privacy Screen / The remote screen was
// blanked." closed the whole remote window, two tries out of two.
#include "support/journey_app.h"
#include "support/program_process.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Xlib's macros (None, Status, ...) come after every Qt header.
#include "support/x_walk.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <functional>

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

QByteArray scenario()
{
    QJsonObject s = QJsonDocument::fromJson(journey::kScenario).object();
    const QJsonObject blankNow{
        {"key", "blank-now"},
        {"text", "Blank remote screen now"},
        {"msgbox",
         QJsonObject{{"type", "info"}, {"title", "Privacy Screen"}, {"text", "The remote screen was blanked."}, {"link", ""}, {"hasRetry", false}}}};
    const QJsonObject plugin{{"id", "privacy-screen"},
                             {"name", "Privacy Screen"},
                             {"version", "1.2.0"},
                             {"installed_version", "1.2.0"},
                             {"enabled", true},
                             {"author", "Tessavon Labs"},
                             {"description", "Darkens the screen."},
                             {"options", QJsonObject{{"keep-blank", "0"}}},
                             {"ui", QJsonObject{{"client|remote|toolbar|display", QJsonArray{QJsonObject{{"t", "Button"}, {"c", blankNow}}}}}}};
    s.insert(QStringLiteral("plugin_host"), QJsonObject{{"feature_enabled", true}, {"plugins", QJsonArray{plugin}}});
    return QJsonDocument(s).toJson();
}

// How many pixels of an area of a window have the accent colour of the box's OK button.
int accentPixels(Display *display, Window window, const QRect &area)
{
    XImage *image = XGetImage(display, window, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image)
        return -1;
    int count = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
            count += (r < 20 && g > 100 && g < 130 && b > 240) ? 1 : 0;
        }
    XDestroyImage(image);
    return count;
}

} // namespace

class PluginBoxKeysJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void enterAndOkCloseThePluginsBoxAndKeepTheSession()
    {
        XServer x;
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        Display *display = XOpenDisplay(x.display().toLatin1().constData());
        QVERIFY(display);
        auto closeDisplay = qScopeGuard([display] { XCloseDisplay(display); });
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
        ProgramHome home(scenario());
        // The session toolbar stays pinned open (it hides itself after 5 seconds otherwise).
        QVERIFY(journey::pinToolbar(home));
        Program program(home, {}, x.display());
        const QString mainFound = x.waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!mainFound.isEmpty(), qPrintable(program.log().right(900)));
        // The ID of a computer that asks no password, into the ID field, and Enter.
        x.click(x.geometry(mainFound).topLeft() + QPoint(404, 125));
        x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("222333444")});
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        const QString remoteFound = x.waitForWindow(QStringLiteral("^222333444@"));
        QVERIFY2(!remoteFound.isEmpty(), qPrintable(program.log().right(900)));
        const Window remote = Window(remoteFound.toULong());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("session stream opened for 222333444")),
                                  qPrintable(program.log().right(1500)), 20000);

        // The toolbar stands centred at the top of the window; its display button is just right
        // of the middle, and the plugin's entry ends its menu. The box stands in the middle.
        const QRect frame = x.geometry(remoteFound);
        const QPoint displayButton(frame.width() / 2 + 5, 51);
        const QRect box(frame.width() / 2 - 200, frame.height() / 2 - 150, 400, 300);
        const QPoint ok(frame.width() / 2 + 133, frame.height() / 2 + 50);
        auto at = [frame](const QPoint &p) { return frame.topLeft() + p; };
        // The menu and its entries are where the program says it shows them (the picture under
        // the menu changes with every frame of the peer: pixels tell nothing of the menu). The
        // toolbar shows once the session's state is read; a click before that reaches the
        // picture (the log says so), and the user clicks the button again once it is there.
        // The plugin's entry joins the menu once the plugin has loaded: a menu shown before
        // that lacks it, and the user closes it and opens it again.
        const QString shown = QStringLiteral("toolbar menu displayMenu shown: ");
        const QString entryKey = QStringLiteral("plugin:privacy-screen:blank-now ");
        auto programWindows = [&x] {
            const QString out =
                x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("Tessavon")});
            return out.isEmpty() ? QStringList() : out.split(u'\n');
        };
        // Where the program last laid the display button out (the row moves with the window's
        // width and the buttons the peer gets); until it has, the middle of the window.
        auto displayButtonNow = [&] {
            const QString prefix = QStringLiteral("toolbar row 222333444:");
            const QString log = program.log();
            const qsizetype line = log.lastIndexOf(prefix);
            const QString row = line < 0 ? QString() : log.mid(line + prefix.size(), log.indexOf(u'\n', line) - line - prefix.size());
            const qsizetype b = row.indexOf(QStringLiteral("displayMenu "));
            if (b < 0)
                return at(displayButton);
            const QStringList n = row.mid(b).section(u';', 0, 0).split(u' ');
            return x.geometry(remoteFound).topLeft() + QRect(n.value(1).toInt(), n.value(2).toInt(), n.value(3).toInt(), n.value(4).toInt()).center();
        };
        auto chooseBlankNow = [&] {
            for (int tries = 0; tries < 20; ++tries) {
                const qsizetype onPicture = program.log().count(QStringLiteral("onPointDownImage"));
                const qsizetype menusShown = program.log().count(shown);
                const QStringList before = programWindows();
                const QPoint button = displayButtonNow();
                x.click(button);
                QTRY_VERIFY2_WITH_TIMEOUT(
                    program.log().count(QStringLiteral("onPointDownImage")) > onPicture || program.log().count(shown) > menusShown,
                    qPrintable(QStringLiteral("a click at %1,%2 reached neither the display menu nor the picture; the log ends:\n%3")
                                   .arg(button.x())
                                   .arg(button.y())
                                   .arg(program.log().right(2500))),
                    10000);
                if (program.log().count(shown) == menusShown)
                    continue; // the click reached the picture: the toolbar was not there yet
                const QString log = program.log();
                const qsizetype line = log.lastIndexOf(shown);
                const QString entries = log.mid(line + shown.size(), log.indexOf(u'\n', line) - line - shown.size());
                QString menu;
                QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        for (const QString &w : programWindows())
                            if (!before.contains(w) && x.geometry(w).height() > 60)
                                menu = w;
                        return !menu.isEmpty();
                    }(),
                    10000);
                const qsizetype entry = entries.indexOf(entryKey);
                if (entry < 0) {
                    qInfo("the display menu opened without the plugin's entry: closed and opened again");
                    x.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
                    QTRY_VERIFY_WITH_TIMEOUT(!programWindows().contains(menu), 10000);
                    continue;
                }
                const QStringList n = entries.mid(entry + entryKey.size()).section(u';', 0, 0).split(u' ');
                x.click(x.geometry(menu).topLeft() + QRect(n.value(0).toInt(), n.value(1).toInt(), n.value(2).toInt(), n.value(3).toInt()).center());
                return;
            }
            QFAIL("the toolbar's display button never opened its menu with the plugin's entry");
        };
        // Shown, and taking the keys (a key pressed before that goes where the keyboard was).
        const QString takesKeys = QStringLiteral("' takes the keys");
        auto showBox = [&] {
            QTRY_COMPARE_WITH_TIMEOUT(accentPixels(display, remote, box), 0, 10000);
            const qsizetype boxesBefore = program.log().count(takesKeys);
            chooseBlankNow();
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY2_WITH_TIMEOUT(accentPixels(display, remote, box) > 500, qPrintable(program.log().right(900)), 10000);
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(takesKeys) > boxesBefore, qPrintable(program.log().right(900)), 10000);
        };

        // Gone, and no longer holding the clicks and keys: the OK button under the pointer has
        // the hover colour, so its pixels alone do not tell that the box has left; a click made
        // while it stands lands on its mask.
        const QString closed = QStringLiteral("dialog 'msgBox' closed");
        auto answer = [&](const std::function<void()> &how) {
            const qsizetype closedBefore = program.log().count(closed);
            how();
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(closed) > closedBefore, qPrintable(program.log().right(900)), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(accentPixels(display, remote, box), 0, 10000);
        };

        // Enter, as the user answers the box.
        showBox();
        answer([&] { x.xdotool({QStringLiteral("key"), QStringLiteral("Return")}); });
        // Shown again: the session is still there and answers.
        showBox();
        QVERIFY2(!program.log().contains(QStringLiteral("dispose session")), qPrintable(program.log().right(900)));
        QCOMPARE(x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^222333444@")}),
                 remoteFound);

        // OK, clicked.
        answer([&] { x.click(at(ok)); });
        showBox();
        answer([&] { x.xdotool({QStringLiteral("key"), QStringLiteral("Escape")}); });
        QVERIFY2(!program.log().contains(QStringLiteral("dispose session")), qPrintable(program.log().right(900)));
        QCOMPARE(x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^222333444@")}),
                 remoteFound);
    }
};

TESSAVON_TEST_MAIN(PluginBoxKeysJourneyTest)
#include "plugin_box_keys_journey_test.moc"
