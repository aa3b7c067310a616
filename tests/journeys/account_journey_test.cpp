// A user's walk through the account side in the real windows, against the stand-in core and
// an account server of our own: sign in from the home page's address-book tab (a wrong
// password first), the books with their tags and a shared book, a new tag, the group tab,
// an e-mail code sign-in, signing out, and the second time (the page closed and reopened).
#include "support/test_support.h"
#include "home_journey_support.h"
#include "support/account_server_fixture.h"

#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/peers/address_book.h"
#include "widgets/peers/address_book_tag.h"
#include "widgets/account/login.h"
#include "widgets/peers/my_group.h"
#include "widgets/peers/peer_tab_page.h"
#include "widgets/peers/peer_tab_strip.h"
#include "widgets/peers/peers_view.h"
#include "pages/connection_page.h"
#include "pages/home_page.h"
#include "widgets/controls/popup_menu.h"
#include "models/account/ab_model.h"
#include "models/account/account_models.h"
#include "models/account/account_startup.h"
#include "models/account/group_model.h"
#include "models/peers/peer_lists.h"
#include "models/account/user_model.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The account server's starting data, which the expectations below are built on. The user demo
// owns book p-1 and has a rule on alice's book t-1; mail signs in through an e-mailed code;
// devices 901 and 902 belong to demo and alice. Changing an id, a tag or an owner here means
// changing the tests that name it.
QJsonObject serverData()
{
    auto peer = [](const char *id, QStringList tags) {
        return QJsonObject{{"id", id}, {"alias", QString("Peer %1").arg(id)}, {"tags", QJsonArray::fromStringList(tags)}};
    };
    auto device = [](const char *id, const char *owner, const char *group) {
        return QJsonObject{{"id", id}, {"user_name", owner}, {"device_group_name", group}, {"info", QJsonObject{{"os", "linux"}, {"device_name", id}}}};
    };
    return {{"users", QJsonObject{{"demo", QJsonObject{{"password", "secret-1"}, {"status", 1}}},
                                  {"mail", QJsonObject{{"password", "secret-2"}, {"status", 1}, {"login", "email"}, {"email", "mail@example.org"}}},
                                  {"alice", QJsonObject{{"password", "secret-3"}, {"status", 1}}}}},
            {"login_options", QJsonArray{"oidc/github"}},
            {"personal", QJsonObject{{"demo", "p-1"}}},
            {"books", QJsonObject{{"p-1", QJsonObject{{"name", "My address book"},
                                                      {"owner", "demo"},
                                                      {"personal", true},
                                                      {"peers", QJsonArray{peer("111", {"x"}), peer("222", {})}},
                                                      {"tags", QJsonArray{QJsonObject{{"name", "x"}, {"color", 4283215696.0}}}}}},
                                  {"t-1", QJsonObject{{"name", "Team"},
                                                      {"owner", "alice"},
                                                      {"rules", QJsonObject{{"demo", 2}}},
                                                      {"peers", QJsonArray{peer("333", {})}},
                                                      {"tags", QJsonArray()}}}}},
            {"device_groups", QJsonArray{QJsonObject{{"name", "Office"}}}},
            {"devices", QJsonArray{device("901", "demo", "Office"), device("902", "alice", "")}}};
}

void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

// Returns the first visible button with exactly this text, or null. click() dereferences its
// argument, so the button must already be on screen when the result is passed straight on.
QPushButton *buttonIn(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

// The page can hold several PeersView children, so the visible one decides. With none visible the
// list is empty, which looks the same as a view without peers.
QStringList shown(PeerTabPage *page)
{
    const auto views = page->findChildren<PeersView *>();
    for (PeersView *v : views)
        if (v->isVisible())
            return peerIds(v->shownPeers());
    return {};
}

QStringList chipNames(AddressBook *ab)
{
    QStringList names;
    for (AddressBookTag *c : ab->tagChips())
        names << c->name();
    return names;
}

} // namespace

class AccountJourneyTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowsFixture> fx;
    std::unique_ptr<AccountServer> server;
    QPointer<DesktopHomePage> home;

    PeerTabPage *page() const { return home->connectionPage()->peerTabPage(); }
    AccountModels &models() { return AccountModels::of(*fx->main); }
    // Takes a tab's index, not its place in the strip. The place is looked up in the ordered list
    // of visible tabs: were that list 0, 2, 3, 4, tab 3 would be the item at place 2. A hidden tab
    // gives -1 and so no item to click.
    void tapTab(int tabIndex)
    {
        const QList<int> indexes = PeerLists::of(*fx->main).tabModel().visibleEnabledOrderedIndexs();
        QTest::mouseClick(page()->strip(), Qt::LeftButton, Qt::NoModifier, page()->strip()->itemRect(int(indexes.indexOf(tabIndex))).center());
        QTRY_COMPARE(PeerLists::of(*fx->main).tabModel().currentTab, tabIndex);
    }
    void openHome() { home = openHomePage(*fx); }
    // Searches below the home page by object name and gives null when nothing is found, so the
    // tests can wait both for a dialog to open and for it to go.
    QWidget *dialog(const char *name) const { return home->findChild<QWidget *>(name); }
    void shoot(QWidget *w, const QString &name) { saveShot(w->window(), name); }
    void signIn(const QString &user, const QString &password)
    {
        QWidget *login = nullptr;
        QTRY_VERIFY((login = dialog("loginDialog")));
        auto *name = login->findChild<QWidget *>("loginUsername")->findChild<QLineEdit *>();
        auto *pass = login->findChild<QWidget *>("loginPassword")->findChild<QLineEdit *>();
        name->setFocus();
        // Selecting the old text first makes the typed text replace it. This lets signIn() run a
        // second time in a dialog that is still open after a refused password.
        name->selectAll();
        QTest::keyClicks(name, user);
        pass->selectAll();
        QTest::keyClicks(pass, password);
        click(login->findChild<QPushButton *>("loginButton"));
    }

