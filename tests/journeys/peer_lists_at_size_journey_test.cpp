// A user's walk through the peer lists at real sizes, in the real windows against the stand-in
// core and our own account server: 10,000 remembered peers (all of them favourites) with the
// ID field's suggestions, the peer tabs and their search, 60,000 devices of the group tab, and
// the second time (the page closed and reopened, the group list shown again from its cache).
// Only what the user sees is checked, never how fast: the waits merely tell a hang from a slow
// run on a loaded machine.
#include "support/test_support.h"
#include "home_journey_support.h"
#include "support/account_server_fixture.h"

#include "foundation/id_text_editing_controller.h"
#include "foundation/root_overlay.h"
#include "foundation/http_service.h"
#include "foundation/my_theme.h"
#include "widgets/peers/all_peers_loader.h"
#include "widgets/peers/autocomplete_peer_list.h"
#include "widgets/peers/autocomplete_peer_tile.h"
#include "widgets/peers/my_group.h"
#include "widgets/peers/peer_card_list_view.h"
#include "widgets/peers/peer_search_bar.h"
#include "widgets/peers/peer_tab_page.h"
#include "widgets/peers/peer_tab_strip.h"
#include "widgets/peers/peers_view.h"
#include "pages/connection_page.h"
#include "pages/home_page.h"
#include "models/account/account_models.h"
#include "models/account/account_startup.h"
#include "models/account/group_model.h"
#include "models/peers/peer_lists.h"
#include "models/peers/peer_tab_model.h"
#include "models/account/user_model.h"
#include "models/account/web_api_decode.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <map>

