// The address-book tab for each kind of book: its menu, selector, chips and rights; the
// tag chip's rename rule and the "Add Tag" splitting; the group tab's search icon.
#include "support/test_support.h"
#include "support/account_server_fixture.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/peers/address_book.h"
#include "widgets/peers/address_book_dialogs.h"
#include "widgets/peers/address_book_tag.h"
#include "widgets/peers/my_group.h"
#include "widgets/peers/peer_tab_page.h"
#include "foundation/window_context.h"
#include "models/account/ab_model.h"
#include "models/account/group_model.h"
#include "models/account/account_models.h"
#include "foundation/core_bridge.h"
#include "models/account/user_model.h"
#include "models/peers/peers.h"
#include "tessavon_impl.h"

#include <QAction>
#include <QApplication>
#include <QAbstractItemView>
#include <QListView>
#include <QComboBox>
#include <QHelpEvent>
#include <QScopeGuard>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <QLabel>

namespace {
QJsonObject data(bool legacy)
{
    auto book = [](const char *name, const char *owner, int rule, QJsonArray tags) {
        return QJsonObject{{"name", name}, {"owner", owner}, {"rules", QJsonObject{{"demo", rule}}}, {"peers", QJsonArray()}, {"tags", tags}};
    };
    QJsonObject personal{{"name", "My address book"},
                         {"owner", "demo"},
                         {"personal", true},
                         {"peers", QJsonArray()},
                         {"tags", QJsonArray{QJsonObject{{"name", "t"}, {"color", 4278190335.0}}}}};
    return {{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}}}}},
            {"legacy_server", legacy},
            {"personal", QJsonObject{{"demo", "p"}}},
            {"books", QJsonObject{{"p", personal}, {"g-b", book("b", "alice", 1, {})}, {"g-a", book("A", "alice", 3, {})}}}};
}
} // namespace

class AddressBookTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _window;
    QString translateKey(const QString &key) { return _window->coreBridge().translate(key, CoreBridge::localeName()); }
    std::unique_ptr<AccountServer> _server;
    std::unique_ptr<QWidget> _root;

    AbModel &ab() { return AccountModels::of(*_window).ab(); }

