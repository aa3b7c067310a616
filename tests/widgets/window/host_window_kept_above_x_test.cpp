// The connection manager's window on a real X server under a window manager: kept above the
// others while its column reserves its width at the screen's edge, a normal window while the
// column gives way to the windows beside it (too wide for the screen with a window beside it),
// kept above again once it reserves again. The window manager hears each change on the window
// as it stands: it is never unmapped, nor made anew.
// Fault: a column that gave way stayed above every window and hid for good what they showed
// under it (a question asking for a password).
#include "support/test_support.h"

#include "widgets/window/host_window.h"

#include <QApplication>
#include <QWindow>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"

namespace {

journey::XServer *theServer = nullptr;
journey::process::WindowManagerProcess *theWindowManager = nullptr;

bool keptAbove(Display *d, Window w)
{
    const Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    return journey::windowProperty(d, w, "_NET_WM_STATE", XA_ATOM, 64).contains(above);
}

// Whether an unmap or a destruction of `w` has come to `d` since the last look.
bool unmappedSince(Display *d, Window w)
{
    bool unmapped = false;
    XSync(d, False);
    XEvent event;
    while (XCheckWindowEvent(d, w, StructureNotifyMask, &event))
        unmapped = unmapped || event.type == UnmapNotify || event.type == DestroyNotify;
    return unmapped;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class HostWindowKeptAboveXTest : public QObject {
    Q_OBJECT

private slots:
    void keptAboveOnlyWhileTheColumnReserves_data()
    {
        QTest::addColumn<bool>("asked");
        QTest::newRow("asked to stay on top") << true;
        QTest::newRow("never asked") << false;
    }
    void keptAboveOnlyWhileTheColumnReserves()
    {
        QFETCH(bool, asked);
        JOURNEY_SKIP_UNLESS(theServer && theServer->usable(), xServer);
        JOURNEY_SKIP_UNLESS(theWindowManager && theWindowManager->running(), windowManager);
        QVERIFY2(journey::windowManagerTakesWindows(theServer->display(), [] { return theWindowManager->running(); }),
                 "the window manager takes in no window that asks to be shown");
        Display *d = XOpenDisplay(theServer->display().toLatin1().constData());
        QVERIFY(d);
        const auto closeDisplay = qScopeGuard([d] { XCloseDisplay(d); });

        // Shown at the top right as the manager is, 300 wide: on 1280x800 its column leaves room
        // for a window beside it.
        HostWindow window;
        window.setContent(new QWidget);
        window.setReservesScreenEdge(true);
        window.shell().setStaysOnTop(asked);
        window.resize(300, 490);
        window.show();
        window.moveToTopRightOfScreen();
        QTRY_VERIFY_WITH_TIMEOUT(window.windowHandle() && window.windowHandle()->isExposed(), 10000);
        const Window id = Window(window.winId());
        const QWindow *const handle = window.windowHandle();
        QTRY_COMPARE_WITH_TIMEOUT(journey::wmState(d, id), 1, 10000);
        XSelectInput(d, id, StructureNotifyMask);
        XSync(d, False);
        QTRY_COMPARE_WITH_TIMEOUT(keptAbove(d, id), asked, 10000);

        // Each change of width as the manager makes it when its chat opens and closes.
        struct Step {
            int width;
            bool gaveWay;
        };
        for (const Step step : {Step{700, true}, Step{300, false}, Step{700, true}}) {
            const QString name = QStringLiteral("%1 wide").arg(step.width);
            window.setFixedSize(step.width, 490);
            window.moveToTopRightOfScreen();
            const QRect screen = window.screen()->geometry();
            // Given way it stands at the bottom right, else at the top right.
            QTRY_VERIFY2_WITH_TIMEOUT(window.frameGeometry().right() == screen.right() &&
                                          (window.frameGeometry().bottom() == screen.bottom()) == step.gaveWay,
                                      qPrintable(QStringLiteral("%1: at %2").arg(name, describe(window.frameGeometry()))), 10000);
            const bool wanted = asked && !step.gaveWay;
            QTRY_VERIFY2_WITH_TIMEOUT(keptAbove(d, id) == wanted,
                                      qPrintable(QStringLiteral("%1: kept above %2, wanted %3").arg(name).arg(keptAbove(d, id)).arg(wanted)), 10000);
            // The window manager saw the change on the window as it stood.
            QVERIFY2(!unmappedSince(d, id), qPrintable(QStringLiteral("%1: the window was unmapped").arg(name)));
            QCOMPARE(journey::wmState(d, id), 1L);
            QCOMPARE(Window(window.winId()), id);
            QCOMPARE(window.windowHandle(), handle);
            QVERIFY(window.isVisible());
            // A window made later from the widget takes what the native window has now.
            QCOMPARE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), wanted);
        }
    }
};

int main(int argc, char **argv)
{
    // The X server and its window manager come first (and end last): the application connects
    // to them.
    journey::XServer server;
    theServer = &server;
    std::optional<journey::process::WindowManagerProcess> windowManager;
    if (server.usable()) {
        qputenv("DISPLAY", server.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
        windowManager.emplace(server.display());
        theWindowManager = &*windowManager;
    }
    prepareTestEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    HostWindowKeptAboveXTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "host_window_kept_above_x_test.moc"
