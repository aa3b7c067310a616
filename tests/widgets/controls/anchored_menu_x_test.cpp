// A menu opened from a widget, on a real X server, while the window's frame has just been moved
// and the window has not heard of it yet: a window manager moves the frame it put the window in
// and tells the window afterwards (a synthetic ConfigureNotify), and the user's click can come
// in between. The click goes to the window where the X server has it; the menu must open
// there too, where it opens when the window knows its place.
// Fault: the menus were placed from where the toolkit thought the window stood, the frame's old
// place.
#include "support/test_support.h"

#include "foundation/desktop_tab_controller.h"
#include "foundation/shared_state.h"
#include "foundation/window_context.h"
#include "models/shared/session_state.h"
#include "support/session_fixture.h"
#include "widgets/controls/action_icon.h"
#include "widgets/peers/book_selector.h"
#include "widgets/peers/peer_sort_dropdown.h"
#include "widgets/session/remote_toolbar.h"
#include "widgets/session/remote_toolbar_state.h"
#include "widgets/window/window_action_panel.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/program_process.h"
#include "support/x_property.h"

namespace {

journey::XServer *theServer = nullptr;

// What a case puts into the window: the view, and the widget the user clicks to open the menu.
struct MenuCase {
    std::unique_ptr<SessionFixture> fixture;
    std::unique_ptr<Session> session;
    std::unique_ptr<ToolbarState> toolbarState;
    std::unique_ptr<DesktopTabController> tabs;
    QWidget *anchor = nullptr;
};

using Build = std::function<void(MenuCase &, QWidget *top)>;

void toolbarMenu(MenuCase &c, QWidget *top, const QString &button)
{
    const QString peer = QStringLiteral("123456789");
    c.fixture = std::make_unique<SessionFixture>();
    c.session = c.fixture->makeSession();
    c.session->id = peer;
    c.fixture->window->sharedValues().initSessionStates(peer, c.session.get());
    c.fixture->window->sharedValues().remoteCount.setValue(1);
    PeerInfo pi = c.session->sessionState()->peerInfo();
    pi.platform = QStringLiteral("Windows");
    pi.version = QStringLiteral("1.3.0");
    for (int i = 0; i < 2; ++i) {
        RemoteDisplay d;
        d.x = 1920 * i;
        d.width = 1920;
        d.height = 1080;
        pi.displays << d;
    }
    pi.displaysCount = 2;
    c.session->sessionState()->setPeerInfo(pi);
    c.toolbarState = std::make_unique<ToolbarState>(*c.fixture->window);
    c.toolbarState->show.setValue(true);
    auto *toolbar = new RemoteToolbar(*c.fixture->window, peer, c.session.get(), c.toolbarState.get(), top);
    toolbar->show();
    emit c.session->sessionState()->changed();
    c.anchor = toolbar->findChild<QWidget *>(button);
}

Build toolbar(const char *button)
{
    return [button](MenuCase &c, QWidget *top) { toolbarMenu(c, top, QString::fromLatin1(button)); };
}

void dropDown(MenuCase &c, QWidget *top)
{
    c.fixture = std::make_unique<SessionFixture>();
    c.tabs = std::make_unique<DesktopTabController>(DesktopTabType::remoteScreen);
    for (int i = 0; i < 3; ++i) {
        TabInfo t;
        t.key = QStringLiteral("t%1").arg(i);
        t.label = t.key;
        t.page = new QLabel(t.key);
        c.tabs->add(t);
    }
    auto *panel = new WindowActionPanel(*c.fixture->window, c.tabs.get(), {}, top);
    panel->setInvisibleTabKeys({QStringLiteral("t2")});
    panel->adjustSize();
    panel->move(top->width() - panel->width() - 20, 20);
    c.anchor = panel->findChild<ActionIcon *>(QStringLiteral("tabDropDownButton"));
}

void sortChooser(MenuCase &c, QWidget *top)
{
    c.fixture = std::make_unique<SessionFixture>(DesktopType::main);
    auto *sort = new PeerSortDropdown(*c.fixture->window, top);
    sort->adjustSize();
    sort->move(300, 60);
    c.anchor = sort;
}

void bookSelector(MenuCase &c, QWidget *top)
{
    auto *books = new BookSelector(QStringLiteral("Search"), top);
    books->addItems({QStringLiteral("My address book"), QStringLiteral("Team"), QStringLiteral("Family")});
    books->setGeometry(500, 120, 220, 32);
    c.anchor = books;
}

// Where a window's top left stands on the screen, as the X server has it.
QPoint onScreen(Display *d, Window w)
{
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return QPoint(x, y);
}

bool viewable(Display *d, Window w)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// What a window manager tells a window it has placed: the window's place on the screen.
void tellPlace(Display *d, Window w, QPoint at, QSize size)
{
    XEvent e{};
    e.xconfigure.type = ConfigureNotify;
    e.xconfigure.event = w;
    e.xconfigure.window = w;
    e.xconfigure.x = at.x();
    e.xconfigure.y = at.y();
    e.xconfigure.width = size.width();
    e.xconfigure.height = size.height();
    XSendEvent(d, w, False, StructureNotifyMask, &e);
}

} // namespace