namespace {

constexpr int kSizePeers = 10000;
constexpr int kSizeDevices = 60000;
constexpr int kSizeUsers = 60;
constexpr int kSizeGroups = 40;
constexpr int kShownCards = 1000;
// The limit of a wait that goes over a whole list (scaled like every other).
constexpr int kLongWait = 30000;

// What the user knows of a peer: the fields the suggestions and the card search look at.
struct KnownPeer {
    QString id, username, hostname, alias;
    bool matches(const QString &text) const
    {
        return id.contains(text, Qt::CaseInsensitive) || username.contains(text, Qt::CaseInsensitive) ||
               hostname.contains(text, Qt::CaseInsensitive) || (!alias.isEmpty() && alias.contains(text, Qt::CaseInsensitive));
    }
    // The card order of the favourites and discovered tabs sorted by "Remote ID": the name shown.
    QString sortName() const { return alias.isEmpty() ? id : alias; }
};

QList<KnownPeer> &recentPeers()
{
    static QList<KnownPeer> peers;
    return peers;
}

QList<KnownPeer> &discoveredPeers()
{
    static QList<KnownPeer> peers;
    return peers;
}

// 10,000 recent peers, all also favourites, and a few discovered ones.
QString writeSizeScenario(const QString &dir)
{
    static const char *platforms[] = {"Windows", "Linux", "Mac OS", "Android"};
    static const char *words[] = {"office", "lab", "build", "studio", "home", "nas", "kiosk", "desk", "laptop", "server"};
    QJsonArray recent, favorites, lan;
    for (int i = 0; i < kSizePeers; ++i) {
        KnownPeer k{QString::number(100000000 + i * 7919),
                    QStringLiteral("user%1").arg(i % 997),
                    QStringLiteral("%1-%2").arg(QLatin1String(words[i % 10])).arg(i),
                    {}};
        if (i % 5 == 0)
            k.alias = QStringLiteral("Peer %1 %2").arg(QLatin1String(words[(i / 5) % 10])).arg(i);
        QJsonObject p{
            {"id", k.id}, {"username", k.username}, {"hostname", k.hostname}, {"platform", QLatin1String(platforms[i % 4])}, {"online", i % 3 == 0}};
        if (!k.alias.isEmpty())
            p.insert("alias", k.alias);
        recent.append(p);
        favorites.append(k.id);
        recentPeers().append(k);
    }
    for (int i = 0; i < 3; ++i) {
        KnownPeer k{QString::number(950000001 + i), QStringLiteral("lan%1").arg(i), QStringLiteral("lan-host-%1").arg(i), {}};
        lan.append(QJsonObject{{"id", k.id}, {"username", k.username}, {"hostname", k.hostname}, {"platform", "Linux"}});
        discoveredPeers().append(k);
    }
    const QJsonObject scenario{{"description", "10,000 recent peers, all favourites, and three discovered ones"},
                               {"app_name", "Tessavon"},
                               {"public_server", false},
                               {"peers", QJsonObject{{"recent", recent}, {"favorites", favorites}, {"lan", lan}, {"others", QJsonArray()}}}};
    const QString path = dir + QStringLiteral("/size-scenario.json");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write the scenario %s", qPrintable(path));
    f.write(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
    return path;
}

// The devices of the account: device d belongs to user d % 60 and group d % 40.
QString deviceId(int d)
{
    return QString::number(700000000 + d);
}
QString deviceName(int d)
{
    return QStringLiteral("workstation-%1-%2").arg(d % kSizeGroups).arg(d);
}
QString deviceUsername(int d)
{
    return QStringLiteral("operator%1").arg(d % 300);
}

QJsonObject accountData()
{
    QJsonObject users{{"demo", QJsonObject{{"password", "secret-1"}, {"status", 1}, {"email", "demo@example.org"}}}};
    for (int u = 0; u < kSizeUsers; ++u)
        users.insert(QStringLiteral("user%1").arg(u), QJsonObject{{"password", "x-secret-1"}, {"status", 1}, {"email", "u@example.org"}});
    QJsonArray groups, devices;
    for (int g = 0; g < kSizeGroups; ++g)
        groups.append(QJsonObject{{"name", QStringLiteral("Group %1").arg(g)}});
    static const char *oses[] = {"windows / 11", "linux / Debian 12", "macos / 14", "android / 14"};
    for (int d = 0; d < kSizeDevices; ++d)
        devices.append(
            QJsonObject{{"id", deviceId(d)},
                        {"user_name", QStringLiteral("user%1").arg(d % kSizeUsers)},
                        {"device_group_name", QStringLiteral("Group %1").arg(d % kSizeGroups)},
                        {"note", QStringLiteral("rack %1 shelf %2").arg(d / 100).arg(d % 100)},
                        {"info", QJsonObject{{"os", QLatin1String(oses[d % 4])}, {"username", deviceUsername(d)}, {"device_name", deviceName(d)}}}});
    return {{"users", users}, {"device_groups", groups}, {"devices", devices}};
}

// The first cards of a list of ids in their order: what a tab shows of it.
QStringList firstCards(const QStringList &ids)
{
    return ids.mid(0, kShownCards);
}

QStringList idsOf(const QList<KnownPeer> &peers)
{
    QStringList ids;
    for (const KnownPeer &p : peers)
        ids << p.id;
    return ids;
}

// Peers in the order of the "Remote ID" sort.
QList<KnownPeer> sortedByName(QList<KnownPeer> peers)
{
    std::stable_sort(peers.begin(), peers.end(), [](const KnownPeer &a, const KnownPeer &b) { return a.sortName() < b.sortName(); });
    return peers;
}

QStringList sortedIds(QStringList ids)
{
    ids.sort();
    return ids;
}

// The ids of the devices that pass, in id order (devices have no alias: the id is the name).
template <class Pass>
QStringList deviceIdsWhere(Pass pass)
{
    QStringList ids;
    for (int d = 0; d < kSizeDevices; ++d)
        if (pass(d))
            ids << deviceId(d);
    return ids;
}

QStringList shownCardIds(PeerTabPage *page)
{
    PeersView *view = page->currentPeersView();
    return view && view->isVisible() ? peerIds(view->shownPeers()) : QStringList{};
}

// The cards shown by the visible group view (it is not the page's current peer view).
QStringList shownGroupIds(PeerTabPage *page)
{
    for (PeersView *v : page->findChildren<PeersView *>())
        if (v->tab() == 4 && v->isVisible())
            return peerIds(v->shownPeers());
    return {};
}

} // namespace

class PeerListsAtSizeJourneyTest : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountServer> server;
    std::unique_ptr<WindowsFixture> fx;
    QPointer<DesktopHomePage> home;
    const HttpLimits normalLimits = HttpLimits::defaults();
    const PagedListBounds normalBounds = PagedListBounds::defaults();

