// A window that takes the keyboard only from the user, on a real X server, told of one growth
// leftwards in two steps (the move first, the resize after) the way a window manager may tell
// it: the frame it had before the move is the one the user saw. A press inside it, made before
// the grown frame is drawn, is the user's; one where the window grew (or moved) unseen goes
// nowhere.
// Fault: the move alone replaced the seen frame, and a press inside the frame on the screen
// was dropped as if it came where the window had grown unseen.
#include "support/test_support.h"

#include "widgets/window/host_window.h"
#include "widgets/window/on_window_event.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <functional>
#include <memory>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/program_process.h"
#include "support/x_property.h"

namespace {

journey::XServer *theServer = nullptr;

// The window's content: counts the presses that reach it.
class PressCount : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        QWidget::mousePressEvent(event);
    }
};

} // namespace

class HostWindowUnseenXTest : public QObject {
    Q_OBJECT

private slots:
    void aMoveToldBeforeTheResizeKeepsTheFrameSeenBeforeIt_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<bool>("reaches");
        // The window stands at 980,0 300x490 and grows to 580,0 700x490.
        QTest::newRow("inside the frame it had") << QPoint(1130, 200) << true;
        QTest::newRow("where the move alone put it, never drawn there") << QPoint(700, 200) << false;
        QTest::newRow("between the moved frame and the one it had") << QPoint(930, 200) << false;
    }
    void aMoveToldBeforeTheResizeKeepsTheFrameSeenBeforeIt()
    {
        QFETCH(QPoint, press);
        QFETCH(bool, reaches);
        JOURNEY_SKIP_UNLESS(theServer && theServer->usable(), xServer);
        LogCapture log;
        HostWindow window;
        auto *content = new PressCount;
        window.setContent(content);
        window.setGeometry(900, 0, 300, 490);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.windowHandle()->isExposed(), 10000);
        // From now on it follows what the user sees of it: it stands at 980,0 300x490.
        window.setFocusOnlyFromUser(true);
        Display *d = XOpenDisplay(theServer->display().toLatin1().constData());
        QVERIFY(d);
        auto closeDisplay = qScopeGuard([d] { XCloseDisplay(d); });
        XMoveWindow(d, Window(window.winId()), 980, 0);
        XSync(d, False);
        QTRY_COMPARE_WITH_TIMEOUT(window.geometry(), QRect(980, 0, 300, 490), 10000);
        const QString onScreen = QStringLiteral("on screen at its new size");
        const int drawn = log.count(onScreen);

        const Window id = Window(window.winId());
        // As a window manager tells it: the move, and once the window has heard of the move,
        // the resize; the user's press comes with it, before the window has drawn itself.
        QWindow *handle = window.windowHandle();
        OnWindowEvent resizeAndPress(
            handle, QEvent::Move, [handle] { return handle->geometry().x() == 580; },
            [&] {
                XResizeWindow(d, id, 700, 490);
                XSync(d, False);
                theServer->click(press);
            });
        XMoveWindow(d, id, 580, 0);
        XSync(d, False);
        QTRY_VERIFY_WITH_TIMEOUT(resizeAndPress.done, 10000);
        QTRY_COMPARE_GT_WITH_TIMEOUT(log.count(onScreen), drawn, 10000);
        QCOMPARE(window.geometry(), QRect(580, 0, 700, 490));
        const QString dropped = QStringLiteral("dropped: the window had grown over that place unseen");
        QTRY_VERIFY2_WITH_TIMEOUT(content->presses > 0 || log.contains(dropped), qPrintable(log.lines().join(u'\n')), 10000);
        QCOMPARE(content->presses > 0, reaches);
        QCOMPARE(log.contains(dropped), !reaches);
    }
};

int main(int argc, char **argv)
{
    // The X server comes first (and ends last): the application connects to it. No window
    // manager: the test itself moves and resizes the window as one would.
    journey::XServer server;
    theServer = &server;
    if (server.usable()) {
        qputenv("DISPLAY", server.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    prepareTestEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    HostWindowUnseenXTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "host_window_unseen_x_test.moc"