private slots:
    // The tests share this one server, fixture and home page, and run in the order they are
    // declared, each starting from the state the one before left. The server has its data and the
    // api-server option names it before startAccount() runs, and the page opens last.
    void initTestCase()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        server = std::make_unique<AccountServer>();
        server->putData(serverData());
        fx = std::make_unique<WindowsFixture>();
        awaitTask(fx->main->coreBridge().binding().mainSetOption("api-server", server->url()));
        startAccount(*fx->main);
        openHome();
    }
    void cleanupTestCase()
    {
        // The page goes first, then the fixture it was opened on, then the server. Left to the
        // members' own destruction, the server would go before the fixture, as members are
        // destroyed in reverse order of declaration.
        delete home.data();
        fx.reset();
        server.reset();
    }

    void signInFromTheAddressBookTab()
    {
        tapTab(3);
        AddressBook *ab = nullptr;
        QTRY_VERIFY((ab = page()->findChild<AddressBook *>()));
        QPushButton *login = nullptr;
        // The lookup sits inside the macro so that it is repeated at each try, until the button
        // both exists and is visible.
        QTRY_VERIFY((login = ab->findChild<QPushButton *>("abLoginButton")) && login->isVisible());
        shoot(ab, "ab-logged-out");
        click(login);
        // A wrong password first: the server's error stands under the password field.
        signIn("demo", "wrong");
        QWidget *d = dialog("loginDialog");
        QTRY_COMPARE_GT(d->findChild<QWidget *>("loginPassword")->findChildren<QLabel *>().size(), 0);
        // The lambda runs again at each try, because the message comes with the server's answer
        // and the labels are collected anew each time.
        QTRY_VERIFY([&] {
            for (QLabel *l : d->findChildren<QLabel *>())
                if (l->isVisible() && l->text() == QLatin1String("Wrong credentials"))
                    return true;
            return false;
        }());
        // The server's sign-in options appear as a provider button.
        QTRY_VERIFY(d->findChild<QWidget *>("provider:github"));
        shoot(d, "login-dialog");
        signIn("demo", "secret-1");
        QTRY_VERIFY(!dialog("loginDialog"));
        QTRY_COMPARE(models().user().userName.value(), QStringLiteral("demo"));
        QVERIFY(!fx->main->coreBridge().binding().mainGetLocalOption("access_token").isEmpty());
        // The books arrive: the personal book is current, with its tags and peers.
        QTRY_VERIFY(ab->bookSelector() && ab->bookSelector()->isVisible());
        QTRY_COMPARE(shown(page()), (QStringList{"111", "222"}));
        // "Untagged" is not among the book's stored tags, which hold just x; the view puts it in
        // front.
        QTRY_COMPARE(chipNames(ab), (QStringList{"Untagged", "x"}));
        QCOMPARE(ab->permissionTips(), QStringList{"Personal"});
        shoot(ab, "address-book");
    }

    void tagsFilterThePeersAndANewTagReachesTheServer()
    {
        auto *ab = page()->findChild<AddressBook *>();
        QTRY_COMPARE(chipNames(ab), (QStringList{"Untagged", "x"}));
        AddressBookTag *x = nullptr;
        for (AddressBookTag *c : ab->tagChips())
            if (c->name() == QLatin1String("x"))
                x = c;
        QVERIFY(x);
        click(x);
        // Peer 111 carries the tag x and peer 222 carries none, so the filter leaves one of the
        // two.
        QTRY_COMPARE(shown(page()), QStringList{"111"});
        QVERIFY(x->isSelected());
        // The tag menu: "Add Tag", two names.
        click(ab->findChild<QWidget *>("abTagsMore"));
        PopupMenuRoute *route = nullptr;
        QTRY_VERIFY((route = currentMenuRoute(home)));
        QWidget *addTag = nullptr;
        // The menu rows share one object name, so the wanted one is told apart by the text of its
        // label.
        for (QWidget *row : route->findChildren<QWidget *>("menuEntryButton"))
            for (QLabel *l : row->findChildren<QLabel *>())
                if (l->text() == QLatin1String("Add Tag"))
                    addTag = row;
        QVERIFY(addTag);
        click(addTag);
        QWidget *d = nullptr;
        QTRY_VERIFY((d = dialog("addTagDialog")));
        QTest::keyClicks(d->findChild<QPlainTextEdit *>("tagNames"), "alpha, beta");
        click(buttonIn(d, "OK"));
        QTRY_COMPARE(models().ab().current().tags, (QStringList{"x", "alpha", "beta"}));
        // The text "alpha, beta" is split at the comma into two tags, and each is sent in a
        // request of its own.
        QCOMPARE(server->requestsTo("/api/ab/tag/add/p-1").size(), 2);
        // The chip is looked up again among the current ones before it is clicked, now that the
        // tags have changed.
        for (AddressBookTag *c : ab->tagChips())
            if (c->name() == QLatin1String("x"))
                x = c;
        click(x);
        // The second click on x takes the filter off, so both peers return.
        QTRY_COMPARE(shown(page()), (QStringList{"111", "222"}));
    }

    void aSharedBookShowsItsRights()
    {
        auto *ab = page()->findChild<AddressBook *>();
        QComboBox *selector = ab->bookSelector();
        const int team = selector->findData("Team");
        // findData() gives -1 for a missing entry, and place 0 must belong to another book, so the
        // comparison is with 0 and not -1.
        QCOMPARE_GT(team, 0);
        selector->setCurrentIndex(team);
        // QComboBox emits activated() when the user picks an entry, not when setCurrentIndex() is
        // called, so the test emits it to stand for the user's choice.
        emit selector->activated(team);
        QTRY_COMPARE(models().ab().currentName.value(), QStringLiteral("Team"));
        QTRY_COMPARE(shown(page()), QStringList{"333"});
        // The rule value 2 that the book gives demo shows as "Read/Write", and the owner is named
        // because the book is alice's.
        QTRY_COMPARE(ab->permissionTips(), (QStringList{"Read/Write", "Owner: alice"}));
        // The chosen book is stored as a local option; the test that reopens the page expects to
        // find Team again.
        QCOMPARE(fx->main->coreBridge().binding().getLocalUiOption("current-ab-name"), QStringLiteral("Team"));
        shoot(ab, "shared-book");
    }

    void theGroupTabListsGroupsUsersAndDevices()
    {
        tapTab(4);
        MyGroup *group = nullptr;
        QTRY_VERIFY((group = page()->findChild<MyGroup *>()) && group->isVisible());
        // The device group comes first, then the users, with the signed-in demo ahead of alice.
        // The user mail is listed although no device belongs to it.
        QTRY_COMPARE(group->itemNames(), (QStringList{"Office", "demo", "alice", "mail"}));
        QTRY_COMPARE(shown(page()).size(), 2);
        // Selecting a user shows that user's devices; selecting again shows all.
        QListView *items = group->itemList();
        // Row 2 is alice, counting from 0 in the list just checked: Office, demo, alice, mail.
        const QModelIndex alice = items->model()->index(2, 0);
        QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::NoModifier, items->visualRect(alice).center());
        QTRY_COMPARE(shown(page()), QStringList{"902"});
        // The index is asked for again instead of reusing alice, since a QModelIndex is not meant
        // to be kept once the model may have changed.
        QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::NoModifier, items->visualRect(items->model()->index(2, 0)).center());
        QTRY_COMPARE(shown(page()).size(), 2);
        shoot(group, "group-tab");
    }

    void theSecondTimeThePageIsClosedAndReopened()
    {
        // Just the page is deleted. The fixture with its models and the server live on, so what
        // shows after reopening comes from them and the stored options.
        delete home.data();
        openHome();
        tapTab(3);
        AddressBook *ab = nullptr;
        QTRY_VERIFY((ab = page()->findChild<AddressBook *>()));
        // The choice of book and the login survive; the books show at once.
        QTRY_COMPARE(shown(page()), QStringList{"333"});
        QVERIFY(ab->bookSelector());
    }

    void signOutAndInWithAnEmailCode()
    {
        logOutConfirmDialog(*fx->main);
        QWidget *d = nullptr;
        QTRY_VERIFY((d = dialog("logoutDialog")));
        click(d->findChild<QPushButton *>("logoutOk"));
        QTRY_VERIFY(!models().user().isLogin());
        QCOMPARE(server->requestsTo("/api/logout").size(), 1);
        QVERIFY(fx->main->coreBridge().binding().mainGetLocalOption("access_token").isEmpty());
        auto *ab = page()->findChild<AddressBook *>();
        QPushButton *login = nullptr;
        // No tab is tapped here: the address-book tab is still the current one from the test
        // before, and the sign-out brings its login button back.
        QTRY_VERIFY((login = ab->findChild<QPushButton *>("abLoginButton")) && login->isVisible());
        click(login);
        signIn("mail", "secret-2");
        QWidget *code = nullptr;
        // The account mail has its login set to "email" in serverData(), so a correct password
        // leads to the code dialog instead of finishing the sign-in.
        QTRY_VERIFY((code = dialog("verificationCodeDialog")));
        QCOMPARE(code->findChild<QWidget *>("codeEmail")->findChild<QLineEdit *>()->text(), QStringLiteral("mail@example.org"));
        shoot(code, "code-dialog");
        auto *field = code->findChild<QWidget *>("codeField")->findChild<QLineEdit *>();
        field->setFocus();
        // The code is read from the server in place of a mailbox. No button is pressed afterwards:
        // typing the whole code is enough to close both dialogs.
        QTest::keyClicks(field, server->emailCode("mail"));
        QTRY_VERIFY(!dialog("verificationCodeDialog"));
        QTRY_VERIFY(!dialog("loginDialog"));
        QTRY_COMPARE(models().user().userName.value(), QStringLiteral("mail"));
        QVERIFY(!fx->main->coreBridge().binding().mainGetLocalOption("access_token").isEmpty());
    }

    void twoViewsOfTheBooksAtOnceStayTheSame()
    {
        auto *first = page()->findChild<AddressBook *>();
        QVERIFY(first);
        QTRY_VERIFY(models().ab().current().initialized);
        // It has no parent, so it is a window of its own beside the page and has to be deleted at
        // the end.
        auto *second = new AddressBook(*fx->main);
        second->resize(600, 400);
        second->show();
        QTRY_COMPARE(chipNames(second), chipNames(first));
        // The tag is added through the shared model and through neither view, so both views have
        // to pick up the change from there.
        QVERIFY(awaitTask(models().ab().addTags({"both"})));
        QTRY_VERIFY(chipNames(first).contains("both"));
        QTRY_VERIFY(chipNames(second).contains("both"));
        delete second;
    }
};

TESSAVON_TEST_MAIN(AccountJourneyTest)
#include "account_journey_test.moc"
