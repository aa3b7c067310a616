// The account side of the home page worked through a real X server with a window manager: the
// ID field's suggestions against a sign-in from the address-book tab, and a start over the
// cached address books. Clicks and keys go through the X server; the program's windows run in
// this process, so what they show is read from the widgets.
#include "support/journey_app.h"
#include "support/program_process.h"
#include "support/account_server_fixture.h"

#include "widgets/peers/address_book.h"
#include "widgets/peers/all_peers_loader.h"
#include "widgets/peers/peer_tab_page.h"
#include "widgets/peers/peer_tab_strip.h"
#include "widgets/peers/peers_view.h"
#include "pages/connection_page.h"
#include "models/account/ab_model.h"
#include "models/account/account_models.h"
#include "models/peers/peer_lists.h"
#include "models/account/user_model.h"

#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWindow>

using journey::XServer;

namespace {

// One recent session whose ID holds "1000", and the computer of the devices the account lists.
const char *const kScenario = "{\"app_name\": \"Tessavon\", \"uri_prefix\": \"tessavon://\", \"version\": \"1.3.0\", \"my_id\": \"987654321\","
                              " \"peers\": {\"recent\": [{\"id\": \"100012345\", \"username\": \"alice\", \"hostname\": \"alice-pc\","
                              " \"platform\": \"Windows\", \"alias\": \"Alice\", \"online\": true}]}}";

struct TestDisplay {
    XServer x;
    std::unique_ptr<journey::WindowManagerProcess> wm;
};

TestDisplay *theScreen = nullptr; // main's, for as long as the tests run

TestDisplay &screen()
{
    return *theScreen;
}

QJsonObject bookPeer(int i)
{
    return QJsonObject{{"id", QString::number(500000000 + i)}, {"alias", QStringLiteral("Peer %1").arg(i)}, {"tags", QJsonArray()}};
}

// The account: a user with devices whose IDs hold "1000" and a book of `peers` peers, on a
// server of today (personal and shared books) or a legacy one (one book per user).
QJsonObject accountData(bool legacy, int peers)
{
    QJsonArray list;
    for (int i = 0; i < peers; ++i)
        list.append(bookPeer(i));
    QJsonArray devices;
    for (int i = 0; i < 3; ++i)
        devices.append(QJsonObject{{"id", QString::number(700010000 + i)},
                                   {"user_name", "demo"},
                                   {"device_group_name", ""},
                                   {"info", QJsonObject{{"os", "linux"}, {"device_name", QStringLiteral("box-%1").arg(i)}}}});
    QJsonObject data{{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"status", 1}}}}}, {"devices", devices}};
    if (legacy) {
        data.insert("legacy_server", true);
        const QJsonObject book{{"tags", QJsonArray()}, {"peers", list}};
        data.insert("legacy_books", QJsonObject{{"demo", QString::fromUtf8(QJsonDocument(book).toJson(QJsonDocument::Compact))}});
    } else {
        data.insert("personal", QJsonObject{{"demo", "p-1"}});
        data.insert(
            "books",
            QJsonObject{
                {"p-1", QJsonObject{{"name", "My address book"}, {"owner", "demo"}, {"personal", true}, {"peers", list}, {"tags", QJsonArray()}}},
                {"t-1", QJsonObject{{"name", "Team"},
                                    {"owner", "alice"},
                                    {"rules", QJsonObject{{"demo", 2}}},
                                    {"peers", QJsonArray{bookPeer(peers)}},
                                    {"tags", QJsonArray()}}}});
        data.insert("users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"status", 1}}},
                                         {"alice", QJsonObject{{"password", "secret-3"}, {"status", 1}}}});
    }
    return data;
}

// Counts the times widgets of one name came on the screen (their Show events), while it lives.
class ShownCounter : public QObject {
public:
    ShownCounter(QString name, std::function<bool(QWidget *)> counts = {}) : _name(std::move(name)), _counts(std::move(counts))
    {
        qApp->installEventFilter(this);
    }
    int times = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && watched->objectName() == _name) {
            auto *w = static_cast<QWidget *>(watched);
            if (!_counts || _counts(w))
                ++times;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString _name;
    std::function<bool(QWidget *)> _counts;
};

// The shown widget of that name in any window.
QWidget *shownAnywhere(const QString &name)
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (QWidget *w = journey::visibleChild(top, name))
            return w;
    return nullptr;
}

bool insideAddressBook(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (qobject_cast<AddressBook *>(p))
            return true;
    return false;
}

PeersView *abView(QWidget *root)
{
    for (PeersView *v : root->findChildren<PeersView *>())
        if (v->isVisible() && v->tab() == 3)
            return v;
    return nullptr;
}

} // namespace

// Xlib's macros (None, Status, ...) come after every Qt header.
#include "support/x_walk.h"

class AccountTabsXJourneyTest : public QObject {
    Q_OBJECT

