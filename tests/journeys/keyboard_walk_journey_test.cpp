// A seeded random walk through the real program under a window manager, with real keys and
// clicks: sessions opened (as tabs of one window), tabs switched, toolbar menus opened and
// closed, a tab's own menu walked with the arrow keys, Alt+Tab, the session window closed (a
// question for two tabs, answered either way; or left open while a peer connects into the
// window), minimised and brought back, the main window clicked or moved beside the manager,
// while clients arrive in the connection manager, write and are accepted (it minimises itself,
// it grows for a message); in the manager, its close question (side page open or closed), its
// side page opened and closed by the card's chat button, a click on a chat's messages. After each step the user types, and
// the keys must arrive where the walk's model says the user is typing: the shown session's
// peer; in the main window, its ID field (the user types nowhere else there); never the
// manager unless the user went to it; nothing typed reaches a chat or a peer the user did not
// choose. The program's keyboard monitor is read after every step: a breach of its rules fails
// the walk at that step. The seed is printed on failure; TESSAVON_WALK_SEED and
// TESSAVON_WALK_STEPS choose others, TESSAVON_WALK_SCALE (1 or 2) the program's scale and
// TESSAVON_WALK_SCREEN (such as 3840x2160) the screen (scripts/keyboard_walk.sh runs long walks).
#include "support/journey_app.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;
using journey::XWalk;

namespace {

const QStringList kPeers = {QStringLiteral("222333444"), QStringLiteral("555666777")};

QByteArray scenario()
{
    QJsonObject s = QJsonDocument::fromJson(journey::kScenario).object();
    QJsonArray peers = s.value(QStringLiteral("remote_peers")).toArray();
    QJsonObject third = peers.at(1).toObject();
    third.insert(QStringLiteral("id"), kPeers.at(1));
    third.insert(QStringLiteral("hostname"), QStringLiteral("bob-pc"));
    peers.append(third);
    for (qsizetype i = 0; i < peers.size(); ++i) {
        QJsonObject p = peers.at(i).toObject();
        p.insert(QStringLiteral("password"), QString());
        p.insert(QStringLiteral("permissions"), QJsonObject{{"keyboard", true}});
        peers[i] = p;
    }
    s.insert(QStringLiteral("remote_peers"), peers);
    // Clients come through the walk: asking, accepted (the manager minimises itself), writing.
    QJsonObject anna = journey::incomingClient(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 3000, false);
    anna.insert(QStringLiteral("chat"),
                QJsonArray{QJsonObject{{"at_ms", 9000}, {"text", "Hello"}}, QJsonObject{{"at_ms", 40000}, {"text", "Still there?"}}});
    QJsonObject jonas = journey::incomingClient(102, QStringLiteral("842150397"), QStringLiteral("Jonas"), 15000, true);
    // Messages later in the walk make the manager grow again, wherever the main window stands.
    QJsonArray jonasChat{QJsonObject{{"at_ms", 12000}, {"text", "Thanks"}}};
    for (int at = 60000; at <= 300000; at += 60000)
        jonasChat.append(QJsonObject{{"at_ms", at}, {"text", QStringLiteral("Still with you at %1 s").arg(at / 1000)}});
    jonas.insert(QStringLiteral("chat"), jonasChat);
    const QJsonObject files = journey::incomingClient(103, QStringLiteral("507913284"), QStringLiteral("Runner"), 30000, true, QStringLiteral("file"));
    s.insert(QStringLiteral("incoming_clients"), QJsonObject{{"can_elevate", false}, {"reply_ms", 100}, {"clients", QJsonArray{anna, jonas, files}}});
    return QJsonDocument(s).toJson();
}

// The last line of the log that holds the text, or "none".
QString lastLineWith(const QString &log, const QString &text)
{
    const qsizetype at = log.lastIndexOf(text);
    if (at < 0)
        return QStringLiteral("none");
    const qsizetype start = log.lastIndexOf(u'\n', at) + 1;
    const qsizetype end = log.indexOf(u'\n', at);
    return log.mid(start, end < 0 ? -1 : end - start);
}

QList<quint32> seeds()
{
    bool ok = false;
    const quint32 chosen = quint32(qEnvironmentVariableIntValue("TESSAVON_WALK_SEED", &ok));
    return ok ? QList<quint32>{chosen} : QList<quint32>{1, 2, 3};
}

int walkScale()
{
    bool ok = false;
    const int scale = qEnvironmentVariableIntValue("TESSAVON_WALK_SCALE", &ok);
    return ok && scale > 1 ? scale : 1;
}

QSize walkScreen()
{
    const QStringList size = qEnvironmentVariable("TESSAVON_WALK_SCREEN").split(u'x');
    const QSize chosen(size.value(0).toInt(), size.value(1).toInt());
    return chosen.isValid() && !chosen.isEmpty() ? chosen : QSize(1600, 1000);
}

int steps()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("TESSAVON_WALK_STEPS", &ok);
    return ok && n > 0 ? n : 100;
}

} // namespace

class KeyboardWalkJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void keysGoWhereTheUserTypes_data()
    {
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : seeds())
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void keysGoWhereTheUserTypes()
    {
        QFETCH(quint32, seed);
        const int scale = walkScale();
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, walkScreen());
        ProgramHome home(scenario());
        QVERIFY(journey::pinToolbar(home));
        QMap<QString, QString> environment{{QStringLiteral("TESSAVON_TEST_LOG_PEER_INPUT"), QStringLiteral("1")}};
        if (scale > 1)
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        Program program(home, {}, x.display(), environment);
        XWalk walk(x, program, home);
        walk.setScale(scale);
        QStringList done;
        const auto report = qScopeGuard([&] {
            if (!QTest::currentTestFailed())
                return;
            qWarning().noquote() << QStringLiteral("keyboard walk failed with seed %1 at scale %3 (TESSAVON_WALK_SEED=%1 repeats it); steps:\n  %2")
                                        .arg(seed)
                                        .arg(done.join(QStringLiteral("\n  ")))
                                        .arg(scale);
            QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("keyboard_walk_seed_%1.log").arg(seed)));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(program.log().toUtf8());
        });
        QRandomGenerator random(seed);
        const QString main = walk.waitForMainWindow();
        QVERIFY2(!main.isEmpty(), qPrintable(walk.logTail()));
        walk.clickBar(main);

        // The model: the session window (none yet), its tabs, the one shown, and where the
        // keyboard is (the session window or the main window).
        QString session;
        QStringList tabs;
        int shown = -1;
        bool inSession = false;
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        int typed = 0;
        // The manager by what it is, not by its title: right after it first comes up it is titled
        // as the main window is.
        auto isManager = [&](const QString &w) { return !w.isEmpty() && w != main && w != session && walk.programWindows().contains(w); };
        // Each step is printed once done, before its keys are typed, with the time so far: a walk
        // stopped from outside (the time-out of the test run) tells where it stood, and whether
        // it was slow all along or stuck at one place.
        int step = 0;
        QElapsedTimer walking;
        walking.start();
        auto note = [&](const QString &what) {
            done << what;
            // The keyboard monitor's rules, after every step: reading the log fails the walk on
            // a breach logged so far, naming the user's act before it.
            (void)program.log();
            qInfo().noquote()
                << QStringLiteral("seed %1 step %2/%3 at %4 s: %5").arg(seed).arg(step + 1).arg(steps()).arg(walking.elapsed() / 1000).arg(what);
        };
        // Types where the model says the user is, and checks it arrived there.
        auto check = [&](const QString &what) {
            note(what);
            const QString expected = inSession ? session : main;
            if (!walk.waitForFocus(expected)) {
                const QString at = walk.focused();
                qWarning().noquote() << what << ": the keyboard is at" << at << walk.nameOf(at) << (isManager(at) ? "(the manager)" : "")
                                     << "instead of" << expected;
                return false;
            }
            if (!inSession) {
                if (walk.typeToIdField(QString::number(typed++ % 10)))
                    return true;
                // Which window the name printed stands for: the manager may be titled as the main window.
                const QString at = walk.focused();
                qWarning().noquote() << "the keyboard is at" << at << (at == main ? "(the main window)" : isManager(at) ? "(the manager)" : "");
                return false;
            }
            return walk.typeTo(tabs.at(shown), letters.at(typed++ % letters.size()));
        };
        auto tabAt = [&](int index) { return walk.frameOf(session).topLeft() + QPoint(127 + 159 * index, 13) * scale; };
        auto rowButton = [&](const QString &peer, const QString &name) -> QPoint {
            const QString prefix = QStringLiteral("toolbar row %1:").arg(peer);
            const QString log = program.log();
            const qsizetype at = log.lastIndexOf(prefix);
            if (at < 0)
                return {};
            const QString row = log.mid(at + prefix.size(), log.indexOf(u'\n', at) - at - prefix.size());
            const qsizetype b = row.indexOf(name + u' ');
            if (b < 0)
                return {};
            const QStringList n = row.mid(b).section(u';', 0, 0).split(u' ');
            return walk.frameOf(session).topLeft() +
                   QRect(n.value(1).toInt(), n.value(2).toInt(), n.value(3).toInt(), n.value(4).toInt()).center() * scale;
        };
        // The manager, when it stands on the screen.
        auto manager = [&]() -> QString {
            for (const QString &w : walk.programWindows())
                if (isManager(w) && walk.frameOf(w).width() >= 250 * scale)
                    return w;
            return {};
        };
        // A place the manager logs (its card's chat button, the shown chat's messages), on the
        // screen; none while it is not shown.
        auto managerSpot = [&](const QString &cm, const QString &name) -> QPoint {
            const QString log = program.log();
            const QString prefix = QStringLiteral("manager places: ");
            const qsizetype at = log.lastIndexOf(prefix);
            if (at < 0)
                return {};
            const QString line = log.mid(at + prefix.size(), log.indexOf(u'\n', at) - at - prefix.size());
            for (const QString &place : line.split(QStringLiteral("; "))) {
                if (!place.startsWith(name + u' '))
                    continue;
                const QStringList n = place.mid(name.size() + 1).split(u' ');
                if (n.size() != 4)
                    return {};
                return walk.frameOf(cm).topLeft() + QRect(n.at(0).toInt(), n.at(1).toInt(), n.at(2).toInt(), n.at(3).toInt()).center() * scale;
            }
            return {};
        };
        auto managerTabs = [&] {
            const QString log = program.log();
            const QString prefix = QStringLiteral("manager tabs: ");
            const qsizetype at = log.lastIndexOf(prefix);
            if (at < 0)
                return 0;
            const QString line = log.mid(at + prefix.size(), log.indexOf(u'\n', at) - at - prefix.size()).trimmed();
            return line.isEmpty() ? 0 : int(line.split(QStringLiteral("; ")).size());
        };
        auto chatsSent = [&] { return walk.count(QStringLiteral(" received chat ")); };
        auto peerKeys = [&] { return walk.count(QStringLiteral(" received key ")); };

        for (; step < steps(); ++step) {
            const int action = int(random.bounded(14));
            switch (action) {
            case 0: { // a peer not open yet, from a later start (as a link does)
                QStringList closed = kPeers;
                for (const QString &t : tabs)
                    closed.removeAll(t);
                if (closed.isEmpty())
                    continue;
                const QString peer = closed.at(int(random.bounded(int(closed.size()))));
                const int opened = walk.count(QStringLiteral("session stream opened for ") + peer);
                const int pictureTook = walk.count(QStringLiteral("onFocusChange(window active:true) true"));
                QVERIFY(walk.startAgain({QStringLiteral("--connect"), peer}));
                QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("session stream opened for ") + peer), opened, 30000);
                if (session.isEmpty() || !walk.windows(QStringLiteral("Remote Desktop")).contains(session)) {
                    session = walk.waitForWindow(QStringLiteral("Remote Desktop"));
                    QVERIFY(!session.isEmpty());
                }
                tabs << peer;
                shown = int(tabs.size()) - 1;
                QTRY_VERIFY_WITH_TIMEOUT(walk.nameOf(session).startsWith(peer), 20000);
                // Its picture is there and took the keyboard (with its first frame).
                QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("onFocusChange(window active:true) true")), pictureTook, 30000);
                inSession = true;
                QVERIFY(check(QStringLiteral("connect ") + peer));
                break;
            }
            case 1: { // another tab
                if (tabs.size() < 2)
                    continue;
                // The tab strip may lie under the main window: back to the window first.
                if (!inSession)
                    walk.clickBar(session);
                const int to = (shown + 1) % int(tabs.size());
                walk.click(tabAt(to));
                shown = to;
                inSession = true;
                QTRY_VERIFY_WITH_TIMEOUT(walk.nameOf(session).startsWith(tabs.at(shown)), 20000);
                QVERIFY(check(QStringLiteral("tab ") + tabs.at(shown)));
                break;
            }
            case 2: { // a toolbar menu, opened and closed with Escape
                if (tabs.isEmpty())
                    continue;
                static const QStringList menus = {QStringLiteral("controlMenu"), QStringLiteral("displayMenu"), QStringLiteral("keyboardMenu"),
                                                  QStringLiteral("chatMenu")};
                const QString name = menus.at(int(random.bounded(int(menus.size()))));
                const QPoint at = rowButton(tabs.at(shown), name);
                if (at.isNull())
                    continue;
                if (!inSession)
                    walk.clickBar(session);
                const int shownMenus = walk.count(QStringLiteral("toolbar menu %1 shown:").arg(name));
                const int onPicture = walk.count(QStringLiteral("onPointDownImage"));
                walk.click(at);
                QTRY_VERIFY2_WITH_TIMEOUT(
                    walk.count(QStringLiteral("toolbar menu %1 shown:").arg(name)) > shownMenus ||
                        walk.count(QStringLiteral("onPointDownImage")) > onPicture,
                    qPrintable(QStringLiteral("a click at %1,%2 on %3 reached neither the menu nor the picture; focused: %4; the log ends:\n%5")
                                   .arg(at.x())
                                   .arg(at.y())
                                   .arg(name, walk.nameOf(walk.focused()), walk.logTail(2500))),
                    10000);
                if (walk.count(QStringLiteral("toolbar menu %1 shown:").arg(name)) == shownMenus) {
                    // The toolbar was not where it last stood (the click reached the picture,
                    // as a user's does): the keyboard stays with the session.
                    inSession = true;
                    QVERIFY(check(QStringLiteral("a click into the picture")));
                    break;
                }
                const QString menu = walk.menuBelow(at);
                if (menu.isEmpty()) {
                    // Where the menu went: the program's shown windows and the keyboard's place.
                    QStringList onScreen;
                    for (const QString &w : walk.programWindows()) {
                        const QRect r = walk.frameOf(w);
                        onScreen << QStringLiteral("%1 \"%2\" %3,%4 %5x%6").arg(w, walk.nameOf(w)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
                    }
                    QFAIL(qPrintable(QStringLiteral("no menu below %1,%2 after the click on %3; focused: %4; shown: %5; the log ends:\n%6")
                                         .arg(at.x())
                                         .arg(at.y())
                                         .arg(name, walk.nameOf(walk.focused()), onScreen.join(QStringLiteral("; ")), walk.logTail(2500))));
                }
                walk.key(QStringLiteral("Escape"));
                QVERIFY(walk.menuGone(menu));
                inSession = true;
                QVERIFY(check(name + QStringLiteral(" + Escape")));
                break;
            }
            case 3: { // back to the main window with a click on its bar
                walk.clickBar(main);
                inSession = false;
                QVERIFY(check(QStringLiteral("click the main window")));
                break;
            }
            case 4: { // back to the session window with a click on its bar
                if (tabs.isEmpty())
                    continue;
                walk.clickBar(session);
                inSession = true;
                QVERIFY(check(QStringLiteral("click the session window")));
                break;
            }
            case 5: { // Alt+Tab: where the window manager takes it; the manager only by this
                // With another window of the program standing the window manager switches, and
                // on a loaded machine the switch (the manager taking the keyboard it is offered)
                // came later than five seconds: the walk took the keyboard for left where it was
                // and typed into the manager. It waits for the switch as long as for anything the
                // program must do; with no other window standing, a short while.
                const bool switches = walk.windows(QStringLiteral("Tessavon")).size() > 1;
                walk.altTab();
                const QString from = inSession ? session : main;
                (void)QTest::qWaitFor([&] { return walk.focused() != from; }, scaledTimeout(switches ? 30000 : 5000));
                QString at = walk.focused();
                if (isManager(at)) {
                    // The user went there; and back to a window of the program the same way.
                    note(QStringLiteral("Alt+Tab to the manager"));
                    walk.clickBar(inSession ? session : main);
                    at = walk.focused();
                }
                inSession = !session.isEmpty() && at == session && !tabs.isEmpty();
                QVERIFY2(at == main || inSession, qPrintable(walk.nameOf(at)));
                QVERIFY(check(QStringLiteral("Alt+Tab")));
                break;
            }
            case 6: { // the session window closed with Alt+F4 (two tabs: answered either way)
                if (tabs.isEmpty())
                    continue;
                walk.clickBar(session);
                const int left = walk.count(QStringLiteral("onFocusChange(window active:true) false"));
                walk.key(QStringLiteral("alt+F4"));
                if (tabs.size() > 1) {
                    const bool yes = random.bounded(2) == 0;
                    // The question takes the keyboard from the picture; a second close request
                    // brings the same question forward; the answer from the keyboard.
                    QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("onFocusChange(window active:true) false")), left, 20000);
                    const int closeRequests = walk.count(QStringLiteral("close requested again"));
                    walk.key(QStringLiteral("alt+F4"));
                    QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("close requested again")), closeRequests, 20000);
                    walk.key(yes ? QStringLiteral("Return") : QStringLiteral("Escape"));
                    if (!yes) {
                        inSession = true;
                        QVERIFY(check(QStringLiteral("Alt+F4 twice, Escape")));
                        break;
                    }
                }
                QTRY_VERIFY_WITH_TIMEOUT(!walk.windows(QStringLiteral("Remote Desktop")).contains(session), 20000);
                tabs.clear();
                shown = -1;
                inSession = false;
                QVERIFY(check(QStringLiteral("close the session window")));
                break;
            }
            case 7: { // the session window minimised from outside and brought back
                if (tabs.isEmpty())
                    continue;
                walk.xdo({QStringLiteral("windowminimize"), session});
                QTRY_VERIFY_WITH_TIMEOUT(walk.windows(QStringLiteral("Remote Desktop")).isEmpty(), 20000);
                (void)QTest::qWaitFor([&] { return walk.focused() != session; }, scaledTimeout(5000));
                // Whether the manager took an offer of the window manager (its own answer, maybe a
                // late one to an earlier offer) or was given the keyboard outright tells whose
                // choice it was.
                QVERIFY2(!isManager(walk.focused()),
                         qPrintable(QStringLiteral("the manager took the keyboard from a minimise; its last answer to the window manager: %1")
                                        .arg(lastLineWith(program.log(), QStringLiteral("the window manager's offer of the keyboard")))));
                if (walk.focused() == main) {
                    note(QStringLiteral("minimise: type in the main window"));
                    QVERIFY(walk.typeToIdField(QString::number(typed++ % 10)));
                }
                QVERIFY(walk.activate(session));
                inSession = true;
                QVERIFY(check(QStringLiteral("minimise and restore")));
                break;
            }
            case 8: { // the manager's close question, its side page open or closed, left with Escape
                const QString cm = manager();
                if (cm.isEmpty() || managerTabs() < 2)
                    continue;
                const bool sideOpen = walk.frameOf(cm).width() > 400 * scale;
                QVERIFY(walk.activate(cm));
                const int asked = walk.count(QStringLiteral("the connection manager asks before"));
                const int kept = walk.count(QStringLiteral("the connection manager keeps its connections"));
                walk.key(QStringLiteral("alt+F4"));
                QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("the connection manager asks before")), asked, 20000);
                note(QStringLiteral("the manager's close question, side page %1").arg(sideOpen ? QStringLiteral("open") : QStringLiteral("closed")));
                // Typed under the question: it answers the question or goes nowhere (the monitor
                // fails the walk on a key behind it).
                walk.xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("hello")});
                walk.key(QStringLiteral("Escape"));
                QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("the connection manager keeps its connections")), kept, 20000);
                walk.clickBar(main);
                inSession = false;
                QVERIFY(check(QStringLiteral("Escape to the manager's question, then the main window")));
                break;
            }
            case 9: { // the manager's side page opened or closed by the card's chat button
                const QString cm = manager();
                const QPoint at = cm.isEmpty() ? QPoint() : managerSpot(cm, QStringLiteral("side button"));
                if (at.isNull())
                    continue;
                const int width = walk.frameOf(cm).width();
                walk.click(at);
                const bool changed = QTest::qWaitFor([&] { return walk.frameOf(cm).width() != width; }, scaledTimeout(10000));
                note(QStringLiteral("the card's chat button (the manager %1 wide, %2)").arg(width).arg(changed ? "changed" : "unchanged"));
                walk.clickBar(main);
                inSession = false;
                QVERIFY(check(QStringLiteral("the main window after the card's chat button")));
                break;
            }
            case 10: { // a click on the shown chat's messages, then digits and Return
                const QString cm = manager();
                const QPoint at = cm.isEmpty() ? QPoint() : managerSpot(cm, QStringLiteral("messages"));
                if (at.isNull())
                    continue;
                const int sent = chatsSent();
                walk.click(at);
                note(QStringLiteral("a click on the manager's messages"));
                walk.xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("222")});
                walk.key(QStringLiteral("Return"));
                walk.clickBar(main);
                inSession = false;
                QVERIFY(check(QStringLiteral("the main window after a click on the messages")));
                QVERIFY2(chatsSent() == sent, qPrintable(lastLineWith(program.log(), QStringLiteral(" received chat "))));
                break;
            }
            case 11: { // the session window's close question left open while a peer connects into it
                if (tabs.size() < 2)
                    continue;
                walk.clickBar(session);
                const int left = walk.count(QStringLiteral("onFocusChange(window active:true) false"));
                walk.key(QStringLiteral("alt+F4"));
                QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("onFocusChange(window active:true) false")), left, 20000);
                QStringList closed = kPeers;
                for (const QString &t : tabs)
                    closed.removeAll(t);
                const QString peer = closed.isEmpty() ? tabs.at(int(random.bounded(int(tabs.size())))) : closed.at(0);
                const int opened = walk.count(QStringLiteral("session stream opened for ") + peer);
                QVERIFY(walk.startAgain({QStringLiteral("--connect"), peer}));
                if (!tabs.contains(peer)) {
                    QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("session stream opened for ") + peer), opened, 30000);
                    tabs << peer;
                }
                shown = int(tabs.indexOf(peer));
                QTRY_VERIFY_WITH_TIMEOUT(walk.nameOf(session).startsWith(peer), 20000);
                note(QStringLiteral("%1 connects under the session window's close question").arg(peer));
                const int keys = peerKeys();
                walk.xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("qz")});
                walk.key(QStringLiteral("Escape"));
                inSession = true;
                QVERIFY(check(QStringLiteral("Escape to the session window's question")));
                // The one key the check typed, nothing from under the question.
                QVERIFY2(peerKeys() == keys + 1,
                         qPrintable(
                             QStringLiteral("keys under the question reached a peer: %1 keys before, %2 after one typed").arg(keys).arg(peerKeys())));
                break;
            }
            case 12: { // a tab's own menu, walked with the arrow keys and left with Escape
                if (tabs.isEmpty())
                    continue;
                if (!inSession)
                    walk.clickBar(session);
                const QPoint at = tabAt(shown);
                const QStringList before = walk.programWindows();
                walk.click(at, 3);
                QString menu;
                (void)QTest::qWaitFor(
                    [&] {
                        for (const QString &w : walk.programWindows())
                            if (!before.contains(w) && walk.frameOf(w).height() > 30 * scale)
                                menu = w;
                        return !menu.isEmpty();
                    },
                    scaledTimeout(5000));
                if (menu.isEmpty()) {
                    note(QStringLiteral("a right click on the tab of %1 opened no menu").arg(tabs.at(shown)));
                } else {
                    note(QStringLiteral("the menu of the tab of %1").arg(tabs.at(shown)));
                    const int keys = peerKeys();
                    walk.xdo({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("Down"), QStringLiteral("Down"),
                              QStringLiteral("Up")});
                    walk.key(QStringLiteral("Escape"));
                    QVERIFY(walk.menuGone(menu));
                    QVERIFY2(peerKeys() == keys, qPrintable(QStringLiteral("the menu's keys reached the peer: %1 keys").arg(peerKeys() - keys)));
                }
                inSession = true;
                QVERIFY(check(QStringLiteral("the tab's menu, arrows and Escape")));
                break;
            }
            case 13: { // the main window moved to stand beside the manager (which grows for a message)
                const QString cm = manager();
                if (cm.isEmpty())
                    continue;
                const QRect f = walk.frameOf(cm);
                const QRect m = walk.frameOf(main);
                const int left = std::max(0, f.left() - m.width());
                walk.xdo({QStringLiteral("windowmove"), main, QString::number(left), QString::number(m.top())});
                walk.clickBar(main);
                inSession = false;
                QVERIFY(check(QStringLiteral("the main window beside the manager")));
                break;
            }
            }
        }
        QVERIFY(program.running());
    }
};

int main(int argc, char **argv)
{
    // A long walk outlasts QtTest's limit of five minutes for one test function.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "7200000");
    QApplication app(argc, argv);
    KeyboardWalkJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "keyboard_walk_journey_test.moc"
