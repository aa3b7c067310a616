// The program's windows over the screens users have: 1280x720, 1280x800, 1366x768 and 1920x1080
// at scale 1, 1920x1080 at 1.5 and 2 (in German and dark too), 3840x2160 at 2, and two monitors
// side by side, each under a window manager: the main window, the connection manager's column
// (its card, then its chat), a session window, a file-transfer and a port-forward window (whose
// peer asks for a password) come up in an order a seed picks (TESSAVON_WALK_SEED), and after every
// step the placement monitor checks that each window stands within the work area of its monitor,
// that none stands over a window kept above, that none kept above covers another's caption
// buttons or its question, and that no text of a shown window is cut.
// The monitor itself fails a journey on a window put past the screen's edge behind the user's
// back, naming the step.
#include "support/journey_app.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>

#include <algorithm>

// Last: they bring Xlib, whose macros clash with Qt headers after them.
#include "journeys/column_desk.h"
#include "support/placement_monitor.h"

using column_desk::describe;
using column_desk::ScreenView;
using column_desk::xrandr;
using journey::PlacementMonitor;
using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

const QString kMatrixPeer = QStringLiteral("222333444");
// The peer that asks for a password: its port-forward window shows the question.
const QString kPasswordPeer = QStringLiteral("123456789");

// The seed of the order of the steps (printed with every failure's row).
quint32 matrixSeed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("TESSAVON_WALK_SEED").toUInt(&ok);
    return ok ? seed : 1;
}

// The X server's screen, given two monitors side by side where asked (checked with the list of
// monitors before the window manager starts).
bool giveMonitors(const XServer &x, const QList<QRect> &monitors)
{
    if (monitors.size() < 2)
        return true;
    for (qsizetype i = 0; i < monitors.size(); ++i) {
        const QRect &m = monitors.at(i);
        const QString geometry =
            QStringLiteral("%1/%2x%3/%4+%5+%6").arg(m.width()).arg(m.width() / 4).arg(m.height()).arg(m.height() / 4).arg(m.x()).arg(m.y());
        if (xrandr(x.display(), {QStringLiteral("--setmonitor"), QStringLiteral("M%1").arg(i), geometry,
                                 i == 0 ? QStringLiteral("screen") : QStringLiteral("none")}) != 0)
            return false;
    }
    QString listed;
    return xrandr(x.display(), {QStringLiteral("--listmonitors")}, &listed) == 0 &&
           listed.startsWith(QStringLiteral("Monitors: %1").arg(monitors.size()));
}

} // namespace

class WindowMatrixJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void everyWindowStaysOnItsScreen_data()
    {
        QTest::addColumn<QList<QRect>>("monitors");
        QTest::addColumn<double>("scale");
        // The language and the theme (English and light where empty).
        QTest::addColumn<QString>("lang");
        const auto one = [](int w, int h) { return QList<QRect>{QRect(0, 0, w, h)}; };
        QTest::newRow("1280x720 at 1") << one(1280, 720) << 1.0 << QString();
        QTest::newRow("1280x800 at 1") << one(1280, 800) << 1.0 << QString();
        QTest::newRow("1366x768 at 1") << one(1366, 768) << 1.0 << QString();
        QTest::newRow("1920x1080 at 1") << one(1920, 1080) << 1.0 << QString();
        QTest::newRow("1920x1080 at 1.5") << one(1920, 1080) << 1.5 << QString();
        QTest::newRow("1920x1080 at 2") << one(1920, 1080) << 2.0 << QString();
        QTest::newRow("3840x2160 at 2") << one(3840, 2160) << 2.0 << QString();
        QTest::newRow("1920x1080 and 1280x800 at 1") << QList<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 800)} << 1.0 << QString();
        QTest::newRow("two of 960x1080 at 1") << QList<QRect>{QRect(0, 0, 960, 1080), QRect(960, 0, 960, 1080)} << 1.0 << QString();
        QTest::newRow("1920x1080 at 2, German") << one(1920, 1080) << 2.0 << QStringLiteral("de");
    }
    void everyWindowStaysOnItsScreen()
    {
        QFETCH(QList<QRect>, monitors);
        QFETCH(double, scale);
        QFETCH(QString, lang);
        const quint32 seed = matrixSeed();
        JOURNEY_SKIP_UNLESS(journey::hasXrandr(), xrandr);
        QRect desktop;
        for (const QRect &m : monitors)
            desktop |= m;
        XServer x(desktop.size());
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        QVERIFY2(giveMonitors(x, monitors), "xrandr did not give the X server its monitors");
        WindowManagerProcess wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(x.display()) || !wm.running(), 20000);
        QVERIFY2(journey::windowManagerTakesWindows(x.display(), [&] { return wm.running(); }) || !wm.running(),
                 "the window manager runs but takes in no window that asks to be shown");
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ScreenView view(x.display());
        PlacementMonitor monitor(x, scale);
        QCOMPARE(monitor.monitors(), monitors);

        ProgramHome home(column_desk::scenarioWithClient());
        if (!lang.isEmpty()) {
            QFile options(QDir(home.dataDir()).filePath(QStringLiteral("options-local.json")));
            QVERIFY(options.open(QIODevice::WriteOnly));
            options.write(QJsonDocument(QJsonObject{{"lang", lang}, {"theme", "dark"}}).toJson());
        }
        const QMap<QString, QString> env{{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)},
                                         {QStringLiteral("TESSAVON_CUT_TEXT_MONITOR"), QStringLiteral("1")}};
        Program program(home, {}, x.display(), env);
        const auto failed = [&] { return QStringLiteral("seed %1; the log ends:\n%2").arg(seed).arg(program.log().right(2000)); };
        const auto search = [&](const QString &pattern, bool shown) {
            QStringList args{QStringLiteral("search")};
            if (shown)
                args << QStringLiteral("--onlyvisible");
            return x.xdotool(args << QStringLiteral("--name") << pattern).section(u'\n', 0, 0);
        };
        QString cmId, mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = search(QStringLiteral("^Tessavon$"), true)).isEmpty(), qPrintable(failed()), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = search(QStringLiteral("318204756"), false)).isEmpty(), qPrintable(failed()), 60000);
        const unsigned long cm = cmId.toULong();
        monitor.step(QStringLiteral("the program came up with a client accepted"));
        // The manager minimises itself once the client is accepted; the user brings it back.
        QTRY_VERIFY2_WITH_TIMEOUT(view.wmState(cm) == 3, qPrintable(failed()), 30000);
        monitor.step(QStringLiteral("the manager minimised itself"));
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
        QTRY_VERIFY2_WITH_TIMEOUT(view.wmState(cm) == 1 && view.frame(cm).width() == qRound(300 * scale), qPrintable(failed()), 20000);
        if (QTest::currentTestFailed())
            return;

        // The card's chat button, where the manager stands now (at the top right, or given way
        // at the bottom right).
        bool chatOpen = false;
        const auto toggleChat = [&] {
            x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
            const QRect manager = view.frame(cm);
            x.click(QPoint(manager.right() - qRound(33 * scale), manager.top() + qRound(62 * scale)));
            chatOpen = !chatOpen;
            QTRY_VERIFY2_WITH_TIMEOUT(view.frame(cm).width() == qRound((chatOpen ? 700 : 300) * scale), qPrintable(failed()), 20000);
        };
        const auto open = [&](const QString &option, const QString &title, const QString &peer) {
            journey::noteUserStep(QStringLiteral("%1 %2").arg(option, peer));
            Program ask(home, {option, peer}, x.display(), env);
            QVERIFY2(ask.ended(scaledTimeout(30000)) && ask.process().exitCode() == 0, qPrintable(failed()));
            QString id;
            QTRY_VERIFY2_WITH_TIMEOUT(!(id = search(title, true)).isEmpty() && view.frame(id.toULong()).isValid(), qPrintable(failed()), 30000);
            monitor.step(QStringLiteral("%1 %2 opened its window").arg(option, peer));
        };
        QStringList steps{QStringLiteral("chat"), QStringLiteral("session"), QStringLiteral("file transfer"), QStringLiteral("port forward"),
                          QStringLiteral("chat")};
        QRandomGenerator random(seed);
        std::shuffle(steps.begin(), steps.end(), random);
        qInfo().noquote() << QStringLiteral("seed %1: %2").arg(seed).arg(steps.join(QLatin1String(", ")));
        for (const QString &step : steps) {
            if (step == QLatin1String("chat"))
                toggleChat();
            else if (step == QLatin1String("session"))
                open(QStringLiteral("--connect"), QStringLiteral(" - Remote Desktop - "), kMatrixPeer);
            else if (step == QLatin1String("file transfer"))
                open(QStringLiteral("--file-transfer"), QStringLiteral(" - File Transfer - "), kMatrixPeer);
            else
                open(QStringLiteral("--port-forward"), QStringLiteral(" - Port Forward"), kPasswordPeer);
            if (QTest::currentTestFailed())
                return;
        }
        QVERIFY2(monitor.steps() >= steps.size(), qPrintable(QStringLiteral("only %1 steps checked").arg(monitor.steps())));
    }

    // The monitor fails a journey on a window put past the screen's left edge by another client
    // than the user (as the program once pushed its own main window), and names the step.
    void theMonitorFailsOnAWindowPastTheEdge()
    {
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1280, 800));
        ScreenView view(x.display());
        PlacementMonitor monitor(x, 1);
        QStringList failures;
        monitor.onBreach = [&](const QString &message) { failures << message; };
        ProgramHome home(journey::kScenario);
        Program program(home, {}, x.display());
        QString mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = x.shownWindow(QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program.log().right(2000)), 60000);
        monitor.step(QStringLiteral("the program came up"));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));

        // Moved by a client of its own, not through the user's acts the monitor hears of.
        const unsigned long main = mainId.toULong();
        view.moveWindow(main, QPoint(-200, 40));
        QTRY_VERIFY2_WITH_TIMEOUT(view.frame(main).left() < 0, qPrintable(describe(view.frame(main))), 10000);
        monitor.step(QStringLiteral("something moved the main window"));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QLatin1String("after the step 'something moved the main window'")) &&
                     failures.first().contains(QLatin1String("reaches past the work area")),
                 qPrintable(failures.first()));

        // The user's own move to the same place is no breach.
        failures.clear();
        x.xdotool({QStringLiteral("windowmove"), mainId, QStringLiteral("-150"), QStringLiteral("40")});
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }
};

TESSAVON_TEST_MAIN(WindowMatrixJourneyTest)
#include "window_matrix_journey_test.moc"
