// The keyboard of the session windows through a long walk of the real program under a window
// manager, with real keys and clicks: two tabs in one window, a tab moved to a window of its
// own, every tab closed, a reconnect into the reused window, live switches of theme and
// language, the peer restarted from the tab menu, the main window closed, later starts with
// and without a peer, View Mode on and off. After every step the user clicks the window's bar
// (as one does to come back to a window) and types; the peer must receive every key. Before,
// the keys went to the tab strip, a toolbar button or nowhere until the next click into the
// picture, and the user saw "Keys:" stay empty.
#include "support/journey_app.h"
#include "support/program_process.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

// Both peers without a password: the walk is about the keys, not the login.
QByteArray scenario()
{
    QJsonObject s = QJsonDocument::fromJson(journey::kScenario).object();
    QJsonArray peers = s.value(QStringLiteral("remote_peers")).toArray();
    for (qsizetype i = 0; i < peers.size(); ++i) {
        QJsonObject p = peers.at(i).toObject();
        p.insert(QStringLiteral("password"), QString());
        p.insert(QStringLiteral("permissions"), QJsonObject{{"keyboard", true}, {"restart", true}});
        peers[i] = p;
    }
    s.insert(QStringLiteral("remote_peers"), peers);
    return QJsonDocument(s).toJson();
}

} // namespace

class SessionKeysJourneyTest : public QObject {
    Q_OBJECT

    XServer *_x = nullptr;
    Program *_program = nullptr;
    const ProgramHome *_home = nullptr;
    int _barOffset = 0;

    QString xdo(const QStringList &args) const { return _x->xdotool(args); }
    void click(const QPoint &at, int button = 1) const { _x->click(at, {QString::number(button)}); }
    // The shown windows of the program whose title matches.
    QStringList windows(const QString &pattern) const
    {
        const QString out = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern});
        return out.isEmpty() ? QStringList() : out.split(u'\n');
    }
    QRect frameOf(const QString &window) const { return _x->geometry(window); }
    // Every shown window of the program, menus included (which have no name to search by).
    QStringList programWindows() const
    {
        const QString out = xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), QStringLiteral("Tessavon")});
        return out.isEmpty() ? QStringList() : out.split(u'\n');
    }
    int count(const QString &text) const { return int(_program->log().count(text)); }

    // A click on the empty part of the window's bar (as a user comes back to a window), then
    // one key after the other; each must reach the peer.
    bool clickBarAndType(const QString &window, const QString &peer, const QString &keys)
    {
        clickBar(window);
        return typeTo(peer, keys);
    }
    // Two clicks in a row at one place of a bar would maximise the window: the place moves.
    // The point is one that no window above leaves covered; with none, Alt+Tab brings the
    // window back.
    void clickBar(const QString &window)
    {
        const QRect f = frameOf(window);
        QList<QRect> covering;
        const QList<unsigned long> order = journey::stackingOrder(_x->display());
        const qsizetype own = order.indexOf(window.toULong());
        for (qsizetype i = own + 1; own >= 0 && i < order.size(); ++i)
            covering << frameOf(QString::number(order.at(i)));
        _barOffset = _barOffset == 0 ? 40 : 0;
        for (int x = f.left() + 420 + _barOffset; x < f.right() - 140; x += 80) {
            const QPoint at(x, f.top() + 13);
            if (std::none_of(covering.cbegin(), covering.cend(), [&](const QRect &r) { return r.contains(at); })) {
                click(at);
                return;
            }
        }
        // Covered all along: back to it with the keys, as the user then does.
        journey::altTab(*_x);
        if (!QTest::qWaitFor([&] { return xdo({QStringLiteral("getwindowfocus")}) == window; }, scaledTimeout(10000)))
            qWarning() << "Alt+Tab did not bring" << window << "back";
    }
    void closeWithAltF4(const QString &window)
    {
        clickBar(window);
        xdo({QStringLiteral("key"), QStringLiteral("alt+F4")});
    }
    bool typeTo(const QString &peer, const QString &keys)
    {
        const QString line = QStringLiteral("peer %1 received key ").arg(peer);
        const int before = count(line);
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), keys});
        if (!QTest::qWaitFor([&] { return count(line) >= before + keys.size(); }, scaledTimeout(15000))) {
            qWarning().noquote() << "keys for" << peer << "missing; the log ends:\n" << _program->log().right(1500);
            return false;
        }
        // In the order typed, nothing else in between.
        const QString log = _program->log();
        QString got;
        const QRegularExpression re(QRegularExpression::escape(line) + QStringLiteral("(\\S+)"));
        for (auto it = re.globalMatch(log); it.hasNext();)
            got += it.next().captured(1);
        return got.endsWith(keys);
    }
    // A second start of the program with these arguments, handed to the running one.
    bool startAgain(const QStringList &args)
    {
        const QString handed = QStringLiteral("single instance: arguments of a later start");
        const int before = count(handed);
        Program second(*_home, args, _x->display());
        if (!second.ended(scaledTimeout(30000)) || second.process().exitCode() != 0)
            return false;
        return QTest::qWaitFor([&] { return count(handed) > before; }, scaledTimeout(15000));
    }
    QString waitForWindow(const QString &title) const
    {
        QString w;
        return QTest::qWaitFor([&] { return !(w = windows(title).value(0)).isEmpty(); }, scaledTimeout(20000)) ? w : QString();
    }
    // The tab menu of a session tab opens where it is clicked; its rows are 20 high.
    bool chooseInTabMenu(const QString &window, int tab, int row)
    {
        const QRect f = frameOf(window);
        const QPoint at(f.left() + 127 + 159 * tab, f.top() + 13);
        click(at, 3);
        // The menu is a window of its own at the pointer.
        QString menu;
        if (!QTest::qWaitFor(
                [&] {
                    for (const QString &w : programWindows())
                        if ((frameOf(w).topLeft() - at).manhattanLength() < 8)
                            menu = w;
                    return !menu.isEmpty();
                },
                scaledTimeout(5000))) {
            qWarning() << "no tab menu at" << at << "in" << f;
            return false;
        }
        click(QPoint(at.x() + 40, at.y() + 16 + 20 * row));
        return true;
    }
    // A core tool in another process: as the main window changes the theme or the language.
    bool probe(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(_home->environment());
        p.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("core_probe")), args);
        return p.waitForFinished(scaledTimeout(30000)) && p.exitCode() == 0 && p.readAllStandardOutput().contains("changed");
    }

