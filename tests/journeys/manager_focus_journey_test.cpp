// The connection manager takes the keyboard only from the user, and then really takes it, in
// the real program under a window manager with real keys and clicks: a click into it right
// after a client arrived, a click on a client's tab (the keys go into that client's chat), an
// activation from outside while it is minimised (as a task bar does), and a click soon after
// such a restore. Before, the manager came up in front and the keyboard stayed nowhere or with
// the main window: the window manager was asked to focus it, and it refused or ignored that.
// A manager that came up by itself and was minimised before the user ever clicked it once
// declined the keyboard when the user brought it back (a task bar, Alt+Tab) the first time:
// the window manager's offer was taken for the one that comes with its own coming up.
#include "support/journey_app.h"

#include <QScopeGuard>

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
    // Clients waiting for an answer (the manager stays); Anna writes, which widens the manager
    // to show the chat beside the cards. Their replies to the user's messages come after the
    // walk: a message coming brings the manager up by itself, which is not what is tried here.
    QJsonObject anna = journey::incomingClient(101, QStringLiteral("318204756"), QStringLiteral("Anna"), 500, false);
    anna.insert(QStringLiteral("chat"), QJsonArray{QJsonObject{{"at_ms", 1500}, {"text", "Hello"}}});
    const QJsonObject jonas = journey::incomingClient(102, QStringLiteral("842150397"), QStringLiteral("Jonas"), 6000, false);
    s.insert(QStringLiteral("incoming_clients"), QJsonObject{{"can_elevate", false}, {"reply_ms", 600000}, {"clients", QJsonArray{anna, jonas}}});
    return QJsonDocument(s).toJson();
}

const QStringList kClients = {QStringLiteral("318204756"), QStringLiteral("842150397")};

} // namespace

// The program under openbox with the manager up (it came up by itself as the clients arrived,
// without the keyboard) and the user in the main window; the user's hands and what they reach.
class ManagerDesk {
public:
    ManagerDesk()
    {
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        wm = std::make_unique<WindowManagerProcess>(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(x.display()) || !wm->running(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm->running(); }) || !wm->running(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm->running(), windowManager);
        program = std::make_unique<Program>(home, QStringList(), x.display(),
                                            QMap<QString, QString>{{QStringLiteral("TESSAVON_TEST_LOG_PEER_INPUT"), QStringLiteral("1")}});
        walk = std::make_unique<XWalk>(x, *program, home);
        main = walk->waitForWindow(QStringLiteral("^Tessavon$"), 30000);
        QVERIFY2(!main.isEmpty(), qPrintable(walk->logTail()));
        walk->clickBar(main);
        QVERIFY(walk->waitForFocus(main));

        manager = walk->waitForWindow(kClients.join(u'|'), 30000);
        QVERIFY2(!manager.isEmpty(), qPrintable(walk->logTail()));
        // Anna wrote: the chat shows beside her card. The manager came up without the keyboard.
        QTRY_COMPARE_GE_WITH_TIMEOUT(walk->frameOf(manager).width(), 600, 30000);
        QCOMPARE(walk->focused(), main);
        // Both clients are there (the last one to arrive is shown).
        QTRY_VERIFY_WITH_TIMEOUT(walk->nameOf(manager).startsWith(kClients.at(1)), 30000);
        ready = true;
    }
    ~ManagerDesk()
    {
        if (!QTest::currentTestFailed() || !program)
            return;
        QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("manager_focus_journey.log")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(program->log().toUtf8());
    }