private slots:
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        _window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(_window->coreBridge().init(QStringLiteral("main")));
        _server = std::make_unique<AccountServer>();
        awaitTask(_window->coreBridge().binding().mainSetOption("api-server", _server->url()));
        _root = std::make_unique<QWidget>();
        _root->resize(900, 600);
        _root->show();
        _window->rootOverlay().setOverlay(_root.get());
    }
    void cleanupTestCase()
    {
        _root.reset();
        _server.reset();
        _window.reset();
    }

    void eachKindOfBook_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QString>("book"); // "": the placeholder
        QTest::addColumn<QStringList>("menu");
        QTest::addColumn<QStringList>("tips");
        QTest::addColumn<bool>("chipMenus");
        const QStringList writable{
            "Add ID", "Add Tag", "Unselect all tags", "Sync with recent sessions", "Filter by intersection", "-", "More on the web console"};
        QTest::newRow("placeholder") << false << "" << QStringList{"Unselect all tags", "Filter by intersection"} << QStringList{} << false;
        QTest::newRow("personal") << false << "My address book" << writable << QStringList{"Personal"} << true;
        QTest::newRow("read-only") << false << "b" << QStringList{"Unselect all tags", "Filter by intersection"}
                                   << QStringList{"Read-only", "Owner: alice"} << false;
        QTest::newRow("full control") << false << "A" << writable << QStringList{"Full Control", "Owner: alice"} << true;
        QTest::newRow("legacy")
            << true << "Legacy address book"
            << QStringList{"Add ID", "Add Tag", "Unselect all tags", "Sort tags", "Sync with recent sessions", "Filter by intersection"}
            << QStringList{} << true;
    }
    void eachKindOfBook()
    {
        QFETCH(bool, legacy);
        QFETCH(QString, book);
        QFETCH(QStringList, menu);
        QFETCH(QStringList, tips);
        QFETCH(bool, chipMenus);
        _server->putData(data(legacy));
        awaitTask(_window->coreBridge().binding().mainSetLocalOption("access_token", _server->token()));
        AccountModels::of(*_window).user().userName.setValue("demo");
        if (!book.isEmpty()) {
            awaitTask(ab().pullAb(ForcePullAb::listAndCurrent));
            awaitTask(ab().setCurrentName(book));
            QTRY_COMPARE(ab().currentName.value(), book);
            QTRY_VERIFY(!ab().current().loading.value());
        } else {
            awaitTask(ab().reset());
        }
        auto *view = new AddressBook(*_window, _root.get());
        view->resize(800, 500);
        view->show();
        QTRY_COMPARE(view->menuTexts(), menu);
        QTRY_COMPARE(view->permissionTips(), tips);
        const QList<AddressBookTag *> chips = view->tagChips();
        QVERIFY(!chips.isEmpty());
        QCOMPARE(chips.first()->name(), QStringLiteral("Untagged"));
        // "Untagged" never offers the chip menu; the others follow the book's rights.
        QVERIFY(!chips.first()->offersMenu());
        for (AddressBookTag *c : chips.mid(1))
            QCOMPARE(c->offersMenu(), chipMenus);
        QCOMPARE(chips.first()->chipColor(), QColor::fromRgba(0xFF0071FF));
        if (book.isEmpty() || legacy) {
            QVERIFY(!view->bookSelector());
        } else {
            // The personal book first, a divider, then the others by their lower-case names.
            QComboBox *s = view->bookSelector();
            QVERIFY(s);
            QCOMPARE(s->count(), 4);
            QCOMPARE(s->itemData(0).toString(), QStringLiteral("My address book"));
            QCOMPARE(s->itemData(2).toString(), QStringLiteral("A"));
            QCOMPARE(s->itemData(3).toString(), QStringLiteral("b"));
        }
        delete view;
        awaitTask(AccountModels::of(*_window).user().reset(true));
    }

    // A book that could not be read showed "no peers listed" under its error banner: the
    // banner says why the list is empty, and the empty list's text shows once a read brings an
    // empty book.
    void aBookNotReadShowsItsBannerAlone_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("personal") << false;
        QTest::newRow("legacy") << true;
    }
    void aBookNotReadShowsItsBannerAlone()
    {
        QFETCH(bool, legacy);
        _server->putData(data(legacy));
        awaitTask(_window->coreBridge().binding().mainSetLocalOption("access_token", _server->token()));
        AccountModels::of(*_window).user().userName.setValue("demo");
        _server->fault(
            {{"path", legacy ? "/api/ab" : "/api/ab/peers"}, {"status", 502}, {"body", "Bad gateway from x!"}, {"content_type", "text/plain"}});
        auto *view = new AddressBook(*_window, _root.get());
        const auto done = qScopeGuard([this, view] {
            delete view;
            _server->clearFaults();
            awaitTask(AccountModels::of(*_window).user().reset(true));
        });
        view->resize(800, 500);
        view->show();
        awaitTask(ab().pullAb(ForcePullAb::listAndCurrent));
        // (The banners are made again as the book changes; those replaced go on a later turn.)
        const auto bannerShown = [view] {
            const QList<QWidget *> banners = view->findChildren<QWidget *>("abPullError");
            return std::any_of(banners.begin(), banners.end(), [](QWidget *b) { return b->isVisible(); });
        };
        QTRY_VERIFY(bannerShown());
        QVERIFY2(ab().current().pullError.value().endsWith(QStringLiteral("HTTP 502, Bad gateway from x!")),
                 qPrintable(ab().current().pullError.value()));
        auto *empty = view->findChild<QLabel *>("peersEmptyText");
        QVERIFY(empty);
        QVERIFY2(!empty->isVisible(), qPrintable("shown under the banner: " + empty->text()));
        // Read again, the book is empty: no banner, and the empty list says so.
        _server->clearFaults();
        awaitTask(ab().pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(empty->isVisible());
        QVERIFY(!bannerShown());
    }

    // The group tab showed its empty list's text under the banner when the first read of a
    // sign-in failed: the banner alone says why nothing is listed (the tab's refresh reads
    // again), and a read that brings no device shows the empty list's text.
    void aGroupReadThatFailedShowsItsBannerAlone_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("users") << "/api/users";
        QTest::newRow("devices") << "/api/peers";
    }
    void aGroupReadThatFailedShowsItsBannerAlone()
    {
        QFETCH(QString, path);
        _server->putData(data(false));
        awaitTask(_window->coreBridge().binding().mainSetLocalOption("access_token", _server->token()));
        AccountModels::of(*_window).user().userName.setValue("demo");
        _server->fault({{"path", path}, {"status", 502}, {"body", "Bad gateway from x!"}, {"content_type", "text/plain"}});
        GroupModel &group = AccountModels::of(*_window).group();
        auto *view = new MyGroup(*_window, _root.get());
        const auto done = qScopeGuard([this, view] {
            delete view;
            _server->clearFaults();
            awaitTask(AccountModels::of(*_window).user().reset(true));
        });
        view->resize(800, 500);
        view->show();
        awaitTask(group.pull(true));
        auto *banner = view->findChild<QWidget *>("groupLoadError");
        QVERIFY(banner);
        QTRY_VERIFY2(banner->isVisible(), qPrintable("error: " + group.groupLoadError.value()));
        QVERIFY2(group.groupLoadError.value().endsWith(QStringLiteral("HTTP 502, Bad gateway from x!")), qPrintable(group.groupLoadError.value()));
        auto *empty = view->findChild<QLabel *>("peersEmptyText");
        QVERIFY(empty);
        // The list's own load follows the pull on later turns: waited for before looking.
        QTRY_VERIFY(group.peersModel()->hasLoaded());
        QCoreApplication::processEvents();
        QVERIFY2(!empty->isVisible(), qPrintable("shown under the banner: " + empty->text()));
        // Read again, the server lists no device: no banner, and the empty list says so.
        _server->clearFaults();
        awaitTask(group.pull(true));
        QTRY_VERIFY2(empty->isVisible(), qPrintable("error: " + group.groupLoadError.value()));
        QVERIFY(!banner->isVisible());
    }

    // The network-error screen showed above the empty tag panel, with the bare error "Read".
    // Its heading asked the user to check the network for every fault, a redirect or an answer
    // too large included: only a fault of the network is headed so.
    void networkErrorReplacesTheWholeTab_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("heading");
        QTest::newRow("connection dropped") << QJsonObject{{"drop", true}} << "Connection closed by the server"
                                            << "network_error_tip";
        QTest::newRow("redirected") << QJsonObject{{"mode", "redirect_loop"}, {"times", 0}}
                                    << "The server redirected the request (HTTP 302); redirections are not followed"
                                    << "server_error_tip";
        QTest::newRow("too large") << QJsonObject{{"mode", "huge"}} << "The server's answer is larger than the 2 MiB allowed"
                                   << "server_error_tip";
    }
    void networkErrorReplacesTheWholeTab()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QString, error);
        QFETCH(QString, heading);
        _server->putData(data(false));
        TessavonImpl &bind = _window->coreBridge().binding();
        awaitTask(bind.mainSetLocalOption("access_token", _server->token()));
        UserModel &user = AccountModels::of(*_window).user();
        user.userName.setValue("demo");
        auto *view = new AddressBook(*_window, _root.get());
        view->resize(800, 500);
        view->show();
        QTRY_VERIFY(view->findChild<QWidget *>("abTagsPanel")->isVisible());
        fault.insert("path", "/api/currentUser");
        fault.insert("times", 1);
        _server->fault(fault);
        awaitTask(user.refreshCurrentUser());
        QCOMPARE(user.networkError.value(), error);
        auto *screen = view->findChild<QWidget *>("abNetworkError");
        QTRY_VERIFY(screen->isVisible());
        QVERIFY(!view->findChild<QWidget *>("abTagsPanel")->isVisible());
        QVERIFY(!view->findChild<QWidget *>("abLoading")->isVisible());
        QCOMPARE(screen->findChild<QLabel *>("netWorkErrorText")->text(), error);
        QCOMPARE(screen->findChild<QLabel *>("netWorkErrorTip")->text(), translateKey(heading));
        // A retry that reaches the server brings the tab back.
        awaitTask(user.refreshCurrentUser());
        QTRY_VERIFY(view->findChild<QWidget *>("abTagsPanel")->isVisible());
        QVERIFY(!screen->isVisible());
        delete view;
        _server->clearFaults();
        awaitTask(user.reset(true));
    }

    // "Add ID" in a shared book opened with the cursor in the password field (the ID typed
    // went there) and "Add Tag" opened with no focus at all.
    void dialogsOpenWithTheCursorInTheirFirstInput_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("input");
        QTest::newRow("add id") << "addIdDialog"
                                << "abId";
        QTest::newRow("add tag") << "addTagDialog"
                                 << "tagNames";
    }
    void dialogsOpenWithTheCursorInTheirFirstInput()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, input);
        _server->putData(data(false));
        awaitTask(_window->coreBridge().binding().mainSetLocalOption("access_token", _server->token()));
        AccountModels::of(*_window).user().userName.setValue("demo");
        awaitTask(ab().pullAb(ForcePullAb::listAndCurrent));
        awaitTask(ab().setCurrentName("A")); // shared: "Add ID" has a password field
        QTRY_VERIFY(ab().current().initialized);
        QApplication::setActiveWindow(_root.get());
        if (dialog == "addIdDialog")
            showAddIdDialog(*_window);
        else
            showAddTagDialog(*_window);
        QWidget *d = nullptr;
        QTRY_VERIFY((d = _root->findChild<QWidget *>(dialog)));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == input);
        // Nothing queued while the dialog opened takes the cursor away afterwards.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget()->objectName(), input);
        _window->dialogManager().dismissAll();
        awaitTask(AccountModels::of(*_window).user().reset(true));
    }

    void renameRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("same name") << "t"
                                   << "";
        QTest::newRow("new name") << " u "
                                  << "";
        QTest::newRow("empty") << ""
                               << "Can not be empty";
        QTest::newRow("spaces") << "   "
                                << "Can not be empty";
        QTest::newRow("existing with spaces") << " t "
                                              << "";
    }
    void renameRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QCOMPARE(AddressBookTag::validateRename(*_window, "t", text).value_or(QString()), error);
    }

    // After a live switch of the theme the toolbar's refresh icons kept the first theme's ink
    // (black on the dark page, white on the light one) and the search icon the first theme's
    // grey; the light grey itself stood at 2:1. Each is measured as drawn on a card of the
    // theme now in force: at least 3:1, both ways and back.
    void theToolbarIconsFollowALiveThemeSwitch()
    {
        auto luminance = [](const QColor &c) {
            auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // The pixel of the drawing that stands out most against the card under it.
        auto bestContrast = [&](QWidget *w) {
            const QColor under = MyTheme::current().card;
            QImage image(w->size(), QImage::Format_ARGB32);
            image.fill(under);
            w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const double lu = luminance(under);
            double best = 1.0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const double l = luminance(QColor::fromRgb(image.pixel(x, y)));
                    best = std::max(best, (std::max(l, lu) + 0.05) / (std::min(l, lu) + 0.05));
                }
            return best;
        };
        const auto restore = qScopeGuard([] { MyTheme::apply(*testServices(), ThemeMode::light); });
        MyTheme::apply(*testServices(), ThemeMode::light);
        auto *page = new PeerTabPage(*_window, _root.get());
        page->resize(880, 400);
        page->show();
        const QList<QWidget *> icons{page->findChild<QWidget *>("refreshAb"), page->findChild<QWidget *>("refreshGroup"),
                                     page->findChild<QWidget *>("peerSearchButton")};
        for (QWidget *w : icons)
            QVERIFY(w);
        for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark, ThemeMode::light, ThemeMode::dark}) {
            MyTheme::apply(*testServices(), mode);
            for (QWidget *w : icons) {
                const double c = bestContrast(w);
                QVERIFY2(c >= 3.0, qPrintable(QStringLiteral("%1 on the %2 theme: %3:1")
                                                  .arg(w->objectName(), mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                                  .arg(c, 0, 'f', 2)));
            }
        }
        delete page;
    }

    // The group tab's search icon kept the colour of the theme it was first drawn in.
    void theGroupSearchIconFollowsTheTheme()
    {
        // The colour of the most opaque pixel: the icon's own ink, not its smoothed edge.
        auto inkOf = [](const QIcon &icon) {
            const QImage image = icon.pixmap(36, 36).toImage().convertToFormat(QImage::Format_ARGB32);
            QRgb best = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                        best = image.pixel(x, y);
            return QColor(best).rgb();
        };
        auto *view = new MyGroup(*_window, _root.get());
        view->resize(800, 500);
        view->show();
        auto *mark = view->findChild<QAction *>("groupSearchIcon");
        QVERIFY(mark);
        const QRgb lightInk = MyTheme::current().hint.rgb();
        QCOMPARE(inkOf(mark->icon()), lightInk);
        MyTheme::apply(*testServices(), ThemeMode::dark);
        const QRgb darkInk = MyTheme::current().hint.rgb();
        QCOMPARE_NE(darkInk, lightInk);
        QTRY_COMPARE(inkOf(mark->icon()), darkInk);
        MyTheme::apply(*testServices(), ThemeMode::light);
        QTRY_COMPARE(inkOf(mark->icon()), lightInk);
        delete view;
    }

    // Covers the group panel making a widget for every group and user: thousands of rows took
    // 20-50 ms per hundred to build. The rows are painted; a cut name shows whole in its tooltip.
    void theGroupPanelPaintsThousandsOfRowsWithoutAWidgetEach()
    {
        GroupModel &group = AccountModels::of(*_window).group();
        auto restore = qScopeGuard([&group] {
            group.deviceGroups.clear();
            group.users.clear();
            emit group.listsChanged();
        });
        const QString longName = QStringLiteral("A device group whose name is far too long for the narrow panel");
        group.deviceGroups.append(DeviceGroupPayload::fromJson({{"name", longName}}));
        for (int n = 0; n < 3000; ++n)
            group.deviceGroups.append(DeviceGroupPayload::fromJson({{"name", QStringLiteral("Group %1").arg(n)}}));
        for (int u = 0; u < 10000; ++u)
            group.users.append(UserPayload::fromJson({{"name", QStringLiteral("user%1").arg(u)}}));
        auto *view = new MyGroup(*_window, _root.get());
        auto deleteView = qScopeGuard([view] { delete view; });
        view->resize(800, 500);
        view->show();
        emit group.listsChanged();
        QTRY_COMPARE(view->itemNames().size(), 13001);
        QCOMPARE(view->itemNames().first(), longName);
        QAbstractItemView *items = view->itemList();
        QVERIFY(items->viewport()->findChildren<QWidget *>().isEmpty());

        // The first row's name is cut: its tooltip holds the whole name; a short one has none.
        const QPoint first = items->visualRect(items->model()->index(0, 0)).center();
        QHelpEvent tip(QEvent::ToolTip, first, items->viewport()->mapToGlobal(first));
        QApplication::sendEvent(items->viewport(), &tip);
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().contains(longName));
        QToolTip::hideText();
    }

    void addTagSplitsAtBlanksCommasSemicolonsAndNewlines()
    {
        QCOMPARE(splitTagNames("a, b;c\nd  e"), (QStringList{"a", "b", "c", "d", "e"}));
        QCOMPARE(splitTagNames("   "), QStringList{});
    }
};

TESSAVON_TEST_MAIN(AddressBookTest)
#include "address_book_test.moc"