private slots:
    void keysReachThePeersAfterEveryStepOfALongWalk()
    {
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1600, 1000));
        ProgramHome home(scenario());
        _x = &x;
        _home = &home;
        // The toolbar stays open (pinned), so that its keyboard menu is where the user finds it.
        {
            QProcess pin;
            pin.setProcessEnvironment(home.environment());
            pin.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("core_probe")),
                      {QStringLiteral("main"), QStringLiteral("set"), QStringLiteral("ui"), QStringLiteral("remoteMenubarState"),
                       QStringLiteral("{\"pin\":true}")});
            QVERIFY(pin.waitForFinished(scaledTimeout(30000)));
            QCOMPARE(pin.exitCode(), 0);
        }
        const QString a = QStringLiteral("123456789"), b = QStringLiteral("222333444");
        // Started as a user does; the main window stays while the session windows come and go.
        Program program(home, {}, x.display(), {{QStringLiteral("TESSAVON_TEST_LOG_PEER_INPUT"), QStringLiteral("1")}});
        _program = &program;
        // A failed walk leaves the program's log beside the test for a look at the whole story.
        const auto keepLog = journey::keepLogOnFailure(program, QStringLiteral("session_keys_journey.log"));

        QVERIFY2(program.listening(30000), qPrintable(program.log().right(900)));
        // The user sees the main window, with the keyboard, before handing it a peer: a window
        // manager that puts the main window up only after the session window (it does so when
        // it gets to both late) leaves the session below it.
        const QString main = waitForWindow(QStringLiteral("^Tessavon$"));
        QVERIFY2(!main.isEmpty(), qPrintable(program.log().right(1500)));
        QTRY_COMPARE_WITH_TIMEOUT(xdo({QStringLiteral("getwindowfocus")}), main, 20000);

        // One window with both tabs.
        QVERIFY(startAgain({QStringLiteral("--connect"), a}));
        QString w1 = waitForWindow(QStringLiteral("Remote Desktop"));
        QVERIFY2(!w1.isEmpty(), qPrintable(program.log().right(1500)));
        // The session shows the peer's screen (its pointer came with it).
        QTRY_COMPARE_GT_WITH_TIMEOUT(count(QStringLiteral("Register custom cursor with key ") + a), 0, 30000);
        QVERIFY(clickBarAndType(w1, a, QStringLiteral("ab")));
        QVERIFY(startAgain({QStringLiteral("--connect"), b}));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("session stream opened for ") + b), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(windows(QStringLiteral("^") + b).contains(w1), 30000);
        QVERIFY(clickBarAndType(w1, b, QStringLiteral("cd")));

        // The first tab moved to a window of its own.
        QVERIFY(chooseInTabMenu(w1, 0, 1));
        QTRY_COMPARE_WITH_TIMEOUT(windows(QStringLiteral("Remote Desktop")).size(), 2, 30000);
        const QString w2 = windows(QStringLiteral("^") + a).value(0);
        QVERIFY(!w2.isEmpty() && w2 != w1);
        QVERIFY(clickBarAndType(w2, a, QStringLiteral("ef")));
        QVERIFY(clickBarAndType(w1, b, QStringLiteral("gh")));

        // Every tab closed; the same peer again, into the reused window.
        // The window on top first: it covers the other one's bar.
        for (const QString &w : {w1, w2}) {
            closeWithAltF4(w);
            QTRY_VERIFY2_WITH_TIMEOUT(!windows(QStringLiteral("Remote Desktop")).contains(w),
                                      qPrintable(QStringLiteral("%1 (%2 of %3, %4) stayed; the log ends:\n%5")
                                                     .arg(w, xdo({QStringLiteral("getwindowname"), w}), w1, xdo({QStringLiteral("getwindowfocus")}),
                                                          program.log().right(4000))),
                                      20000);
        }
        QVERIFY(startAgain({QStringLiteral("--connect"), b}));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("session stream opened for ") + b), 2, 30000);
        w1 = waitForWindow(QStringLiteral("^") + b);
        QVERIFY(!w1.isEmpty());
        QVERIFY(clickBarAndType(w1, b, QStringLiteral("ij")));

        // Dark and German, switched while the session runs.
        const int rebuilt = count(QStringLiteral("[Remote Page] call rebuild"));
        QVERIFY(probe({QStringLiteral("main"), QStringLiteral("theme"), QStringLiteral("dark")}));
        QVERIFY(probe({QStringLiteral("main"), QStringLiteral("language"), QStringLiteral("de")}));
        QTRY_COMPARE_GT_WITH_TIMEOUT(count(QStringLiteral("[Remote Page] call rebuild")), rebuilt, 30000);
        QVERIFY(clickBarAndType(w1, b, QStringLiteral("kl")));

        // "Restart remote device" from the tab menu, answered with Enter; the session comes
        // back by itself.
        const QString asked = QStringLiteral("dialog 'restartRemoteDeviceDialog' takes the keys");
        const QString reconnected = QStringLiteral("updatePermission:");
        int askedBefore = count(asked), reconnectedBefore = count(reconnected);
        QVERIFY(chooseInTabMenu(w1, 0, 1));
        // The question takes the keyboard from the picture, in the window the user is back in
        // once the menu went.
        QTRY_VERIFY_WITH_TIMEOUT(count(asked) > askedBefore && xdo({QStringLiteral("getwindowfocus")}) == w1, 20000);
        xdo({QStringLiteral("key"), QStringLiteral("Return")});
        QTRY_COMPARE_GT_WITH_TIMEOUT(count(reconnected), reconnectedBefore, 30000);
        QVERIFY(clickBarAndType(w1, b, QStringLiteral("mn")));

        // The main window shown by a bare start and closed; later starts with and without a peer.
        QVERIFY(startAgain({}));
        QString shownMain;
        QTRY_VERIFY_WITH_TIMEOUT(!(shownMain = windows(QStringLiteral("^Tessavon$")).value(0)).isEmpty(), 20000);
        closeWithAltF4(shownMain);
        QTRY_VERIFY_WITH_TIMEOUT(!windows(QStringLiteral("^Tessavon$")).contains(shownMain), 20000);
        QVERIFY(clickBarAndType(w1, b, QStringLiteral("op")));
        QVERIFY(startAgain({QStringLiteral("--connect"), b}));
        QVERIFY(clickBarAndType(w1, b, QStringLiteral("qr")));
        QVERIFY(startAgain({}));
        QTRY_VERIFY_WITH_TIMEOUT(!windows(QStringLiteral("^Tessavon$")).isEmpty(), 20000);
        QVERIFY(clickBarAndType(w1, b, QStringLiteral("st")));

        // View Mode on (the keys stay here) and off (they go again), from the keyboard menu.
        // The menu and its entry are found where the program says it shows them: a tool tip
        // of the button, or a menu still being filled, is no menu to click into.
        const QRect f = frameOf(w1);
        const QPoint keyboardButton(f.left() + f.width() / 2 + 41, f.top() + 50);
        auto toggleViewMode = [&] {
            const QString shown = QStringLiteral("toolbar menu keyboardMenu shown: ");
            const int before = count(shown);
            click(keyboardButton);
            if (!QTest::qWaitFor([&] { return count(shown) > before; }, scaledTimeout(10000)))
                return false;
            const QString log = _program->log();
            const qsizetype at = log.lastIndexOf(shown);
            const QString entries = log.mid(at + shown.size(), log.indexOf(u'\n', at) - at - shown.size());
            const qsizetype entry = entries.indexOf(QStringLiteral("View Mode "));
            if (entry < 0)
                return false;
            const QStringList n = entries.mid(entry + 10).section(u';', 0, 0).split(u' ');
            const QRect place(n.value(0).toInt(), n.value(1).toInt(), n.value(2).toInt(), n.value(3).toInt());
            QString menu;
            const bool found = QTest::qWaitFor(
                [&] {
                    for (const QString &w : programWindows()) {
                        const QRect r = frameOf(w);
                        if (r.top() > keyboardButton.y() && r.top() < keyboardButton.y() + 60 && r.height() >= place.bottom())
                            menu = w;
                    }
                    return !menu.isEmpty();
                },
                scaledTimeout(5000));
            if (!found)
                return false;
            click(frameOf(menu).topLeft() + place.center());
            return QTest::qWaitFor([&] { return !programWindows().contains(menu); }, scaledTimeout(5000));
        };
        QVERIFY(toggleViewMode());
        xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("uv")});
        QVERIFY(toggleViewMode());
        QVERIFY(clickBarAndType(w1, b, QStringLiteral("wx")));
        QVERIFY2(!program.log().contains(QStringLiteral("peer 222333444 received key u")), "a key went to the peer in View Mode");
        QVERIFY(program.running());
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SessionKeysJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "session_keys_journey_test.moc"
