// The keyboard after the window manager has hidden the program's windows and shown them again,
// in the real program under a window manager with real keys: "show desktop" toggled on and off,
// and another desktop chosen and this one again. The window that held the keyboard has it
// again, for each kind of window: the main window, a session window, the file-transfer window
// and the connection manager (which takes the keyboard only from the user).
// Fault: the manager held the keyboard; when the desktop was hidden again the window manager
// offered it back, the manager declined it (no other window had given it up) and no window had
// the keyboard.
#include "support/journey_app.h"

#include <QScopeGuard>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"
#include <X11/Xutil.h>

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;
using journey::XWalk;

namespace {

const QString kPeer = QStringLiteral("222333444");
const QString kClient = QStringLiteral("318204756");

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
    // A client waiting for the user's answer: the manager stays shown.
    s.insert(QStringLiteral("incoming_clients"),
             QJsonObject{{"can_elevate", false},
                         {"reply_ms", 600000},
                         {"clients", QJsonArray{journey::incomingClient(101, kClient, QStringLiteral("Anna"), 300, false)}}});
    return QJsonDocument(s).toJson();
}

// Whether the window tells the window manager that it takes the keyboard when given it (the
// ICCCM input hint): the manager says no while it is not the active window, so this turns
// false once the program has seen the manager lose the keyboard.
bool takesInput(const QString &display, const QString &window)
{
    Display *d = XOpenDisplay(display.toLatin1().constData());
    if (!d)
        return true;
    bool input = true;
    if (XWMHints *hints = XGetWMHints(d, Window(window.toULong()))) {
        input = !(hints->flags & InputHint) || hints->input;
        XFree(hints);
    }
    XCloseDisplay(d);
    return input;
}

} // namespace

class DesktopShownFocusJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void theWindowThatHeldTheKeyboardHasItAgain()
    {
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1600, 1000));
        ProgramHome home(scenario());
        Program program(home, {}, x.display(), {{QStringLiteral("TESSAVON_TEST_LOG_PEER_INPUT"), QStringLiteral("1")}});
        XWalk walk(x, program, home);
        const auto keepLog = journey::keepLogOnFailure(program, QStringLiteral("desktop_shown_focus_journey.log"));
        const QString main = walk.waitForMainWindow();
        QVERIFY2(!main.isEmpty(), qPrintable(walk.logTail()));
        const QString manager = walk.waitForWindow(kClient, 30000);
        QVERIFY2(!manager.isEmpty(), qPrintable(walk.logTail()));
        QVERIFY(walk.startAgain({QStringLiteral("--connect"), kPeer}));
        const QString session = walk.waitForWindow(QStringLiteral("^") + kPeer + QStringLiteral(".* - Remote Desktop - "), 30000);
        QVERIFY2(!session.isEmpty(), qPrintable(walk.logTail()));
        QVERIFY(walk.startAgain({QStringLiteral("--file-transfer"), kPeer}));
        const QString transfer = walk.waitForWindow(QStringLiteral("^") + kPeer + QStringLiteral(".* - File Transfer - "), 30000);
        QVERIFY2(!transfer.isEmpty(), qPrintable(walk.logTail()));
        // The windows side by side, each with a spot of its own to click into.
        const QList<std::pair<QString, QRect>> places = {
            {main, QRect(20, 60, 700, 450)}, {session, QRect(20, 540, 700, 420)}, {transfer, QRect(760, 540, 780, 420)}};
        for (const auto &[window, frame] : places) {
            walk.xdo({QStringLiteral("windowsize"), window, QString::number(frame.width()), QString::number(frame.height())});
            walk.xdo({QStringLiteral("windowmove"), window, QString::number(frame.x()), QString::number(frame.y())});
        }
        for (const auto &[window, frame] : places)
            QTRY_COMPARE_WITH_TIMEOUT(walk.frameOf(window).size(), frame.size(), 10000);

        struct Holder {
            QString name;
            QString window;
        };
        const QList<Holder> holders = {{QStringLiteral("main window"), main},
                                       {QStringLiteral("session window"), session},
                                       {QStringLiteral("file-transfer window"), transfer},
                                       {QStringLiteral("connection manager"), manager}};
        // How the window manager hides the windows and shows them again.
        struct Way {
            QString name;
            std::function<void()> hide;
            std::function<void()> show;
        };
        const QList<Way> ways = {
            {QStringLiteral("show desktop"), [&] { journey::showDesktopByKey(x, true); }, [&] { journey::showDesktopByKey(x, false); }},
            {QStringLiteral("another desktop"),
             [&] {
                 walk.xdo({QStringLiteral("set_desktop"), QStringLiteral("1")});
             },
             [&] {
                 walk.xdo({QStringLiteral("set_desktop"), QStringLiteral("0")});
             }}};
        QStringList wrong;
        for (const Way &way : ways) {
            for (const Holder &holder : holders) {
                const QString step = QStringLiteral("%1, held by the %2").arg(way.name, holder.name);
                // The user clicks into the window: an empty spot away from its buttons.
                const QRect f = walk.frameOf(holder.window);
                walk.click(holder.window == manager ? QPoint(f.right() - 150, f.top() + 140) : QPoint(f.center().x(), f.bottom() - 30));
                if (!walk.waitForFocus(holder.window)) {
                    wrong << QStringLiteral("%1: a click did not give it the keyboard (at %2)").arg(step, walk.nameOf(walk.focused()));
                    continue;
                }
                const qsizetype seen = program.log().size();
                way.hide();
                // Hidden, and the program has seen the keyboard go (the manager then takes no
                // keyboard from the window manager by itself any more).
                const bool hidden = QTest::qWaitFor(
                    [&] {
                        return !journey::viewable(x.display(), holder.window) && walk.focused() != holder.window &&
                               (holder.window != manager || !takesInput(x.display(), manager));
                    },
                    scaledTimeout(10000));
                way.show();
                if (!hidden) {
                    wrong << QStringLiteral("%1: the window was not hidden").arg(step);
                    QTRY_VERIFY_WITH_TIMEOUT(journey::viewable(x.display(), holder.window), 10000);
                    continue;
                }
                QTRY_VERIFY_WITH_TIMEOUT(journey::viewable(x.display(), holder.window), 10000);
                if (!walk.waitForFocus(holder.window)) {
                    // One short line each (QtTest cuts a long message); the program's log since
                    // the window was hidden goes to the test's own.
                    wrong << QStringLiteral("%1: the keyboard is at '%2'").arg(step, walk.nameOf(walk.focused()));
                    qWarning().noquote() << step << "- the program's log since the window was hidden:\n" << program.log().mid(seen).right(3000);
                }
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DesktopShownFocusJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "desktop_shown_focus_journey_test.moc"