    void click(const QPoint &global) { screen().x.click(global); }
    // A click at the widget's centre once it stays in place: a page just shown is still being
    // laid out, and its buttons move.
    void clickOn(QWidget *w)
    {
        QPoint at(-1, -1);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QPoint now = w->mapToGlobal(w->rect().center());
                const bool settled = now == at && w->isVisible() && w->window()->windowHandle() && w->window()->windowHandle()->isExposed();
                at = now;
                return settled;
            }(),
            20000);
        click(at);
    }
    void key(const QString &name) { screen().x.xdotool({QStringLiteral("key"), name}); }
    void type(const QString &text) { screen().x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}); }

    // Signs in as the user does: the Login dialog opened by `login`, the name and password typed.
    void signIn(QWidget *login)
    {
        clickOn(login);
        QWidget *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shownAnywhere(QStringLiteral("loginDialog"))), 20000);
        auto *name = dialog->findChild<QWidget *>(QStringLiteral("loginUsername"))->findChild<QLineEdit *>();
        auto *password = dialog->findChild<QWidget *>(QStringLiteral("loginPassword"))->findChild<QLineEdit *>();
        QVERIFY(name && password);
        clickOn(name);
        QTRY_VERIFY_WITH_TIMEOUT(name->hasFocus(), 20000);
        key(QStringLiteral("ctrl+a"));
        type(QStringLiteral("demo"));
        clickOn(password);
        QTRY_VERIFY_WITH_TIMEOUT(password->hasFocus(), 20000);
        type(QStringLiteral("secret-1"));
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!shownAnywhere(QStringLiteral("loginDialog")), 30000);
    }

    static PeerTabPage *tabPage(HostWindow *main) { return main->findChild<PeerTabPage *>(); }
    static QPoint tabCentre(PeerTabPage *page, PeerLists &lists, int tab)
    {
        const QList<int> order = lists.tabModel().visibleEnabledOrderedIndexs();
        const QRect r = page->strip()->itemRect(int(order.indexOf(tab)));
        return page->strip()->mapToGlobal(r.center());
    }
    static void signOutStored(WindowContext &ctx)
    {
        TessavonImpl &core = ctx.coreBridge().binding();
        awaitTask(core.mainSetLocalOption("access_token", ""));
        awaitTask(core.mainSetLocalOption("user_info", ""));
        awaitTask(core.setLocalUiOption("peer-tab-index", "0"));
    }

