// The keyboard of a session window after every menu of its toolbar, in the real program under
// a window manager with real clicks and keys: each menu opened and closed with Escape, and
// each of its entries that opens no text field chosen (a submenu's entries too); after each
// the user types without clicking into the picture, and the peer must receive every key.
// Before, the keyboard stayed on the toolbar button once its menu closed: nothing reached the
// peer, and Space opened the menu again.
#include "support/journey_app.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <optional>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;
using journey::XWalk;

namespace {

QByteArray scenario()
{
    QJsonObject s = QJsonDocument::fromJson(journey::kScenario).object();
    QJsonArray peers = s.value(QStringLiteral("remote_peers")).toArray();
    for (qsizetype i = 0; i < peers.size(); ++i) {
        QJsonObject p = peers.at(i).toObject();
        p.insert(QStringLiteral("password"), QString());
        p.insert(QStringLiteral("permissions"), QJsonObject{{"keyboard", true}, {"clipboard", true}, {"restart", true}});
        peers[i] = p;
    }
    s.insert(QStringLiteral("remote_peers"), peers);
    return QJsonDocument(s).toJson();
}

// A place told by the program's log: "name x y w h".
struct Place {
    QString name;
    QRect rect;
    bool submenu = false;
    bool enabled = true;
};

QList<Place> places(const QString &line)
{
    QList<Place> out;
    for (const QString &item : line.split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
        QStringList parts = item.split(u' ');
        if (parts.size() < 5)
            continue;
        Place p;
        const int h = parts.takeLast().toInt(), w = parts.takeLast().toInt(), y = parts.takeLast().toInt(), x = parts.takeLast().toInt();
        p.rect = QRect(x, y, w, h);
        if (parts.last() == QLatin1String("(off)")) {
            p.enabled = false;
            parts.removeLast();
        }
        if (parts.last() == QLatin1String(">")) {
            p.submenu = true;
            parts.removeLast();
        }
        p.name = parts.join(u' ');
        out << p;
    }
    return out;
}

// The latest line of the log that starts with the prefix, without it.
QString lastLine(const QString &log, const QString &prefix)
{
    const qsizetype at = log.lastIndexOf(prefix);
    if (at < 0)
        return {};
    const qsizetype end = log.indexOf(u'\n', at);
    return log.mid(at + prefix.size(), end < 0 ? -1 : end - at - prefix.size()).trimmed();
}

// Entries that open a text field or a window of their own, hand the keys to something else on
// purpose (View Mode, another input source, a keyboard mode the stand-in does not echo), or
// end the session: the user then types elsewhere, which other journeys walk.
bool opensTextOrLeaves(const QString &entry)
{
    static const QStringList words = {QStringLiteral("Transfer"),       QStringLiteral("TCP"),          QStringLiteral("OS "),
                                      QStringLiteral("chat"),           QStringLiteral("Chat"),         QStringLiteral("Voice"),
                                      QStringLiteral("Restart"),        QStringLiteral("Switch"),       QStringLiteral("View Mode"),
                                      QStringLiteral("Custom"),         QStringLiteral("Screenshot"),   QStringLiteral("Privacy"),
                                      QStringLiteral("Elevat"),         QStringLiteral("Disconnect"),   QStringLiteral("Close"),
                                      QStringLiteral("Input source"),   QStringLiteral("input_source"), QStringLiteral("mode"),
                                      QStringLiteral("Record"),         QStringLiteral("Note"),         QStringLiteral("Remote Printer"),
                                      QStringLiteral("Virtual display")};
    return std::any_of(words.cbegin(), words.cend(), [&](const QString &w) { return entry.contains(w); });
}

std::optional<Place> find(const QList<Place> &list, const QString &name)
{
    for (const Place &p : list)
        if (p.name == name)
            return p;
    return std::nullopt;
}

// The CPU time (user and system, in clock ticks) a process used so far, or its main (window)
// thread alone; -1 when unknown.
qint64 cpuTicks(qint64 pid, bool mainThread = false)
{
    QFile stat(mainThread ? QStringLiteral("/proc/%1/task/%1/stat").arg(pid) : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// A window of the program shown now that was not in the list (a menu's height at least).
QString newWindow(const XWalk &walk, const QStringList &before)
{
    for (const QString &win : walk.programWindows())
        if (!before.contains(win) && walk.frameOf(win).height() > 40)
            return win;
    return {};
}

} // namespace

class ToolbarMenuKeysJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void keysReachThePeerAfterEveryToolbarMenu()
    {
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1600, 1000));
        ProgramHome home(scenario());
        // The toolbar stays open (pinned): it would hide itself after five seconds.
        QVERIFY(journey::pinToolbar(home));
        const QString peer = QStringLiteral("123456789");
        Program program(home, {}, x.display(), {{QStringLiteral("TESSAVON_TEST_LOG_PEER_INPUT"), QStringLiteral("1")}});
        XWalk walk(x, program, home);
        const auto keepLog = journey::keepLogOnFailure(program, QStringLiteral("toolbar_menu_keys_journey.log"));
        QVERIFY2(program.listening(30000), qPrintable(program.log().right(900)));
        // The user sees the main window, with the keyboard, before handing it the peer: a
        // window manager that puts the main window up only after the session window (it does
        // so when it gets to both late) leaves the session below it.
        const QString main = walk.waitForWindow(QStringLiteral("^Tessavon$"), 30000);
        QVERIFY2(!main.isEmpty(), qPrintable(walk.logTail()));
        QVERIFY2(walk.waitForFocus(main, 20000), qPrintable(walk.logTail()));
        QVERIFY(walk.startAgain({QStringLiteral("--connect"), peer}));
        const QString w = walk.waitForWindow(QStringLiteral("^") + peer);
        QVERIFY2(!w.isEmpty(), qPrintable(walk.logTail()));
        QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("Register custom cursor with key ") + peer), 0, 30000);
        const QString rowPrefix = QStringLiteral("toolbar row %1:").arg(peer);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(rowPrefix), qPrintable(program.log().right(1500)), 30000);
        walk.clickBar(w);
        QVERIFY(walk.typeTo(peer, QStringLiteral("ab")));

        const QString letters = QStringLiteral("cdefghijklmnopqrstuvwxyz");
        int next = 0;
        // A letter typed must reach the peer, as the last key it received. A choice's own key
        // (Ctrl+Alt+Del) may come only after the count of keys was taken on a loaded machine:
        // counted alone, it passed for the letter.
        auto typeNext = [&](const QString &after) {
            const QString key = letters.at(next++ % letters.size());
            const QString line = QStringLiteral("peer %1 received key ").arg(peer);
            const int before = walk.count(line);
            walk.xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), key});
            if (!QTest::qWaitFor([&] { return walk.count(line) > before && lastLine(program.log(), line) == key; }, scaledTimeout(15000))) {
                qWarning().noquote() << "the key" << key << "did not reach" << peer << "after" << after << "; focused:" << walk.nameOf(walk.focused())
                                     << "; the last keys received:" << walk.receivedKeys(peer).mid(walk.receivedKeys(peer).size() - 40)
                                     << "; the log ends:\n"
                                     << walk.logTail(1500);
                return false;
            }
            return true;
        };
        // Opens a menu by a click on its button; the menu's window and its entries.
        auto open = [&](const Place &button, QList<Place> *entries) -> QString {
            const QString shown = QStringLiteral("toolbar menu %1 shown:").arg(button.name);
            const int before = walk.count(shown);
            const QRect f = walk.frameOf(w);
            const QPoint at = f.topLeft() + button.rect.center();
            const qsizetype logBefore = program.log().size();
            const qint64 pid = program.process().processId();
            const qint64 cpuBefore = cpuTicks(pid), mainBefore = cpuTicks(pid, true);
            QElapsedTimer clock;
            clock.start();
            walk.click(at);
            const qint64 clickMs = clock.elapsed();
            // What the program logged while it was waited for, each piece with the time it came.
            QStringList arrivals;
            qsizetype seen = program.log().size();
            if (!QTest::qWaitFor(
                    [&] {
                        const QString log = program.log();
                        if (log.size() > seen) {
                            arrivals << QStringLiteral("+%1 ms: %2").arg(clock.elapsed()).arg(log.mid(seen).trimmed());
                            seen = log.size();
                        }
                        return walk.count(shown) > before;
                    },
                    scaledTimeout(10000))) {
                const qint64 waited = clock.elapsed();
                const qint64 cpu = cpuTicks(pid) - cpuBefore, mainCpu = cpuTicks(pid, true) - mainBefore;
                const QString pointer = walk.xdo({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).replace(u'\n', u' ');
                const QString under = pointer.section(QStringLiteral("WINDOW="), 1).trimmed();
                // Whether the click was only late: how long the menu took to come after all.
                const bool late = QTest::qWaitFor([&] { return walk.count(shown) > before; }, scaledTimeout(60000));
                qWarning().noquote() << "no" << shown << "after a click at" << at << "(the click took" << clickMs << "ms) within" << waited
                                     << "ms; the program used" << cpu << "clock ticks of CPU meanwhile, its window thread" << mainCpu
                                     << "; the pointer:" << pointer << "(" << walk.nameOf(under) << "), focused:" << walk.nameOf(walk.focused())
                                     << "; the window's frame:" << walk.frameOf(w) << ";"
                                     << (late ? QStringLiteral("the menu came %1 ms after the click").arg(clock.elapsed())
                                              : QStringLiteral("no menu 60 s later either"))
                                     << "; logged while waiting:\n"
                                     << (arrivals.isEmpty() ? QStringLiteral("(nothing)") : arrivals.join(u'\n')) << "\nthe log since the click:\n"
                                     << program.log().mid(logBefore);
                return {};
            }
            *entries = places(lastLine(program.log(), shown));
            const QString menu = walk.menuBelow(at);
            if (menu.isEmpty()) {
                QStringList windows;
                for (const QString &id : walk.programWindows()) {
                    const QRect r = walk.frameOf(id);
                    windows << QStringLiteral("%1 at %2,%3 %4x%5").arg(id).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
                }
                qWarning().noquote() << "no menu window below" << at << "; the program's windows:" << windows.join(QStringLiteral("; "));
            }
            return menu;
        };

        const QList<Place> row = places(lastLine(program.log(), rowPrefix));
        int menus = 0, chosen = 0;
        for (const Place &button : row) {
            if (!button.name.endsWith(QLatin1String("Menu")))
                continue;
            ++menus;
            // Opened and closed with Escape.
            QList<Place> entries;
            QString menu = open(button, &entries);
            QVERIFY2(!menu.isEmpty(), qPrintable(button.name + QStringLiteral(" opened no menu\n") + walk.logTail()));
            walk.key(QStringLiteral("Escape"));
            QVERIFY(walk.menuGone(menu));
            QVERIFY(typeNext(button.name + QStringLiteral(" + Escape")));
            // Each entry that opens no text field; a submenu's entries one by one. The menu is
            // made anew at every opening, and a choice may change it (a view style adds entries):
            // each entry is looked up by its key in the menu as shown now.
            QList<Place> reopened;
            auto closeMenu = [&](const QString &m) {
                walk.key(QStringLiteral("Escape"));
                walk.key(QStringLiteral("Escape"));
                return walk.menuGone(m);
            };
            for (const Place &entry : std::as_const(entries)) {
                if (!entry.enabled || opensTextOrLeaves(entry.name))
                    continue;
                QList<Place> subEntries{Place{}};
                const QString subShown = QStringLiteral("toolbar menu %1/%2 shown:").arg(button.name, entry.name);
                if (entry.submenu) {
                    menu = open(button, &reopened);
                    QVERIFY2(!menu.isEmpty(), qPrintable(button.name + QStringLiteral(" opened no menu")));
                    const std::optional<Place> now = find(reopened, entry.name);
                    QVERIFY(now);
                    const int before = walk.count(subShown);
                    walk.click(walk.frameOf(menu).topLeft() + now->rect.center());
                    QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(subShown), before, 10000);
                    subEntries = places(lastLine(program.log(), subShown));
                    QVERIFY(closeMenu(menu));
                    QVERIFY(typeNext(button.name + QStringLiteral(" > ") + entry.name + QStringLiteral(" + Escape")));
                }
                for (const Place &sub : std::as_const(subEntries)) {
                    if (entry.submenu && (!sub.enabled || sub.submenu || opensTextOrLeaves(sub.name)))
                        continue;
                    menu = open(button, &reopened);
                    QVERIFY2(!menu.isEmpty(), qPrintable(button.name + QStringLiteral(" opened no menu")));
                    const std::optional<Place> now = find(reopened, entry.name);
                    if (!now || !now->enabled) {
                        // Gone or off after an earlier choice.
                        QVERIFY(closeMenu(menu));
                        continue;
                    }
                    QPoint target = walk.frameOf(menu).topLeft() + now->rect.center();
                    QString what = button.name + QStringLiteral(" > ") + entry.name;
                    if (entry.submenu) {
                        // The submenu opens beside its entry: the window of the program that
                        // was not there before.
                        const int before = walk.count(subShown);
                        const QStringList windowsBefore = walk.programWindows();
                        walk.click(target);
                        QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(subShown), before, 10000);
                        QString subMenu;
                        QTRY_VERIFY_WITH_TIMEOUT(!(subMenu = newWindow(walk, windowsBefore)).isEmpty(), 10000);
                        const std::optional<Place> subNow = find(places(lastLine(program.log(), subShown)), sub.name);
                        if (!subNow || !subNow->enabled) {
                            QVERIFY(closeMenu(menu));
                            continue;
                        }
                        target = walk.frameOf(subMenu).topLeft() + subNow->rect.center();
                        what += QStringLiteral(" > ") + sub.name;
                    }
                    walk.click(target);
                    QVERIFY(walk.menuGone(menu, 10000));
                    ++chosen;
                    QVERIFY(typeNext(what));
                }
            }
        }
        // The walk reached the menus and their entries (a changed log line would skip them).
        QVERIFY2(menus >= 3 && chosen >= 5, qPrintable(QStringLiteral("%1 menus, %2 entries walked").arg(menus).arg(chosen)));
        QVERIFY(program.running());
    }
};

int main(int argc, char **argv)
{
    // A long walk outlasts QtTest's limit of five minutes for one test function.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "7200000");
    QApplication app(argc, argv);
    ToolbarMenuKeysJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "toolbar_menu_keys_journey_test.moc"