    PeerTabPage *page() const { return home->connectionPage()->peerTabPage(); }
    ConnectionPage *connection() const { return home->connectionPage(); }
    PeerLists &lists() const { return PeerLists::of(*fx->main); }
    AccountModels &models() const { return AccountModels::of(*fx->main); }
    void openHome() { home = openHomePage(*fx); }
    void closeHome()
    {
        delete home.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Taps a tab in the strip and waits until its view is the one shown.
    void tapTab(int tabIndex)
    {
        const QList<int> indexes = lists().tabModel().visibleEnabledOrderedIndexs();
        QVERIFY2(indexes.contains(tabIndex), qPrintable(QString::number(tabIndex)));
        QTest::mouseClick(page()->strip(), Qt::LeftButton, Qt::NoModifier, page()->strip()->itemRect(int(indexes.indexOf(tabIndex))).center());
        QTRY_COMPARE(lists().tabModel().currentTab, tabIndex);
    }
    // The tab whose underline the strip draws, from what it paints.
    int underlinedTab() const
    {
        PeerTabStrip *strip = page()->strip();
        const QImage image = strip->grab().toImage();
        const QColor selected = MyTheme::current().tabbar.tabIconSelectedColor;
        const QList<int> indexes = lists().tabModel().visibleEnabledOrderedIndexs();
        int found = -1;
        for (int pos = 0; pos < indexes.size(); ++pos) {
            const QRect r = strip->itemRect(pos);
            const QPoint at(r.center().x(), r.bottom() - 1);
            if (image.rect().contains(at * image.devicePixelRatio()) && image.pixelColor(at * image.devicePixelRatio()).rgb() == selected.rgb())
                found = found < 0 ? indexes.at(pos) : -2; // two underlines: none is the answer
        }
        return found;
    }
    // The ID field of a page (this window's unless another is given), focused as a click does.
    QLineEdit *focusedIdField(ConnectionPage *page = nullptr)
    {
        page = page ? page : connection();
        QLineEdit *field = page->idField();
        QWidget *top = field->window();
        top->activateWindow();
        QApplication::setActiveWindow(top);
        field->setFocus();
        [&] { QTRY_VERIFY(field->hasFocus()); }();
        return field;
    }
    // Clears the ID field and types into it as the user does; waits until the suggestions for
    // the whole text are gathered.
    void typeIntoIdField(const QString &text, ConnectionPage *page = nullptr)
    {
        page = page ? page : connection();
        QLineEdit *field = focusedIdField(page);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTRY_VERIFY(field->text().isEmpty());
        QTest::keyClicks(field, text);
        QTRY_VERIFY(!page->isSearchingSuggestions());
    }
    QStringList suggestedIds() const { return peerIds(connection()->suggestions()); }
    // Every peer the ID field knows of: the remembered and discovered ones, and once signed in
    // the account's devices.
    QStringList expectedSuggestions(const QString &text, bool withDevices) const
    {
        QStringList ids;
        for (const KnownPeer &p : recentPeers())
            if (p.matches(text))
                ids << p.id;
        for (const KnownPeer &p : discoveredPeers())
            if (p.matches(text))
                ids << p.id;
        if (withDevices)
            for (int d = 0; d < kSizeDevices; ++d)
                if (KnownPeer{deviceId(d), deviceUsername(d), deviceName(d), {}}.matches(text))
                    ids << deviceId(d);
        ids.removeDuplicates();
        return sortedIds(ids);
    }
    PeerSearchBar *openCardSearch()
    {
        auto *search = page()->findChild<PeerSearchBar *>("peerSearchBar");
        if (!search->isOpen())
            QTest::mouseClick(search->findChild<QWidget *>("peerSearchButton"), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        [&] { QTRY_VERIFY(search->isOpen()); }();
        return search;
    }
    // The steps after the sign-in need it: when it failed they say so at once, rather than each
    // waiting out its limits for devices that cannot come.
    bool signedIn() const { return models().user().userName.value() == QLatin1String("demo"); }
    MyGroup *groupView() const { return page()->findChild<MyGroup *>(); }
    void clickGroupItem(const QString &name)
    {
        QListView *items = groupView()->itemList();
        const int row = int(groupView()->itemNames().indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        const QModelIndex index = items->model()->index(row, 0);
        items->scrollTo(index);
        QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::NoModifier, items->visualRect(index).center());
    }
    void typeIntoGroupSearch(const QString &text)
    {
        QLineEdit *search = groupView()->searchField();
        search->setFocus();
        search->selectAll();
        QTest::keyClick(search, Qt::Key_Backspace);
        QTest::keyClicks(search, text);
        QTRY_COMPARE(models().group().searchAccessibleItemNameText.value(), text);
    }

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        // The test's account server writes its whole data file (the 60,000 devices) anew for a
        // login, under the lock every request takes: under the sanitizers on a loaded machine a
        // login took 19 s and more, past the 30 s a request waits for the answer's first byte.
        // The program's time limits grow with the time-out factor here, as the test's own
        // waits do (unchanged in a normal run).
        HttpLimits limits = normalLimits;
        for (std::chrono::milliseconds *limit : {&limits.connect, &limits.stall, &limits.total})
            *limit *= testTimeoutFactor();
        HttpLimits::setDefaults(limits);
        PagedListBounds bounds = normalBounds;
        bounds.maxTime *= testTimeoutFactor();
        PagedListBounds::setDefaults(bounds);
        server = std::make_unique<AccountServer>();
        // 60,000 devices make an answer of some megabytes: the fixture's client would give up
        // on a loaded machine before the server has stored it.
        httplib::Client control("127.0.0.1", server->port());
        control.set_read_timeout(std::chrono::seconds(scaledTimeout(120000) / 1000));
        control.set_write_timeout(std::chrono::seconds(scaledTimeout(120000) / 1000));
        auto put = control.Put("/_control/data", QJsonDocument(accountData()).toJson(QJsonDocument::Compact).toStdString(), "application/json");
        QVERIFY(put);
        QCOMPARE(put->status, 200);
        fx = std::make_unique<WindowsFixture>();
        awaitTask(fx->main->coreBridge().binding().mainSetOption("api-server", server->url()));
        startAccount(*fx->main);
        openHome();
    }
    void cleanupTestCase()
    {
        closeHome();
        fx.reset();
        server.reset();
        HttpLimits::setDefaults(normalLimits);
        PagedListBounds::setDefaults(normalBounds);
    }

    void theRecentTabShowsItsCards()
    {
        tapTab(0);
        QTRY_COMPARE_WITH_TIMEOUT(shownCardIds(page()), firstCards(idsOf(recentPeers())), kLongWait);
        QCOMPARE(underlinedTab(), 0);
    }

    // One digit matches thousands of peers: the box shows full rows and scrolls to the last.
    void oneDigitSuggestsEveryMatchInAScrollingBox()
    {
        // Focusing the field gathers every list, the discovered peers included.
        focusedIdField();
        QTRY_VERIFY(connection()->peerLoader().isPeersLoaded);
        QTRY_COMPARE_WITH_TIMEOUT(connection()->peerLoader().peers.size(), qsizetype(kSizePeers + discoveredPeers().size()), kLongWait);
        typeIntoIdField("7");
        const QStringList expected = expectedSuggestions("7", false);
        QCOMPARE_GT(expected.size(), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(sortedIds(suggestedIds()), expected, kLongWait);
        QFrame *box = connection()->suggestionBox();
        AutocompletePeerList *list = connection()->suggestionList();
        QTRY_VERIFY(box && box->isVisible() && list && list->isVisible());
        QCOMPARE(list->peers().size(), expected.size());
        // Rows at their full height, each with its user@host line; not all of them at once.
        QTRY_VERIFY(!list->tiles().isEmpty());
        QCOMPARE_LE(list->tiles().size(), box->height() / AutocompletePeerTile::kRowHeight + 2);
        for (AutocompletePeerTile *tile : list->tiles()) {
            QCOMPARE(tile->height(), AutocompletePeerTile::kRowHeight);
            QVERIFY(!tile->subtitleText().isEmpty());
        }
        saveShot(box, "size-suggestions-top");
        // The box scrolls, and its last row can be reached and is shown whole.
        QScrollBar *bar = list->verticalScrollBar();
        QCOMPARE_GT(bar->maximum(), 0);
        bar->setValue(bar->maximum());
        QTRY_VERIFY(!list->tiles().isEmpty() && list->tiles().last()->peer() == connection()->suggestions().last());
        const QRect last = list->tiles().last()->geometry();
        QCOMPARE(last.height(), AutocompletePeerTile::kRowHeight);
        QVERIFY2(last.bottom() <= list->viewport()->height(), qPrintable(QString("%1 > %2").arg(last.bottom()).arg(list->viewport()->height())));
        saveShot(box, "size-suggestions-end");
        // The arrow keys move the highlight from the top; Enter takes it.
        QLineEdit *field = connection()->idField();
        QTest::keyClick(field, Qt::Key_Down);
        QTRY_COMPARE(list->currentRow(), 0);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Up);
        QTRY_COMPARE(list->currentRow(), 1);
        // (The tiles are taken once: two calls give two lists, and a walk from the start of
        // one to the end of the other found nothing whenever the second lay lower in memory.)
        const auto highlightedPeer = [list] {
            const QList<AutocompletePeerTile *> shown = list->tiles();
            const auto it = std::find_if(shown.cbegin(), shown.cend(), [](AutocompletePeerTile *t) { return t->isHighlighted(); });
            return it == shown.cend() ? PeerPtr() : (*it)->peer();
        };
        QTRY_COMPARE(highlightedPeer(), connection()->suggestions().at(1));
        const QString taken = connection()->suggestions().at(1)->id;
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(trimID(field->text()), taken);
        QTRY_VERIFY(!box->isVisible());
    }

    void moreDigitsNarrowToExactlyTheMatchingPeers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("four digits") << QStringLiteral("1234");
        QTest::newRow("four other digits") << QStringLiteral("2718");
    }
    void moreDigitsNarrowToExactlyTheMatchingPeers()
    {
        QFETCH(QString, typed);
        const QStringList expected = expectedSuggestions(typed, false);
        QCOMPARE_GT(expected.size(), 1);
        // Typed digit by digit: each one narrows the last result.
        typeIntoIdField(typed);
        QTRY_COMPARE_WITH_TIMEOUT(sortedIds(suggestedIds()), expected, kLongWait);
        QTRY_VERIFY(connection()->suggestionBox() && connection()->suggestionBox()->isVisible());
        QCOMPARE(connection()->suggestionList()->peers().size(), expected.size());
    }