private slots:
    void init()
    {
        JOURNEY_SKIP_UNLESS(screen().x.usable(), xServer);
        JOURNEY_SKIP_UNLESS(screen().wm && screen().wm->running(), windowManager);
    }

    // Closed with Escape, the suggestions opened again by themselves when the user signed in
    // through the address-book tab's Login dialog, and stayed open while the account's devices
    // came; lying over the tab row, they took the user's click on the group tab as a pick.
    // They open only on the user's typing; a click outside closes them and picks nothing.
    void theSuggestionsOpenOnlyOnTyping()
    {
        AccountServer server;
        server.putData(accountData(false, 3));
        journey::App app;
        QTRY_VERIFY_WITH_TIMEOUT(app.mainReady(), 30000);
        HostWindow *main = app.mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(main->windowHandle() && main->windowHandle()->isExposed(), 20000);
        WindowContext &ctx = *app.mainContext();
        signOutStored(ctx);
        awaitTask(ctx.coreBridge().binding().mainSetOption("api-server", server.url()));
        auto *connection = main->findChild<ConnectionPage *>();
        auto *field = journey::visibleChildOf<QLineEdit>(main, QStringLiteral("remoteIdField"));
        PeerTabPage *page = tabPage(main);
        PeerLists &lists = PeerLists::of(ctx);
        QVERIFY(connection && field && page);
        QVERIFY(!AccountModels::of(ctx).user().isLogin());

        clickOn(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(connection->peerLoader().isPeersLoaded, 20000);
        key(QStringLiteral("ctrl+a"));
        type(QStringLiteral("1000"));
        QTRY_VERIFY_WITH_TIMEOUT(connection->suggestionBox() && connection->suggestionBox()->isVisible(), 20000);
        key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!connection->suggestionBox()->isVisible(), 20000);

        // From here on the box must not come back until the user types again.
        ShownCounter box(QStringLiteral("suggestionBox"));
        click(tabCentre(page, lists, 3));
        QTRY_COMPARE_WITH_TIMEOUT(lists.tabModel().currentTab, 3, 20000);
        QPushButton *login = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((login = journey::visibleChildOf<QPushButton>(main, QStringLiteral("abLoginButton"))), 20000);
        signIn(login);
        QTRY_COMPARE_WITH_TIMEOUT(AccountModels::of(ctx).user().userName.value(), QStringLiteral("demo"), 30000);
        // The account's devices reach the suggestions' list.
        click(tabCentre(page, lists, 4));
        QTRY_COMPARE_WITH_TIMEOUT(lists.tabModel().currentTab, 4, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(peerIds(connection->peerLoader().peers).contains(QStringLiteral("700010000")), 30000);
        QCOMPARE(box.times, 0);
        QCOMPARE(field->text().remove(u' '), QStringLiteral("1000"));

        // Typed again, the box opens; a click on the tab row beside it closes it, picks
        // nothing, and reaches the tab.
        clickOn(field);
        QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 20000);
        key(QStringLiteral("End"));
        type(QStringLiteral("0"));
        QTRY_VERIFY_WITH_TIMEOUT(connection->suggestionBox()->isVisible(), 20000);
        const QRect boxArea(connection->suggestionBox()->mapToGlobal(QPoint(0, 0)), connection->suggestionBox()->size());
        int outside = -1;
        for (int tab : lists.tabModel().visibleEnabledOrderedIndexs())
            if (tab != lists.tabModel().currentTab && !boxArea.contains(tabCentre(page, lists, tab)))
                outside = tab;
        QCOMPARE_GE(outside, 0);
        click(tabCentre(page, lists, outside));
        QTRY_VERIFY_WITH_TIMEOUT(!connection->suggestionBox()->isVisible(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(lists.tabModel().currentTab, outside, 20000);
        QCOMPARE(field->text().remove(u' '), QStringLiteral("10000"));
        signOutStored(ctx);
    }

    // Started again over a cache of thousands of peers, the address-book tab showed the empty
    // book ("Untagged", "no peers listed") from the window's first picture until the cached
    // cards came. While the cache is read the tab shows that it loads, never an empty book.
    void aCachedStartNeverShowsAnEmptyBook_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("legacy book") << true;
        QTest::newRow("personal and shared books") << false;
    }
    void aCachedStartNeverShowsAnEmptyBook()
    {
        QFETCH(bool, legacy);
        constexpr int kPeers = 3000;
        AccountServer server;
        server.putData(accountData(legacy, kPeers));
        const QString lastId = QString::number(500000000 + kPeers - 1);
        {
            journey::App app;
            QTRY_VERIFY_WITH_TIMEOUT(app.mainReady(), 30000);
            HostWindow *main = app.mainWindow();
            QTRY_VERIFY_WITH_TIMEOUT(main->windowHandle() && main->windowHandle()->isExposed(), 20000);
            WindowContext &ctx = *app.mainContext();
            TessavonImpl &core = ctx.coreBridge().binding();
            awaitTask(core.mainSetOption("api-server", server.url()));
            PeerTabPage *page = tabPage(main);
            PeerLists &lists = PeerLists::of(ctx);
            click(tabCentre(page, lists, 3));
            QTRY_COMPARE_WITH_TIMEOUT(lists.tabModel().currentTab, 3, 20000);
            QPushButton *login = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((login = journey::visibleChildOf<QPushButton>(main, QStringLiteral("abLoginButton"))), 20000);
            signIn(login);
            QTRY_COMPARE_WITH_TIMEOUT(AccountModels::of(ctx).user().userName.value(), QStringLiteral("demo"), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(
                AccountModels::of(ctx).ab().current().peers.size() == kPeers && abView(main) && !abView(main)->shownPeers().isEmpty(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(awaitTask(core.mainLoadAb()).contains(lastId), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(core.getLocalUiOption(QStringLiteral("peer-tab-index")), QStringLiteral("3"), 20000);
        }
        // The server answers late: the first cards are the cached ones.
        server.fault({{"path", legacy ? "/api/ab" : "/api/ab/peers"}, {"delay_ms", int(scaledTimeout(3000))}, {"times", 10}});
        ShownCounter empty(QStringLiteral("peersEmpty"), insideAddressBook);
        journey::App app;
        QTRY_VERIFY_WITH_TIMEOUT(app.mainReady(), 30000);
        HostWindow *main = app.mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(AccountModels::of(*app.mainContext()).ab().current().peers.size() == kPeers && abView(main) &&
                                     !abView(main)->shownPeers().isEmpty(),
                                 30000);
        QCOMPARE(PeerLists::of(*app.mainContext()).tabModel().currentTab, 3);
        QCOMPARE(empty.times, 0);
        QVERIFY(!journey::visibleChild(main, QStringLiteral("abCacheLoading")));
        server.clearFaults();
        signOutStored(*app.mainContext());
    }
};

int main(int argc, char **argv)
{
    // The display and window manager come first (and end last): the application connects to
    // that display.
    TestDisplay s;
    theScreen = &s;
    if (s.x.usable()) {
        s.wm = std::make_unique<journey::WindowManagerProcess>(s.x.display());
        journey::waitForWindowManager(s.x.display(), [&s] { return s.wm->running(); });
        qputenv("DISPLAY", s.x.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    journey::prepareJourneyEnvironment(kScenario);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    AccountTabsXJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "account_tabs_x_journey_test.moc"
