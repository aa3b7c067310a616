// A window on a real X server, maximised and restored at once by a window manager (the test plays
// it) while the program is behind: the toolkit hands on the maximised frame after the X server has
// the window normal again, with the word "maximised" still queued behind it. That frame is the
// window manager's, not the user's: the window goes back to its frame from before, and a move the
// user makes right after is the user's.
// Fault: the maximised frame was taken as the user's and became the frame to go back to; the check
// of the caption after the way back asked for it again, over the user's move.
#include "support/test_support.h"

#include "widgets/window/host_window.h"
#include "widgets/window/on_window_event.h"
#include "widgets/window/screen_edge.h"

#include <QApplication>
#include <QWindow>
#include <functional>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/program_process.h"
#include "support/x_property.h"

#include <X11/Xatom.h>

namespace {

journey::XServer *theServer = nullptr;

// Sets the window's EWMH state as a window manager does: maximised both ways, or none.
void setMaximizedState(Display *d, Window w, bool on)
{
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom both[] = {XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False), XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(both), on ? 2 : 0);
}

void setFullScreenState(Display *d, Window w, bool on)
{
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom fullScreen = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&fullScreen), on ? 1 : 0);
}

// Carries out the configure requests that reached the test, as the window manager (the one that
// redirects them); how many it carried out.
int answerConfigureRequests(Display *d)
{
    int answered = 0;
    XEvent event;
    while (XCheckTypedEvent(d, ConfigureRequest, &event)) {
        const XConfigureRequestEvent &r = event.xconfigurerequest;
        XWindowChanges changes{};
        changes.x = r.x;
        changes.y = r.y;
        changes.width = r.width;
        changes.height = r.height;
        XConfigureWindow(d, r.window, unsigned(r.value_mask & (CWX | CWY | CWWidth | CWHeight)), &changes);
        ++answered;
    }
    XSync(d, False);
    return answered;
}

QRect serverGeometry(Display *d, Window w)
{
    XWindowAttributes a{};
    Window child = 0;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return {};
    return QRect(x, y, a.width, a.height);
}

// A window that keeps its caption in the work area, shown on the test's X server, and the test's
// own connection to that server (closed before the window goes).
struct ShownWindow {
    HostWindow window;
    Display *d = nullptr;
    Window id = 0;
    ShownWindow()
    {
        window.setContent(new QWidget);
        window.setKeepsCaptionInWorkArea(true);
    }
    ~ShownWindow()
    {
        if (d)
            XCloseDisplay(d);
    }
    // Shown near `at`, then put at `at` by the user.
    void showAt(const QRect &at)
    {
        window.setGeometry(at.translated(-50, -50));
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.windowHandle()->isExposed(), 10000);
        d = XOpenDisplay(theServer->display().toLatin1().constData());
        QVERIFY(d);
        id = Window(window.winId());
        XMoveWindow(d, id, at.x(), at.y());
        XSync(d, False);
    }
};

// The program's column, 300 wide at the right edge of `screen`, standing until it is dropped
// (at the latest when it goes).
struct ShownColumn {
    QObject owner;
    const QRect frame;
    explicit ShownColumn(const QRect &screen) : frame(screen.right() - 299, 0, 300, screen.height())
    {
        ReservedColumns::instance().set(&owner, frame);
    }
    ~ShownColumn() { drop(); }
    ShownColumn(const ShownColumn &) = delete;
    ShownColumn &operator=(const ShownColumn &) = delete;
    void drop() { ReservedColumns::instance().set(&owner, QRect()); }
};

} // namespace

