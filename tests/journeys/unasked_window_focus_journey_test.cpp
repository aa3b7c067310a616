// A window that comes up by itself leaves the keyboard where the user is typing, in the real
// program under a window manager: a peer's chat message brings its minimised session window
// back, a client's arrival brings up the connection manager, a client's message brings back the
// minimised manager; the keyboard stays with the main window, a file-transfer window or a
// session window the user is in. A window the user asks for (a later start handing a
// connection over) takes it.
// Fault: the peer's message restored its session window with the keyboard, and the user's next
// keys, meant for the main window, went to the peer.
#include "support/journey_app.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;
using journey::XWalk;

namespace {

const QString kPeer = QStringLiteral("222333444");
const QString kClient = QStringLiteral("318204756");
const QString kFirstClient = QStringLiteral("507913284");

// The cue files the simulated peer and client wait for before they write (or arrive).
struct Cues {
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    bool give(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write("go") == 2;
    }
};

QByteArray scenario(const Cues &cues)
{
    QJsonObject s = QJsonDocument::fromJson(journey::kScenario).object();
    QJsonArray peers = s.value(QStringLiteral("remote_peers")).toArray();
    for (qsizetype i = 0; i < peers.size(); ++i) {
        QJsonObject p = peers.at(i).toObject();
        if (p.value(QStringLiteral("id")).toString() == kPeer)
            p.insert(QStringLiteral("chat"),
                     QJsonArray{QJsonObject{{"when_file", cues.path(QStringLiteral("peer-writes-1"))}, {"text", "Still there?"}},
                                QJsonObject{{"when_file", cues.path(QStringLiteral("peer-writes-2"))}, {"text", "Hello?"}}});
        peers[i] = p;
    }
    s.insert(QStringLiteral("remote_peers"), peers);
    QJsonObject client = journey::incomingClient(101, kClient, QStringLiteral("Anna"), 0, false);
    client.remove(QStringLiteral("arrive_ms"));
    client.insert(QStringLiteral("arrive_when_file"), cues.path(QStringLiteral("client-arrives")));
    client.insert(QStringLiteral("chat"), QJsonArray{QJsonObject{{"when_file", cues.path(QStringLiteral("client-writes"))}, {"text", "Hi again"}}});
    // Ben, accepted at once, starts the manager, which minimises itself soon after (without a
    // client it would close); Anna then waits for the user's answer: the manager stays.
    const QJsonObject first = journey::incomingClient(102, kFirstClient, QStringLiteral("Ben"), 0, true);
    s.insert(QStringLiteral("incoming_clients"), QJsonObject{{"can_elevate", false}, {"reply_ms", 600000}, {"clients", QJsonArray{first, client}}});
    return QJsonDocument(s).toJson();
}

} // namespace

class UnaskedWindowFocusJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void aWindowThatComesUpByItselfLeavesTheKeyboard()
    {
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1600, 1000));
        Cues cues;
        QVERIFY(cues.dir.isValid());
        ProgramHome home(scenario(cues));
        Program program(home, {}, x.display());
        XWalk walk(x, program, home);
        const auto keepLog = journey::keepLogOnFailure(program, QStringLiteral("unasked_window_focus_journey.log"));
        const QString main = walk.waitForMainWindow();
        QVERIFY2(!main.isEmpty(), qPrintable(walk.logTail()));
        // The manager came up for the first client and went down again by itself.
        const QString manager = walk.waitForWindow(kFirstClient, 30000);
        QVERIFY2(!manager.isEmpty(), qPrintable(walk.logTail()));
        QTRY_VERIFY2_WITH_TIMEOUT(!journey::viewable(x.display(), manager), qPrintable(walk.logTail()), 30000);

        // Windows the user asks for (a later start hands them over) take the keyboard.
        QVERIFY(walk.startAgain({QStringLiteral("--connect"), kPeer}));
        const QString session = walk.waitForWindow(QStringLiteral("^") + kPeer + QStringLiteral(".* - Remote Desktop - "), 30000);
        QVERIFY2(!session.isEmpty(), qPrintable(walk.logTail()));
        QVERIFY2(walk.waitForFocus(session, 20000), qPrintable(walk.nameOf(walk.focused())));
        QVERIFY(walk.startAgain({QStringLiteral("--file-transfer"), kPeer}));
        const QString transfer = walk.waitForWindow(QStringLiteral("^") + kPeer + QStringLiteral(".* - File Transfer - "), 30000);
        QVERIFY2(!transfer.isEmpty(), qPrintable(walk.logTail()));
        QVERIFY2(walk.waitForFocus(transfer, 20000), qPrintable(walk.nameOf(walk.focused())));
        // Side by side, the manager's place at the top right left free.
        const QList<std::pair<QString, QRect>> places = {
            {main, QRect(20, 60, 700, 450)}, {session, QRect(20, 540, 700, 420)}, {transfer, QRect(740, 540, 800, 420)}};
        for (const auto &[window, frame] : places) {
            walk.xdo({QStringLiteral("windowsize"), window, QString::number(frame.width()), QString::number(frame.height())});
            walk.xdo({QStringLiteral("windowmove"), window, QString::number(frame.x()), QString::number(frame.y())});
        }
        for (const auto &[window, frame] : places)
            QTRY_COMPARE_WITH_TIMEOUT(walk.frameOf(window).size(), frame.size(), 10000);

        // The keyboard is with the window the user is in, and stays there a while.
        const auto stays = [&](const QString &holder) {
            return walk.waitForFocus(holder) && !QTest::qWaitFor([&] { return walk.focused() != holder; }, scaledTimeout(1500));
        };
        QStringList wrong;
        const auto note = [&](const QString &step, qsizetype seen) {
            wrong << QStringLiteral("%1: the keyboard is at '%2'").arg(step, walk.nameOf(walk.focused()));
            qWarning().noquote() << step << "- the program's log since:\n" << program.log().mid(seen).right(3000);
        };

        // 1. The peer writes while its session window is minimised and the user is elsewhere:
        //    the window comes back for the user to read, the keyboard stays.
        struct Holder {
            QString name;
            QString window;
            QString cue;
        };
        const QList<Holder> holders = {{QStringLiteral("main window"), main, QStringLiteral("peer-writes-1")},
                                       {QStringLiteral("file-transfer window"), transfer, QStringLiteral("peer-writes-2")}};
        for (const Holder &holder : holders) {
            const QString step = QStringLiteral("the peer wrote to the minimised session, the user in the %1").arg(holder.name);
            walk.xdo({QStringLiteral("windowminimize"), session});
            QTRY_VERIFY_WITH_TIMEOUT(!journey::viewable(x.display(), session), 20000);
            walk.clickBar(holder.window);
            QVERIFY2(walk.waitForFocus(holder.window), qPrintable(step));
            const qsizetype seen = program.log().size();
            QVERIFY(cues.give(holder.cue));
            QTRY_VERIFY2_WITH_TIMEOUT(journey::viewable(x.display(), session), qPrintable(step + QStringLiteral(": the session did not come back")),
                                      20000);
            if (!stays(holder.window))
                note(step, seen);
        }

        // 2. A client arrives while the user is in the session window: the manager comes up
        //    beside it, the keyboard stays.
        {
            const QString step = QStringLiteral("a client arrived, the user in the session window");
            walk.clickBar(session);
            QVERIFY2(walk.waitForFocus(session), qPrintable(step));
            const qsizetype seen = program.log().size();
            QVERIFY(cues.give(QStringLiteral("client-arrives")));
            QTRY_VERIFY2_WITH_TIMEOUT(journey::viewable(x.display(), manager), qPrintable(walk.logTail()), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(walk.nameOf(manager).startsWith(kClient), 20000);
            if (!stays(session))
                note(step, seen);

            // 3. The client writes while the manager is minimised and the user is in the main
            //    window: the manager comes back, the keyboard stays.
            const QString step3 = QStringLiteral("the client wrote to the minimised manager, the user in the main window");
            walk.xdo({QStringLiteral("windowminimize"), manager});
            QTRY_VERIFY_WITH_TIMEOUT(!journey::viewable(x.display(), manager), 20000);
            walk.clickBar(main);
            QVERIFY2(walk.waitForFocus(main), qPrintable(step3));
            const qsizetype seen3 = program.log().size();
            QVERIFY(cues.give(QStringLiteral("client-writes")));
            QTRY_VERIFY2_WITH_TIMEOUT(journey::viewable(x.display(), manager), qPrintable(step3 + QStringLiteral(": the manager did not come back")),
                                      20000);
            if (!stays(main))
                note(step3, seen3);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    UnaskedWindowFocusJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "unasked_window_focus_journey_test.moc"
