// Where the keyboard goes when a session window closes while the connection manager is shown,
// in the real program under a window manager with real keys and clicks: the password dialog
// cancelled with Escape, Alt+F4, the toolbar's close button, a window of its own closed while
// another session window stays, and the last window closed with the main window closed too.
// Before, the window manager offered the keyboard to the manager and it took it: what the user
// typed next stood in a client's chat input, and Enter sent it. Back in the main window (and at
// the start, before any click) the keys must edit the ID field: before, the window had the X
// focus and no widget took them.
#include "support/journey_app.h"

#include <QRegularExpression>
#include <QScopeGuard>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;
using journey::XWalk;

namespace {

// What the program says once the password dialog has the keyboard.
const QString kDialogTakesKeys = QStringLiteral("dialog 'loginDialog' takes the keys");

QByteArray scenario()
{
    QJsonObject s = QJsonDocument::fromJson(journey::kScenario).object();
    QJsonArray peers = s.value(QStringLiteral("remote_peers")).toArray();
    for (qsizetype i = 0; i < peers.size(); ++i) {
        QJsonObject p = peers.at(i).toObject();
        p.insert(QStringLiteral("permissions"), QJsonObject{{"keyboard", true}});
        peers[i] = p;
    }
    s.insert(QStringLiteral("remote_peers"), peers);
    // Clients waiting for an answer: the manager stays shown (on top, without the keyboard).
    s.insert(QStringLiteral("incoming_clients"),
             QJsonObject{{"can_elevate", false},
                         {"reply_ms", 100},
                         {"clients", QJsonArray{journey::incomingClient(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 500, false),
                                                journey::incomingClient(102, QStringLiteral("842150397"), QStringLiteral("Jonas"), 900, false)}}});
    return QJsonDocument(s).toJson();
}

} // namespace

class CloseFocusJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void closingASessionWindowNeverHandsTheKeyboardToTheManager()
    {
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1600, 1000));
        ProgramHome home(scenario());
        QVERIFY(journey::pinToolbar(home));
        const QString a = QStringLiteral("123456789"), b = QStringLiteral("222333444");
        Program program(home, {}, x.display(), {{QStringLiteral("TESSAVON_TEST_LOG_PEER_INPUT"), QStringLiteral("1")}});
        XWalk walk(x, program, home);
        const auto keepLog = journey::keepLogOnFailure(program, QStringLiteral("close_focus_journey.log"));
        const QString main = walk.waitForMainWindow();
        QVERIFY2(!main.isEmpty(), qPrintable(walk.logTail()));
        // 0. At the start, before any click: what the user types goes into the ID field.
        QVERIFY(walk.waitForFocus(main));
        QVERIFY(walk.typeToIdField(QStringLiteral("41")));
        walk.clickBar(main);
        QVERIFY(walk.waitForFocus(main));
        // The manager comes up for the clients, on top, without the keyboard.
        const QString manager = walk.waitForWindow(QStringLiteral("318204756|842150397"), 30000);
        QVERIFY2(!manager.isEmpty(), qPrintable(walk.logTail()));
        QTRY_VERIFY_WITH_TIMEOUT(walk.count(QStringLiteral("incoming connection 102")) > 0 || !walk.windows(QStringLiteral("842150397")).isEmpty(),
                                 30000);
        QCOMPARE(walk.focused(), main);
        auto focusIs = [&](const QString &window, const QString &after) {
            if (walk.waitForFocus(window))
                return true;
            qWarning().noquote() << "after" << after << "the keyboard is at" << walk.focused() << walk.nameOf(walk.focused()) << "not at" << window
                                 << walk.nameOf(window) << "(manager:" << manager << ")";
            return false;
        };
        auto managerNeverFocused = [&] { return walk.focused() != manager; };

        // 1. The password dialog takes the keyboard; Escape cancels it and the window goes.
        QVERIFY(walk.startAgain({QStringLiteral("--connect"), a}));
        QString w = walk.waitForWindow(QStringLiteral("^") + a);
        QVERIFY(!w.isEmpty());
        QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("the session asks for its password")), 0, 30000);
        // The dialog is built after the question (the core is asked first): a key pressed
        // before it has the focus goes to the session's picture.
        QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(kDialogTakesKeys), 0, 30000);
        QVERIFY(walk.waitForFocus(w));
        walk.key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!walk.windows(QStringLiteral("^") + a).contains(w), 20000);
        QVERIFY(focusIs(main, QStringLiteral("Escape on the password dialog")));
        // The window back in front has its keyboard in the ID field, not in the peer list.
        QVERIFY(walk.typeToIdField(QStringLiteral("555")));

        // 2. Alt+F4 on a session window.
        QVERIFY(walk.startAgain({QStringLiteral("--connect"), b}));
        w = walk.waitForWindow(QStringLiteral("^") + b);
        QVERIFY(!w.isEmpty());
        QTRY_COMPARE_GE_WITH_TIMEOUT(walk.count(QStringLiteral("session stream opened for ") + b), 1, 30000);
        walk.clickBar(w);
        QVERIFY(walk.typeTo(b, QStringLiteral("ab")));
        walk.key(QStringLiteral("alt+F4"));
        QTRY_VERIFY_WITH_TIMEOUT(!walk.windows(QStringLiteral("^") + b).contains(w), 20000);
        QVERIFY(focusIs(main, QStringLiteral("Alt+F4")));
        QVERIFY(walk.typeToIdField(QStringLiteral("555")));
        // The chord closed the window: nothing of it reached the peer.
        QCOMPARE(walk.receivedKeys(b), QStringLiteral("ab"));

        // 3. The toolbar's close button.
        const int opened = walk.count(QStringLiteral("session stream opened for ") + b);
        QVERIFY(walk.startAgain({QStringLiteral("--connect"), b}));
        w = walk.waitForWindow(QStringLiteral("^") + b);
        QVERIFY(!w.isEmpty());
        QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("session stream opened for ") + b), opened, 30000);
        const QString rowPrefix = QStringLiteral("toolbar row %1:").arg(b);
        QTRY_COMPARE_GT_WITH_TIMEOUT(program.log().lastIndexOf(rowPrefix),
                                     program.log().lastIndexOf(QStringLiteral("session stream opened for ") + b), 30000);
        {
            const QString log = program.log();
            const qsizetype at = log.lastIndexOf(rowPrefix);
            const QString row = log.mid(at + rowPrefix.size(), log.indexOf(u'\n', at) - at - rowPrefix.size());
            const qsizetype close = row.indexOf(QStringLiteral("closeButton "));
            QVERIFY2(close >= 0, qPrintable(row));
            const QStringList n = row.mid(close).section(u';', 0, 0).split(u' ');
            walk.clickBar(w);
            walk.click(walk.frameOf(w).topLeft() + QRect(n.value(1).toInt(), n.value(2).toInt(), n.value(3).toInt(), n.value(4).toInt()).center());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!walk.windows(QStringLiteral("^") + b).contains(w), 20000);
        QVERIFY(focusIs(main, QStringLiteral("the toolbar's close button")));
        QVERIFY(walk.typeToIdField(QStringLiteral("555")));

        // 4. A second peer joins the window as a tab and its password dialog is cancelled: the
        // tab goes, the window stays with the keyboard in the other session's picture.
        QVERIFY(walk.startAgain({QStringLiteral("--connect"), b}));
        const QString first = walk.waitForWindow(QStringLiteral("^") + b);
        QVERIFY(!first.isEmpty());
        QVERIFY(walk.waitForFocus(first));
        const int asked = walk.count(QStringLiteral("the session asks for its password"));
        const int dialogs = walk.count(kDialogTakesKeys);
        QVERIFY(walk.startAgain({QStringLiteral("--connect"), a}));
        QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(QStringLiteral("the session asks for its password")), asked, 30000);
        QTRY_COMPARE_GT_WITH_TIMEOUT(walk.count(kDialogTakesKeys), dialogs, 30000);
        QVERIFY(walk.waitForFocus(first));
        walk.key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(walk.windows(QStringLiteral("^") + b).contains(first), 20000);
        QVERIFY(walk.typeTo(b, QStringLiteral("cd")));
        QVERIFY(managerNeverFocused());

        // 5. The main window minimised; then the last session window closed: the keyboard goes
        // to no window of the program (none is shown) and never to the manager. (With the main
        // window closed the program would end with its last session window.)
        walk.xdo({QStringLiteral("windowminimize"), main});
        QTRY_VERIFY_WITH_TIMEOUT(walk.windows(QStringLiteral("^Tessavon$")).isEmpty(), 20000);
        walk.clickBar(first);
        QVERIFY(walk.waitForFocus(first));
        const int offers = walk.count(QStringLiteral("offer of the keyboard"));
        walk.key(QStringLiteral("alt+F4"));
        QTRY_VERIFY_WITH_TIMEOUT(!walk.windows(QStringLiteral("^") + b).contains(first), 20000);
        // The window manager offers the keyboard to the manager (it may pick it after the
        // window went) and the manager declines; or it picks none. Either settles.
        QTRY_COMPARE_NE_WITH_TIMEOUT(walk.focused(), first, 10000);
        (void)QTest::qWaitFor([&] { return walk.count(QStringLiteral("offer of the keyboard")) > offers || walk.focused() == manager; },
                              scaledTimeout(3000));
        QVERIFY2(managerNeverFocused(), qPrintable(walk.nameOf(walk.focused())));
        QVERIFY(!walk.windows(QStringLiteral("318204756|842150397")).isEmpty());
        // The user may still give it the keyboard with a click.
        walk.click(walk.frameOf(manager).topLeft() + QPoint(200, 200));
        QVERIFY(focusIs(manager, QStringLiteral("a click into the manager")));
    }

    // After a restart the ID field held the last ID with the caret at its end: the ID typed
    // next was appended to it. The same after a session window closed. Wherever the keyboard
    // comes into the field with an old ID in it, the ID is selected and the next key replaces
    // it; an ID being typed stays as it is.
    void theKeyboardComingIntoTheFieldSelectsAnOldId()
    {
        XServer x(QSize(1600, 1000));
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        WindowManagerProcess wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(x.display()) || !wm.running(), 20000);
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ProgramHome home(journey::kScenario);
        const QString peer = QStringLiteral("222333444");
        static const QRegularExpression edited(QStringLiteral("ID field edited: (\\d+) characters"));
        // The length of the field's text after its last edit.
        const auto lastEdit = [](const QString &log) {
            qsizetype length = -1;
            for (auto it = edited.globalMatch(log); it.hasNext();)
                length = it.next().captured(1).toInt();
            return length;
        };
        const auto typeOne = [&](Program &program, const XWalk &walk) {
            const int before = walk.count(QStringLiteral("ID field edited: "));
            walk.key(QStringLiteral("5"));
            if (!QTest::qWaitFor([&] { return walk.count(QStringLiteral("ID field edited: ")) > before; }, scaledTimeout(15000)))
                return qsizetype(-1);
            return lastEdit(program.log());
        };
        {
            Program program(home, {}, x.display());
            XWalk walk(x, program, home);
            const QString main = walk.waitForWindow(QStringLiteral("^Tessavon$"), 30000);
            QVERIFY2(!main.isEmpty(), qPrintable(walk.logTail()));
            QVERIFY(walk.waitForFocus(main));
            // The user types an ID and connects.
            walk.xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), peer});
            QTRY_VERIFY2_WITH_TIMEOUT(lastEdit(program.log()) == peer.size(), qPrintable(walk.logTail()), 15000);
            walk.key(QStringLiteral("Return"));
            const QString session = walk.waitForWindow(QStringLiteral("^") + peer);
            QVERIFY2(!session.isEmpty(), qPrintable(walk.logTail()));
            QTRY_COMPARE_GE_WITH_TIMEOUT(walk.count(QStringLiteral("session stream opened for ") + peer), 1, 30000);
            QVERIFY(walk.waitForFocus(session));
            walk.key(QStringLiteral("alt+F4"));
            QTRY_VERIFY_WITH_TIMEOUT(!walk.windows(QStringLiteral("^") + peer).contains(session), 20000);
            QVERIFY(walk.waitForFocus(main));
            // Back from the closed session: the ID connected to is replaced by the next key.
            QCOMPARE(typeOne(program, walk), qsizetype(1));
            // Being typed now: the next key adds to it.
            QCOMPARE(typeOne(program, walk), qsizetype(2));
            program.process().terminate();
            QVERIFY2(program.ended(scaledTimeout(30000)), qPrintable(walk.logTail()));
        }
        // The next start fills the field with the last ID; the first key replaces it.
        Program program(home, {}, x.display());
        XWalk walk(x, program, home);
        const QString main = walk.waitForWindow(QStringLiteral("^Tessavon$"), 30000);
        QVERIFY2(!main.isEmpty(), qPrintable(walk.logTail()));
        QVERIFY(walk.waitForFocus(main));
        QTRY_VERIFY2_WITH_TIMEOUT(walk.count(QStringLiteral("last remote ID filled in")) == 1, qPrintable(walk.logTail()), 30000);
        QCOMPARE(typeOne(program, walk), qsizetype(1));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    CloseFocusJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "close_focus_journey_test.moc"