class HostWindowStateFramesXTest : public QObject {
    Q_OBJECT

private slots:
    void aMaximisedFrameHeardAfterTheWayBackIsNotTheUsers()
    {
        JOURNEY_SKIP_UNLESS(theServer && theServer->usable(), xServer);
        const QRect before(100, 100, 400, 300);
        const QRect maximised(0, 0, 1280, 800);
        ShownWindow shown;
        // The user put it there.
        shown.showAt(before);
        if (QTest::currentTestFailed())
            return;
        HostWindow &window = shown.window;
        Display *d = shown.d;
        const Window id = shown.id;
        QTRY_COMPARE_WITH_TIMEOUT(window.userFrame(), std::optional<QRect>(before), 10000);

        // Maximised, and back to the frame from before as soon as the program reads the maximised
        // frame (its word of the state read as it came, still queued behind the frame).
        QWindow *handle = window.windowHandle();
        OnWindowEvent back(
            handle, QEvent::Resize, [&] { return handle->geometry().size() == maximised.size(); },
            [&] {
                setMaximizedState(d, id, false);
                XMoveResizeWindow(d, id, before.x(), before.y(), unsigned(before.width()), unsigned(before.height()));
                XSync(d, False);
            });
        XMoveResizeWindow(d, id, maximised.x(), maximised.y(), unsigned(maximised.width()), unsigned(maximised.height()));
        setMaximizedState(d, id, true);
        XSync(d, False);
        QTRY_VERIFY_WITH_TIMEOUT(back.done, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isMaximizedState() && window.frame() == before, 10000);

        // The user moves it at once: that is the frame, on the screen and to keep.
        const QRect moved = before.translated(0, 150);
        XMoveWindow(d, id, moved.x(), moved.y());
        XSync(d, False);
        QTRY_COMPARE_WITH_TIMEOUT(window.frame(), moved, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(window.userFrame(), std::optional<QRect>(moved), 10000);
        // Whatever the window asked of the X server since has arrived there by now.
        XSync(d, False);
        QCoreApplication::processEvents();
        QCOMPARE(serverGeometry(d, id), moved);
        QCOMPARE(window.userFrame(), std::optional<QRect>(moved));
    }

    // Back from full screen, with a column that came during it where the window stood before:
    // the program puts its frame from before back and keeps it clear of the column once the
    // window has it. The window manager's answer to that request brings the toolkit nothing new
    // (it took the size asked for at once), so the check cannot wait for a notice of it.
    // Fault: the check, made while the request was still with the window manager, was put off
    // to a notice that never came, and the window stayed under the column.
    void theCheckAfterFullScreenLooksOnceTheProgramsOwnFrameIsThere()
    {
        JOURNEY_SKIP_UNLESS(theServer && theServer->usable(), xServer);
        ShownWindow shown;
        HostWindow &window = shown.window;
        const QRect screen = window.screen()->geometry();
        const QRect before(screen.right() - 500, 100, 400, 300);
        shown.showAt(before);
        if (QTest::currentTestFailed())
            return;
        Display *d = shown.d;
        const Window id = shown.id;
        QTRY_COMPARE_WITH_TIMEOUT(window.frame(), before, 10000);

        setFullScreenState(d, id, true);
        XMoveResizeWindow(d, id, 0, 0, unsigned(screen.width()), unsigned(screen.height()));
        XSync(d, False);
        QTRY_VERIFY_WITH_TIMEOUT(window.isFullScreen() && window.size() == screen.size(), 10000);

        // A column comes at the right edge, over where the window stood.
        ShownColumn column(screen);

        // From here the test is the window manager: the window's requests wait for its answer.
        XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
        XSync(d, False);
        // It leaves full screen, the frame still the state's for now.
        setFullScreenState(d, id, false);
        XSync(d, False);
        // The program asks for its frame from before (and has checked the caption meanwhile, the
        // request still on its way).
        int answered = 0;
        QTRY_COMPARE_GT_WITH_TIMEOUT((answered += answerConfigureRequests(d)), 0, 10000);
        // Clear of the column, answered as asked.
        const auto settled = [&] {
            answerConfigureRequests(d);
            const QRect now = serverGeometry(d, id);
            return now.size() == before.size() && now.right() < column.frame.left() && window.frame() == now;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            settled(), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())), 10000);
    }

    // The program placed the window clear of a column and back again when it went; a round of
    // full screen later, the user moves it to where the program had placed it. That move is the
    // user's: it stays, and it is the frame to keep.
    // Fault: the places the program had asked for stayed "the program's" across rounds; the move
    // was taken for a frame of the way back from full screen, undone and not kept.
    void aMoveToWhereTheProgramOncePlacedItIsTheUsersAfterFullScreen()
    {
        JOURNEY_SKIP_UNLESS(theServer && theServer->usable(), xServer);
        ShownWindow shown;
        HostWindow &window = shown.window;
        const QRect screen = window.screen()->geometry();
        const QRect before(screen.right() - 500, 100, 400, 300);
        shown.showAt(before);
        if (QTest::currentTestFailed())
            return;
        Display *d = shown.d;
        const Window id = shown.id;
        QTRY_COMPARE_WITH_TIMEOUT(window.userFrame(), std::optional<QRect>(before), 10000);

        // A column comes over the window, which the program keeps clear of it, and goes again.
        ShownColumn column(screen);
        QTRY_COMPARE_LT_WITH_TIMEOUT(window.frame().right(), column.frame.left(), 10000);
        const QRect placed = window.frame();
        column.drop();
        QTRY_COMPARE_WITH_TIMEOUT(window.frame(), before, 10000);

        // Full screen and back, as a window manager does it.
        setFullScreenState(d, id, true);
        XMoveResizeWindow(d, id, 0, 0, unsigned(screen.width()), unsigned(screen.height()));
        XSync(d, False);
        QTRY_VERIFY_WITH_TIMEOUT(window.isFullScreen() && window.size() == screen.size(), 10000);
        setFullScreenState(d, id, false);
        XMoveResizeWindow(d, id, before.x(), before.y(), unsigned(before.width()), unsigned(before.height()));
        XSync(d, False);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isFullScreen() && window.frame() == before, 10000);

        // The user moves it at once, to where the program had placed it.
        XMoveWindow(d, id, placed.x(), placed.y());
        XSync(d, False);
        QTRY_COMPARE_WITH_TIMEOUT(window.userFrame(), std::optional<QRect>(placed), 10000);
        XSync(d, False);
        QCoreApplication::processEvents();
        QCOMPARE(serverGeometry(d, id), placed);
        QCOMPARE(window.frame(), placed);
    }
};

int main(int argc, char **argv)
{
    // The X server comes first (and ends last): the application connects to it. No window
    // manager: the test itself maximises and restores the window as one would.
    journey::XServer server;
    theServer = &server;
    if (server.usable()) {
        qputenv("DISPLAY", server.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    prepareTestEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    HostWindowStateFramesXTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "host_window_state_frames_x_test.moc"