    // recent, favourites, discovered and back: each tab its own cards, the underline follows.
    void switchingTabsShowsEachTabsCards()
    {
        connection()->idField()->clearFocus();
        const QStringList recent = firstCards(idsOf(recentPeers()));
        const QStringList favourites = firstCards(idsOf(sortedByName(recentPeers())));
        const QStringList discovered = idsOf(sortedByName(discoveredPeers()));
        const std::map<int, QStringList> expected{{0, recent}, {1, favourites}, {2, discovered}};
        for (int tab : {1, 2, 0, 2, 1, 0, 1}) {
            tapTab(tab);
            QTRY_COMPARE_WITH_TIMEOUT(shownCardIds(page()), expected.at(tab), kLongWait);
            QTRY_COMPARE(underlinedTab(), tab);
        }
    }

    void aSearchAmongTenThousandCardsNarrowsToTheMatches_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("text");
        QTest::newRow("favourites, host names") << 1 << QStringLiteral("KIOSK-12");
        QTest::newRow("recent, aliases") << 0 << QStringLiteral(" Lab 99");
    }
    void aSearchAmongTenThousandCardsNarrowsToTheMatches()
    {
        QFETCH(int, tab);
        QFETCH(QString, text);
        tapTab(tab);
        QTRY_COMPARE_WITH_TIMEOUT(shownCardIds(page()).size(), kShownCards, kLongWait);
        const QString needle = text.trimmed().toLower();
        QList<KnownPeer> matching;
        for (const KnownPeer &p : tab == 1 ? sortedByName(recentPeers()) : recentPeers())
            if (p.matches(needle))
                matching << p;
        QVERIFY(!matching.isEmpty() && matching.size() < kShownCards);
        PeerSearchBar *search = openCardSearch();
        QTest::keyClicks(search->field(), text);
        QTRY_COMPARE_WITH_TIMEOUT(shownCardIds(page()), idsOf(matching), kLongWait);
        search->closeField();
        QTRY_COMPARE_WITH_TIMEOUT(shownCardIds(page()).size(), kShownCards, kLongWait);
    }

    void signInAndTheGroupTabShowsTheDevices()
    {
        tapTab(3);
        QPushButton *login = nullptr;
        QTRY_VERIFY((login = page()->findChild<QPushButton *>("abLoginButton")) && login->isVisible());
        QTest::mouseClick(login, Qt::LeftButton);
        QWidget *d = nullptr;
        QTRY_VERIFY((d = home->findChild<QWidget *>("loginDialog")));
        auto *name = d->findChild<QWidget *>("loginUsername")->findChild<QLineEdit *>();
        auto *pass = d->findChild<QWidget *>("loginPassword")->findChild<QLineEdit *>();
        name->setFocus();
        QTest::keyClicks(name, "demo");
        QTest::keyClicks(pass, "secret-1");
        QTest::mouseClick(d->findChild<QPushButton *>("loginButton"), Qt::LeftButton);
        // The login and the pulls it starts share the machine with the 60,000 devices' pages.
        // A dialog that stays says why (a refused or timed-out login shows its reason).
        const auto dialogTexts = [this] {
            QStringList texts;
            if (QWidget *dialog = home->findChild<QWidget *>("loginDialog"))
                for (QLabel *label : dialog->findChildren<QLabel *>())
                    if (label->isVisible() && !label->text().isEmpty())
                        texts << label->text();
            return texts.join(QStringLiteral(" | "));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!home->findChild<QWidget *>("loginDialog"), qPrintable(dialogTexts()), kLongWait);
        QTRY_COMPARE_WITH_TIMEOUT(models().user().userName.value(), QStringLiteral("demo"), kLongWait);

        tapTab(4);
        QTRY_VERIFY(groupView() && groupView()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!models().group().groupLoading.value() && models().group().peers.size() == kSizeDevices, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(shownGroupIds(page()), firstCards(deviceIdsWhere([](int) { return true; })), kLongWait);
        QCOMPARE(underlinedTab(), 4);
        QStringList names;
        for (int g = 0; g < kSizeGroups; ++g)
            names << QStringLiteral("Group %1").arg(g);
        QStringList users{"demo"};
        for (int u = 0; u < kSizeUsers; ++u)
            users << QStringLiteral("user%1").arg(u);
        QTRY_COMPARE(sortedIds(groupView()->itemNames()), sortedIds(names + users));
        saveShot(groupView(), "size-group-tab");
    }

    void aGroupSearchAndASelectionNarrowTheDevices()
    {
        QVERIFY2(signedIn(), "not signed in: the sign-in above failed");
        QVERIFY(groupView());
        // "Group 3" is in the names of Group 3 and Group 30..39.
        typeIntoGroupSearch("Group 3");
        const QSet<int> three{3, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
        QStringList names;
        for (int g : {3, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39})
            names << QStringLiteral("Group %1").arg(g);
        QTRY_COMPARE(groupView()->itemNames(), names);
        QTRY_COMPARE_WITH_TIMEOUT(shownGroupIds(page()), firstCards(deviceIdsWhere([&](int d) { return three.contains(d % kSizeGroups); })), kLongWait);
        // Narrowed further by a card search: every match, not only the first thousand.
        PeerSearchBar *search = openCardSearch();
        QTest::keyClicks(search->field(), "-39-");
        const QStringList inGroup39 = deviceIdsWhere([](int d) { return d % kSizeGroups == 39; });
        QCOMPARE_GT(inGroup39.size(), kShownCards);
        QTRY_COMPARE_WITH_TIMEOUT(shownGroupIds(page()), firstCards(inGroup39), kLongWait);
        search->field()->selectAll();
        QTest::keyClicks(search->field(), "-39-1");
        QTRY_COMPARE_WITH_TIMEOUT(shownGroupIds(page()),
                                  deviceIdsWhere([](int d) { return d % kSizeGroups == 39 && deviceName(d).contains("-39-1"); }), kLongWait);
        search->closeField();

        // Selecting a group shows only its devices; a user only theirs; selecting again all.
        typeIntoGroupSearch(QString());
        QTRY_COMPARE(groupView()->itemNames().size(), kSizeGroups + kSizeUsers + 1);
        clickGroupItem("Group 7");
        QTRY_COMPARE(models().group().selectedAccessibleItemName.value(), QStringLiteral("Group 7"));
        QTRY_COMPARE_WITH_TIMEOUT(shownGroupIds(page()), firstCards(deviceIdsWhere([](int d) { return d % kSizeGroups == 7; })), kLongWait);
        clickGroupItem("user59");
        QTRY_COMPARE_WITH_TIMEOUT(shownGroupIds(page()), firstCards(deviceIdsWhere([](int d) { return d % kSizeUsers == 59; })), kLongWait);
        clickGroupItem("user59");
        QTRY_COMPARE(models().group().selectedAccessibleItemName.value(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(shownGroupIds(page()), firstCards(deviceIdsWhere([](int) { return true; })), kLongWait);
    }

    void aRefreshKeepsTheSameDevices()
    {
        QVERIFY2(signedIn(), "not signed in: the sign-in above failed");
        const QStringList before = shownGroupIds(page());
        QCOMPARE(before.size(), kShownCards);
        const PeerList devices = models().group().peers;
        server->clearRequests();
        auto *refresh = page()->findChild<QWidget *>("refreshGroup");
        QTRY_VERIFY(refresh && refresh->isVisible());
        QSignalSpy loading(&models().group().groupLoading, &ObservableBool::changed);
        QTest::mouseClick(refresh, Qt::LeftButton, Qt::NoModifier, refresh->rect().center());
        QTRY_VERIFY(!server->requestsTo("/api/peers").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(loading.size() >= 2 && !models().group().groupLoading.value(), 60000);
        QCOMPARE(models().group().peers.size(), qsizetype(kSizeDevices));
        for (int d : {0, 1, 12345, 39999, kSizeDevices - 1})
            QCOMPARE(models().group().peers.at(d)->id, devices.at(d)->id);
        QCOMPARE(models().group().peers.at(12345)->deviceGroupName, QStringLiteral("Group %1").arg(12345 % kSizeGroups));
        QCOMPARE(models().group().peers.at(12345)->hostname, deviceName(12345));
        QTRY_COMPARE_WITH_TIMEOUT(shownGroupIds(page()), before, kLongWait);
    }

    void theIdFieldSuggestsTheAccountsDevices()
    {
        QVERIFY2(signedIn(), "not signed in: the sign-in above failed");
        QTRY_COMPARE_WITH_TIMEOUT(connection()->peerLoader().peers.size(), qsizetype(kSizePeers + discoveredPeers().size() + kSizeDevices), kLongWait);
        typeIntoIdField("70001234");
        const QStringList expected = expectedSuggestions("70001234", true);
        QVERIFY(expected.contains(deviceId(12345)));
        QTRY_COMPARE_WITH_TIMEOUT(sortedIds(suggestedIds()), expected, kLongWait);
        QTRY_VERIFY(connection()->suggestionBox() && connection()->suggestionBox()->isVisible());
        connection()->idField()->clearFocus();
    }

    // The second time: the page closed and opened again shows the same lists.
    void theListsComeBackWhenThePageIsReopened()
    {
        QVERIFY2(signedIn(), "not signed in: the sign-in above failed");
        tapTab(1);
        QTRY_COMPARE_WITH_TIMEOUT(shownCardIds(page()).size(), kShownCards, kLongWait);
        closeHome();
        server->clearRequests();
        openHome();
        QTRY_COMPARE(lists().tabModel().currentTab, 1);
        QTRY_COMPARE_WITH_TIMEOUT(shownCardIds(page()), firstCards(idsOf(sortedByName(recentPeers()))), kLongWait);
        QTRY_COMPARE(underlinedTab(), 1);
        tapTab(0);
        QTRY_COMPARE_WITH_TIMEOUT(shownCardIds(page()), firstCards(idsOf(recentPeers())), kLongWait);
        tapTab(4);
        QTRY_COMPARE_WITH_TIMEOUT(shownGroupIds(page()), firstCards(deviceIdsWhere([](int) { return true; })), kLongWait);
        QTRY_COMPARE(groupView()->itemNames().size(), kSizeGroups + kSizeUsers + 1);
        // Shown from what the window holds: opening the tab again pulls nothing.
        QVERIFY(server->requestsTo("/api/peers").isEmpty());
    }

    // A window opened later (the program started again) shows the groups, the users and the
    // device suggestions from the cache while its first pull is still on its way. (The cards
    // of the group tab are made from the pull's answer: the cache load does not reload them.)
    void aNewWindowShowsTheGroupListFromItsCacheBeforeAPull()
    {
        QVERIFY2(signedIn(), "not signed in: the sign-in above failed");
        // The cache was written after the last pull.
        QTRY_VERIFY_WITH_TIMEOUT(!awaitTask(fx->main->coreBridge().binding().mainLoadGroup()).isEmpty(), 30000);
        // The server holds the device list back until the end of the test. The pull waits for it
        // as long: on a loaded machine the steps below take longer than a request waits for an
        // answer, and a pull that gave up meanwhile is no pull on its way.
        const std::chrono::milliseconds hold(scaledTimeout(600000));
        const HttpLimits limitsBefore = HttpLimits::defaults();
        const PagedListBounds boundsBefore = PagedListBounds::defaults();
        const auto restoreLimits = qScopeGuard([&] {
            HttpLimits::setDefaults(limitsBefore);
            PagedListBounds::setDefaults(boundsBefore);
        });
        HttpLimits waiting = limitsBefore;
        waiting.stall = waiting.total = hold;
        HttpLimits::setDefaults(waiting);
        PagedListBounds bounds = boundsBefore;
        bounds.maxTime = hold;
        PagedListBounds::setDefaults(bounds);
        server->fault(QJsonObject{{"method", "GET"}, {"path", "/api/peers"}, {"delay_ms", int(hold.count())}});
        server->clearRequests();
        auto host = std::make_unique<HostWindow>();
        auto window = std::make_unique<WindowContext>(testServices(TestToolbar::installed), DesktopType::main, std::nullopt, host.get());
        window->setHostWindow(&host->shell());
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        startAccount(*window);
        auto *second = new DesktopHomePage(*window);
        host->setContent(second);
        // The page goes before the window context it reads, the host window last, and the server
        // answers again: also when a check below fails.
        const auto closeSecond = qScopeGuard([&] {
            delete second;
            window.reset();
            host.reset();
            server->clearFaults();
        });
        host->resize(1280, 760);
        host->show();
        GroupModel &group = AccountModels::of(*window).group();
        PeerTabPage *secondPage = second->connectionPage()->peerTabPage();
        QTRY_VERIFY(PeerLists::of(*window).tabModel().visibleEnabledOrderedIndexs().contains(4));
        awaitTask(secondPage->handleTabSelection(4));
        QTRY_VERIFY(!server->requestsTo("/api/peers").isEmpty());
        QVERIFY(group.groupLoading.value());
        // The cache is read beside the pull (the tab shows its spinner meanwhile), and comes
        // while the pull is still held back.
        QTRY_COMPARE_WITH_TIMEOUT(group.peers.size(), qsizetype(kSizeDevices), kLongWait);
        QVERIFY(group.groupLoading.value());
        QCOMPARE(group.peers.at(12345)->hostname, deviceName(12345));
        MyGroup *panel = nullptr;
        QTRY_VERIFY((panel = secondPage->findChild<MyGroup *>()) && panel->isVisible());
        QTRY_COMPARE(panel->itemNames().size(), kSizeGroups + kSizeUsers + 1);
        QVERIFY(panel->itemNames().contains("Group 39"));
        // The ID field of the new window suggests the cached devices.
        ConnectionPage *secondConnection = second->connectionPage();
        focusedIdField(secondConnection);
        QTRY_COMPARE_WITH_TIMEOUT(secondConnection->peerLoader().peers.size(), qsizetype(kSizePeers + discoveredPeers().size() + kSizeDevices),
                                  kLongWait);
        typeIntoIdField("70001234", secondConnection);
        QTRY_COMPARE_WITH_TIMEOUT(sortedIds(peerIds(secondConnection->suggestions())), expectedSuggestions("70001234", true), kLongWait);
        QVERIFY(group.groupLoading.value() && !group.initialized);
        secondConnection->idField()->clearFocus();
    }
};

TESSAVON_TEST_ENTRY(PeerListsAtSizeJourneyTest)
{
    // Lives until the process ends: the core reads the scenario at start-up.
    static QTemporaryDir *scenarioDir = new QTemporaryDir;
    prepareTestEnvironment(writeSizeScenario(scenarioDir->path()));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    PeerListsAtSizeJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "peer_lists_at_size_journey_test.moc"