Q_DECLARE_METATYPE(Build)

class AnchoredMenuXTest : public QObject {
    Q_OBJECT

    // Clicks the anchor where the X server has it; the menu it opens, once it is on the screen,
    // and where it stands against the window's top left there.
    static std::optional<QPoint> openedAt(Display *d, Window window, QWidget *top, QWidget *anchor)
    {
        const QPoint origin = onScreen(d, window);
        theServer->click(origin + anchor->mapTo(top, anchor->rect().center()));
        QPointer<QWidget> menu;
        if (!QTest::qWaitFor(
                [&] {
                    menu = QApplication::activePopupWidget();
                    return menu && menu->isVisible() && viewable(d, Window(menu->winId()));
                },
                scaledTimeout(10000)))
            return std::nullopt;
        const QPoint at = onScreen(d, Window(menu->winId())) - origin;
        menu->close();
        if (!QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, scaledTimeout(10000)))
            return std::nullopt;
        return at;
    }

private slots:
    void aMenuOpensUnderItsWidgetWhereTheServerHasIt_data()
    {
        QTest::addColumn<Build>("build");
        QTest::newRow("toolbar: control menu") << toolbar("controlMenu");
        QTest::newRow("toolbar: display menu") << toolbar("displayMenu");
        QTest::newRow("toolbar: keyboard menu") << toolbar("keyboardMenu");
        QTest::newRow("toolbar: chat menu") << toolbar("chatMenu");
        // Opened at the press, whose place the X server tells with the press itself.
        QTest::newRow("window action panel: hidden tabs drop-down") << Build(dropDown);
        // A chooser, placed in the window from the press on the screen.
        QTest::newRow("peers: sort chooser") << Build(sortChooser);
        QTest::newRow("peers: address book selector") << Build(bookSelector);
    }
    void aMenuOpensUnderItsWidgetWhereTheServerHasIt()
    {
        QFETCH(Build, build);
        JOURNEY_SKIP_UNLESS(theServer && theServer->usable(), xServer);
        CoreTestApi::instance().reset();
        CoreTestApi::instance().override(QStringLiteral("peer_get_default_sessions_count"), QStringLiteral("[1, true]"), -1);
        const auto clear = qScopeGuard([] { CoreTestApi::instance().clearOverride(QStringLiteral("peer_get_default_sessions_count")); });
        MenuCase c;
        {
            auto top = std::make_unique<QWidget>();
            top->setGeometry(40, 40, 900, 500);
            build(c, top.get());
            QVERIFY(c.anchor);
            top->show();
            QTRY_VERIFY_WITH_TIMEOUT(top->windowHandle()->isExposed(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(c.anchor->isVisible(), 10000);

            Display *d = XOpenDisplay(theServer->display().toLatin1().constData());
            QVERIFY(d);
            const auto closeDisplay = qScopeGuard([d] { XCloseDisplay(d); });
            const Window window = Window(top->winId());
            // The frame a window manager puts the window in, at the window's place, and its
            // word on where the window stands; the window hears it.
            const QPoint first(40, 40);
            const Window frame = XCreateSimpleWindow(d, DefaultRootWindow(d), first.x(), first.y(), 900, 500, 0, 0, 0);
            XMapWindow(d, frame);
            XReparentWindow(d, window, frame, 0, 0);
            XSync(d, False);
            QTRY_VERIFY_WITH_TIMEOUT(top->windowHandle()->isExposed() && viewable(d, window), 10000);
            tellPlace(d, window, first, QSize(900, 500));
            XSync(d, False);
            QTRY_COMPARE_WITH_TIMEOUT(top->geometry().topLeft(), first, 10000);
            QCOMPARE(onScreen(d, window), first);

            const std::optional<QPoint> known = openedAt(d, window, top.get(), c.anchor);
            QVERIFY2(known, "no menu opened while the window knew its place");

            // The frame moved; the window has not been told yet. Nothing tells it in this test,
            // so the order stays the same however the events are handled.
            const QPoint second(240, 190);
            XMoveWindow(d, frame, second.x(), second.y());
            XSync(d, False);
            QCOMPARE(onScreen(d, window), second);
            QCOMPARE(top->geometry().topLeft(), first);

            const std::optional<QPoint> moved = openedAt(d, window, top.get(), c.anchor);
            QVERIFY2(moved, "no menu opened after the frame moved");
            QCOMPARE(*moved, *known);

            top.reset();
            XDestroyWindow(d, frame);
            XSync(d, False);
        }
    }
};

int main(int argc, char **argv)
{
    // The X server comes first (and ends last): the application connects to it. No window
    // manager: the test frames and moves the window as one would.
    journey::XServer server;
    theServer = &server;
    if (server.usable()) {
        qputenv("DISPLAY", server.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    prepareTestEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    AnchoredMenuXTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "anchored_menu_x_test.moc"
