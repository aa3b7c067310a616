// A window frame stored where it no longer fits (at another scale, on a larger monitor, on a
// monitor that is smaller now or gone) in the real program under a window manager: the window
// comes back inside the monitor it lands on, with the user's size kept where it fits, and the
// frame stored stays the user's until the user moves the window. (It came back as stored: at
// scale 2 a frame kept at scale 1 reached past the bottom of the screen, its caption buttons or
// its lower part out of reach.)
#include "support/journey_app.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"

using column_desk::describe;
using column_desk::frameOf;
using column_desk::readJson;
using column_desk::ScreenView;
using column_desk::xrandr;
using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

const QString kPeer = QStringLiteral("222333444");

QString frameRecord(const QRect &r, bool maximised)
{
    return QStringLiteral("{\"width\":%1.0,\"height\":%2.0,\"offsetWidth\":%3.0,\"offsetHeight\":%4.0,\"isMaximized\":%5,\"isFullscreen\":false}")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y())
        .arg(maximised ? QStringLiteral("true") : QStringLiteral("false"));
}

bool writeJson(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(object).toJson()) > 0;
}

QJsonObject storedRecord(const ProgramHome &home, const QString &key)
{
    const QJsonObject local = readJson(QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json")));
    return QJsonDocument::fromJson(local.value(key).toString().toUtf8()).object();
}

QRect scaled(const QRect &r, int scale)
{
    return QRect(r.topLeft() * scale, r.size() * scale);
}

} // namespace

class WindowFitJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // The main window from its stored frame (in the toolkit's pixels, normal or maximised), on
    // an X server of one screen or of two monitors, at a scale: where it comes back (in the
    // toolkit's pixels); maximised and restored by the user, the user's frame is still the one
    // stored; moved by the user, the frame it has there is.
    void aStoredMainFrameComesBackFitted_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("twoMonitors");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<QRect>("fitted");
        const QSize hd(1920, 1080);
        // Kept at scale 1: at scale 2 the screen is 960x540 in the toolkit's pixels.
        QTest::newRow("scale 1 to 2") << hd << false << 2 << QRect(500, 300, 700, 600) << false << QRect(260, 0, 700, 540);
        // A frame the program fits to a whole screen stays a row short of it (a frameless window
        // of the screen's size is taken for a full-screen one).
        QTest::newRow("scale 1 to 2, maximised") << hd << false << 2 << QRect(320, 180, 1280, 720) << true << QRect(0, 1, 960, 539);
        // Kept at scale 2 on a monitor twice as large (3840x2160) as the one now at scale 1.
        QTest::newRow("scale 2 to 1") << hd << false << 1 << QRect(1000, 500, 1800, 1000) << false << QRect(120, 80, 1800, 1000);
        // Kept on the right monitor of two when it was larger: now 1280x1024 right of 1920x1080.
        QTest::newRow("smaller second monitor") << QSize(3200, 1080) << true << 1 << QRect(2000, 100, 1200, 1000) << false
                                                << QRect(2000, 24, 1200, 1000);
        // Kept across the edge to a second monitor that is gone.
        QTest::newRow("second monitor gone") << hd << false << 1 << QRect(1500, 100, 1200, 800) << false << QRect(720, 100, 1200, 800);
    }
    void aStoredMainFrameComesBackFitted()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, twoMonitors);
        QFETCH(int, scale);
        QFETCH(QRect, stored);
        QFETCH(bool, maximised);
        QFETCH(QRect, fitted);
        if (twoMonitors)
            JOURNEY_SKIP_UNLESS(journey::hasXrandr(), xrandr);
        XServer x(screen);
        JOURNEY_SKIP_UNLESS(x.usable(), xServer);
        if (twoMonitors) {
            QCOMPARE(xrandr(x.display(),
                            {QStringLiteral("--setmonitor"), QStringLiteral("L"), QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")}),
                     0);
            QCOMPARE(xrandr(x.display(),
                            {QStringLiteral("--setmonitor"), QStringLiteral("R"), QStringLiteral("1280/338x1024/271+1920+0"), QStringLiteral("none")}),
                     0);
        }
        WindowManagerProcess wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(x.display()) || !wm.running(), 20000);
        JOURNEY_SKIP_UNLESS(wm.running(), windowManager);
        ScreenView view(x.display());

        ProgramHome home(journey::kScenario);
        QVERIFY(writeJson(QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json")),
                          QJsonObject{{"wm_Main", frameRecord(stored, maximised)}}));
        Program program(home, {}, x.display(), {{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)}});
        QString mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = x.shownWindow(QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program.log().right(900)), 60000);
        const unsigned long main = mainId.toULong();
        const auto seen = [&] {
            return describe(view.frame(main)) + QLatin1String(view.maximized(main) ? " maximised" : "") + QLatin1String(" stored ") +
                   QString::fromUtf8(QJsonDocument(storedRecord(home, QStringLiteral("wm_Main"))).toJson(QJsonDocument::Compact));
        };
        const auto storedIs = [&](const QRect &frame, bool isMaximised) {
            const QJsonObject record = storedRecord(home, QStringLiteral("wm_Main"));
            return frameOf(record) == frame && record.value(QStringLiteral("isMaximized")).toBool() == isMaximised;
        };

        // Maximised where it was; its normal frame fits the monitor. Then the user maximises
        // the window (or restores it): a change of state that moves nothing of the user's.
        if (maximised) {
            QTRY_VERIFY2_WITH_TIMEOUT(view.maximized(main), qPrintable(seen()), 20000);
            view.askState(main, false, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!view.maximized(main) && view.frame(main) == scaled(fitted, scale),
                                  qPrintable(seen() + QLatin1String(" wanted ") + describe(scaled(fitted, scale))), 20000);
        if (!maximised) {
            view.askState(main, true, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
            QTRY_VERIFY2_WITH_TIMEOUT(view.maximized(main) && storedIs(stored, true), qPrintable(seen()), 20000);
            view.askState(main, false, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
            QTRY_VERIFY2_WITH_TIMEOUT(!view.maximized(main) && view.frame(main) == scaled(fitted, scale), qPrintable(seen()), 20000);
        }
        // Kept as the user gave it, not as the program fitted it.
        QTRY_VERIFY2_WITH_TIMEOUT(storedIs(stored, false), qPrintable(seen() + QLatin1Char('\n') + program.log().right(2000)), 20000);

        // The user moves it up a little: that frame is the one kept now.
        const QRect users = fitted.translated(0, -20);
        const QPoint to = scaled(users, scale).topLeft();
        x.xdotool({QStringLiteral("windowmove"), mainId, QString::number(to.x()), QString::number(to.y())});
        QTRY_VERIFY2_WITH_TIMEOUT(storedIs(users, false), qPrintable(seen() + QLatin1String(" wanted ") + describe(users)), 20000);
    }

    // A session window from a frame far higher than the screen (stored beside the manager's
    // chat at another scale): inside the screen, its width kept; the stored frame stays.
    void aStoredSessionFrameComesBackFitted()
    {
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1920, 1080));
        ScreenView view(x.display());

        ProgramHome home(journey::kScenario);
        // The shared record: session window 1 opens one cascade step (56) right and down of it.
        const QRect stored(900, 0, 520, 1480);
        QVERIFY(writeJson(QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json")),
                          QJsonObject{{"wm_RemoteDesktop", frameRecord(stored, false)}}));
        Program program(home, {}, x.display());
        QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
        Program ask(home, {QStringLiteral("--connect"), kPeer}, x.display());
        QVERIFY2(ask.ended(scaledTimeout(30000)) && ask.process().exitCode() == 0, qPrintable(ask.log()));
        QString sessionId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(sessionId = x.shownWindow(QStringLiteral(" - Remote Desktop - "))).isEmpty(),
                                  qPrintable(program.log().right(2000)), 60000);
        const unsigned long session = sessionId.toULong();
        const auto seen = [&] {
            return describe(view.frame(session)) + QLatin1String(" stored ") +
                   QString::fromUtf8(QJsonDocument(storedRecord(home, QStringLiteral("wm_RemoteDesktop"))).toJson(QJsonDocument::Compact)) +
                   QLatin1Char('\n') + program.log().right(1500);
        };
        // Inside the screen, decorations and all, as wide as stored.
        const auto fits = [&] {
            const QRect f = view.frame(session);
            return f.width() == 520 && f.x() >= 956 && f.x() <= 962 && f.top() >= 0 && f.bottom() <= 1079 && f.height() >= 1000;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(fits(), qPrintable(seen()), 30000);
        // The user maximises and restores it: the stored frame is still the user's.
        view.askState(session, true, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
        QTRY_VERIFY2_WITH_TIMEOUT(view.maximized(session) && storedRecord(home, QStringLiteral("wm_RemoteDesktop")).value("isMaximized").toBool(),
                                  qPrintable(seen()), 20000);
        view.askState(session, false, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
        QTRY_VERIFY2_WITH_TIMEOUT(!view.maximized(session) && fits() &&
                                      !storedRecord(home, QStringLiteral("wm_RemoteDesktop")).value("isMaximized").toBool(),
                                  qPrintable(seen()), 20000);
        QCOMPARE(frameOf(storedRecord(home, QStringLiteral("wm_RemoteDesktop"))), stored);
    }
};

TESSAVON_TEST_MAIN(WindowFitJourneyTest)
#include "window_fit_journey_test.moc"