    // The keys the shown client's chat received, sent with Return.
    bool chatTo(const QString &text, const QString &step) const
    {
        const QString title = walk->nameOf(manager);
        const int client = title.startsWith(kClients.at(1)) ? 102 : 101;
        const QString line = QStringLiteral("client %1 received chat %2").arg(client).arg(text);
        const int before = walk->count(line);
        walk->xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
        walk->key(QStringLiteral("Return"));
        if (QTest::qWaitFor([&] { return walk->count(line) > before; }, scaledTimeout(10000)))
            return true;
        qWarning().noquote() << "after" << step << "the chat of" << title << "did not get" << text << "; focused:" << walk->nameOf(walk->focused())
                             << "; the log ends:\n"
                             << walk->logTail(1500);
        return false;
    }
    bool focusIsManager(const QString &step) const
    {
        if (walk->waitForFocus(manager))
            return true;
        qWarning().noquote() << "after" << step << "the keyboard is at" << walk->focused() << walk->nameOf(walk->focused()) << "; the log ends:\n"
                             << walk->logTail(1500);
        return false;
    }
    // The middle of a client's tab, as the manager logs its tabs' places (none before).
    QPoint tabSpot(int id) const
    {
        const QString log = program->log();
        const QString prefix = QStringLiteral("manager tabs: ");
        const qsizetype at = log.lastIndexOf(prefix);
        if (at < 0)
            return {};
        const QString line = log.mid(at + prefix.size(), log.indexOf(u'\n', at) - at - prefix.size());
        for (const QString &place : line.split(QStringLiteral("; "))) {
            const QStringList n = place.split(u' ');
            if (n.size() == 5 && n.at(0).toInt() == id)
                return walk->frameOf(manager).topLeft() + QRect(n.at(1).toInt(), n.at(2).toInt(), n.at(3).toInt(), n.at(4).toInt()).center();
        }
        return {};
    }
    // An empty spot of the card beside the chat, away from its buttons.
    QPoint cardSpot() const
    {
        const QRect f = walk->frameOf(manager);
        return QPoint(f.right() - 150, f.top() + 140);
    }
    // Minimised (as the window manager's key or a task bar does, without a click into it), with
    // the user back in the main window.
    void minimizeManager()
    {
        walk->xdo({QStringLiteral("windowminimize"), manager});
        QTRY_VERIFY_WITH_TIMEOUT(walk->windows(kClients.join(u'|')).isEmpty(), 20000);
        walk->clickBar(main);
        QVERIFY(walk->waitForFocus(main));
    }

    XServer x{QSize(1600, 1000)};
    std::unique_ptr<WindowManagerProcess> wm;
    ProgramHome home{scenario()};
    std::unique_ptr<Program> program;
    std::unique_ptr<XWalk> walk;
    QString main;
    QString manager;
    bool ready = false;
};

class ManagerFocusJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void theManagerTakesTheKeyboardTheUserGivesIt()
    {
        ManagerDesk desk;
        if (!desk.ready)
            return;
        XWalk &walk = *desk.walk;
        const QString &manager = desk.manager;

        // 1. A click into the manager as soon as a client arrived (it came up by itself).
        walk.click(desk.cardSpot());
        QVERIFY(desk.focusIsManager(QStringLiteral("a click right after an arrival")));
        QVERIFY(desk.chatTo(QStringLiteral("hi"), QStringLiteral("a click right after an arrival")));

        // 2. A click on the other client's tab: the keys go into that client's chat.
        const auto tabOf = [&](int id) { return desk.tabSpot(id); };
        QTRY_VERIFY_WITH_TIMEOUT(!tabOf(101).isNull() && !tabOf(102).isNull(), 10000);
        walk.click(tabOf(101));
        QTRY_VERIFY_WITH_TIMEOUT(walk.nameOf(manager).startsWith(kClients.at(0)), 10000);
        QVERIFY(desk.chatTo(QStringLiteral("yo"), QStringLiteral("a click on Anna's tab")));
        walk.click(tabOf(102));
        QTRY_VERIFY_WITH_TIMEOUT(walk.nameOf(manager).startsWith(kClients.at(1)), 10000);
        QVERIFY(desk.chatTo(QStringLiteral("ok"), QStringLiteral("a click on Jonas's tab")));

        // 3. Minimised, the user in the main window; activated from outside (a task bar): it
        // comes back with the keyboard, twice; then a click soon after keeps it.
        for (int round = 0; round < 2; ++round) {
            desk.minimizeManager();
            walk.xdo({QStringLiteral("windowactivate"), manager});
            QVERIFY(desk.focusIsManager(QStringLiteral("an activation from outside")));
            QVERIFY(desk.chatTo(QStringLiteral("back%1").arg(round), QStringLiteral("an activation from outside")));
        }
        walk.click(desk.cardSpot());
        QVERIFY(desk.focusIsManager(QStringLiteral("a click after a restore")));
        QVERIFY(desk.chatTo(QStringLiteral("still"), QStringLiteral("a click after a restore")));
    }

    // The manager came up by itself and the user never clicked it; minimised, the user brings
    // it back: it takes the keyboard, the first time as the second, and a click then keeps it.
    void theUserBringsBackAManagerThatCameUpByItself_data()
    {
        QTest::addColumn<bool>("byTaskBar");
        // A task bar asks the window manager to activate it (_NET_ACTIVE_WINDOW from a pager).
        QTest::newRow("task bar") << true;
        // Alt+Tab from the main window: the manager is the other window.
        QTest::newRow("Alt+Tab") << false;
    }
    void theUserBringsBackAManagerThatCameUpByItself()
    {
        QFETCH(bool, byTaskBar);
        ManagerDesk desk;
        if (!desk.ready)
            return;
        XWalk &walk = *desk.walk;
        for (int round = 0; round < 2; ++round) {
            const QString step = QStringLiteral("%1 (round %2)").arg(QLatin1String(QTest::currentDataTag())).arg(round + 1);
            desk.minimizeManager();
            if (byTaskBar)
                walk.xdo({QStringLiteral("windowactivate"), desk.manager});
            else
                walk.altTab();
            QVERIFY(desk.focusIsManager(step));
            QVERIFY(desk.chatTo(QStringLiteral("back%1").arg(round), step));
        }
        walk.click(desk.cardSpot());
        QVERIFY(desk.focusIsManager(QStringLiteral("a click after the user brought it back")));
        QVERIFY(desk.chatTo(QStringLiteral("still"), QStringLiteral("a click after the user brought it back")));
    }

    // The user in the main window clicks the manager's close button while its chat is open
    // beside the cards: "Disconnect all devices?" holds the keyboard while it is shown. Before,
    // the keys went on to the chat input once the click was let go, "hello" + Enter was sent to
    // the client under the open question, and neither Escape nor Enter reached it. Answered
    // with Escape, the question handed the keys to the chat the user had not chosen.
    void theCloseQuestionHoldsTheKeysOverTheChat()
    {
        ManagerDesk desk;
        if (!desk.ready)
            return;
        XWalk &walk = *desk.walk;
        const QString asked = QStringLiteral("the connection manager asks before 2 connections close");
        const QString takes = QStringLiteral("dialog 'closeConfirmDialog' takes the keys");
        const auto askToClose = [&](int times) {
            const QRect frame = walk.frameOf(desk.manager);
            walk.click(QPoint(frame.right() - 13, frame.top() + 13));
            QTRY_VERIFY2_WITH_TIMEOUT(walk.count(asked) == times && walk.count(takes) == times, qPrintable(walk.logTail()), 20000);
            QVERIFY(desk.focusIsManager(QStringLiteral("the close question")));
        };
        askToClose(1);
        if (QTest::currentTestFailed())
            return;
        walk.xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("hello")});
        walk.key(QStringLiteral("Escape"));
        QTRY_VERIFY2_WITH_TIMEOUT(walk.count(QStringLiteral("the connection manager keeps its connections")) == 1, qPrintable(walk.logTail()), 20000);
        // The click on the close button chose no chat: what is typed after Escape reaches no
        // client. A click on the client's tab then chooses its chat, and its draft holds nothing
        // typed under the question or after it.
        walk.xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("after")});
        walk.key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!desk.tabSpot(102).isNull(), 10000);
        walk.click(desk.tabSpot(102));
        QVERIFY(desk.focusIsManager(QStringLiteral("a click on the tab after the question")));
        QVERIFY(desk.chatTo(QStringLiteral("then"), QStringLiteral("a click on the tab after the question")));
        QVERIFY2(walk.count(QStringLiteral("received chat hello")) == 0 && walk.count(QStringLiteral("received chat after")) == 0 &&
                     walk.count(QStringLiteral("received chat afterthen")) == 0,
                 qPrintable(walk.logTail()));

        // Asked again and answered with Enter: every connection ends.
        askToClose(2);
        if (QTest::currentTestFailed())
            return;
        walk.key(QStringLiteral("Return"));
        QTRY_VERIFY2_WITH_TIMEOUT(walk.count(QStringLiteral("incoming connection 101 closed by this side")) == 1 &&
                                      walk.count(QStringLiteral("incoming connection 102 closed by this side")) == 1,
                                  qPrintable(walk.logTail()), 20000);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ManagerFocusJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "manager_focus_journey_test.moc"
