// The tab menu as a user reaches it: a right click on a session tab opens it (the tab's content
// once ignored the mouse, so the menu could not be reached), "Move tab to new window" carries
// the session to a window of its own, and the user comes back to the first window, whose other
// session runs on; the moved tab's own menu closes it there.
#include "journey_support.h"

#include "widgets/session/remote_tab_label.h"
#include "widgets/session/remote_toolbar.h"

#include <QMenu>

class TabMenuJourneyTest : public QObject {
    Q_OBJECT

    static RemoteTabLabel *tabLabel(ConnectionTabPage *tabs, const QString &key)
    {
        for (RemoteTabLabel *l : tabs->findChildren<RemoteTabLabel *>())
            if (l->key() == key && l->isVisible())
                return l;
        return nullptr;
    }
    static bool lit(const QImage &img, int x, int y) { return img.valid(x, y) && qGray(img.pixel(x, y)) > 20; }
    static QWidget *openMenu()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("rightMenu") && w->isVisible())
                return w;
        return nullptr;
    }
    // Clicks the menu entry with this text, as the user does.
    static bool clickEntry(QWidget *menu, const QString &text)
    {
        QLabel *label = visibleLabel(text, menu);
        QWidget *row = label ? ancestorNamed(label, QStringLiteral("menuEntryButton")) : nullptr;
        if (!row)
            return false;
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        return true;
    }

    // Two peers connected from the main window: both tabs in the first remote window.
    static ConnectionTabPage *twoTabs(JourneyWindows &w)
    {
        w.connect(QStringLiteral("222333444"));
        if (!QTest::qWaitFor([&w] { return w.tabs(1) && onScreen(w.host(1)); }, scaledTimeout(5000)))
            return nullptr;
        ConnectionTabPage *first = w.tabs(1);
        w.connect(QStringLiteral("555666777"));
        const QStringList both{QStringLiteral("222333444"), QStringLiteral("555666777")};
        return QTest::qWaitFor([first, &both] { return JourneyWindows::keys(first) == both; }, scaledTimeout(5000)) ? first : nullptr;
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }

    void moveATabToItsOwnWindowAndComeBack()
    {
        JourneyWindows w;
        ConnectionTabPage *first = twoTabs(w);
        QVERIFY(first);
        RemotePage *page = first->pageOf(QStringLiteral("555666777"));
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(page), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(first->pageOf(QStringLiteral("222333444"))), 8000);
        const QUuid movedSession = page->session()->sessionId;

        // The connection icon tells how the session runs.
        RemoteTabLabel *label = nullptr;
        QTRY_VERIFY((label = tabLabel(first, QStringLiteral("555666777"))));
        QTRY_VERIFY(label->connectionIcon()->isVisible());
        QVERIFY(label->connectionIcon()->toolTip().contains(QStringLiteral("Direct and encrypted connection")));
        QVERIFY(!label->testAttribute(Qt::WA_TransparentForMouseEvents));

        // A left click on a tab's content still selects the tab.
        RemoteTabLabel *other = tabLabel(first, QStringLiteral("222333444"));
        QVERIFY(other);
        QTest::mouseClick(other, Qt::LeftButton, {}, other->rect().center());
        QTRY_COMPARE(first->controller()->state().selected, 0);
        QTRY_VERIFY((label = tabLabel(first, QStringLiteral("555666777"))));
        QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
        QTRY_COMPARE(first->controller()->state().selected, 1);
        QTRY_VERIFY((label = tabLabel(first, QStringLiteral("555666777"))));

        // Right click on the tab: the menu (its first entry follows the bar, which comes up
        // expanded once the picture is there).
        QTRY_VERIFY(page->toolbarShown());
        QTest::mouseClick(label, Qt::RightButton, {}, label->rect().center());
        QWidget *menu = nullptr;
        QTRY_VERIFY((menu = openMenu()));
        for (const char *entry : {"Hide Toolbar", "Move tab to new window", "Insert Lock", "Copy Fingerprint", "Close"})
            QVERIFY2(visibleLabel(QString::fromUtf8(entry), menu), entry);
        QVERIFY(clickEntry(menu, QStringLiteral("Move tab to new window")));

        // Its own window, the same session, frames again; the first window keeps the other.
        QTRY_VERIFY_WITH_TIMEOUT(w.tabs(2), 5000);
        ConnectionTabPage *second = w.tabs(2);
        QTRY_COMPARE(JourneyWindows::keys(second), QStringList{"555666777"});
        QTRY_COMPARE_WITH_TIMEOUT(JourneyWindows::keys(first), QStringList{"222333444"}, 5000);
        RemotePage *moved = second->pageOf(QStringLiteral("555666777"));
        QCOMPARE(moved->session()->sessionId, movedSession);
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(moved), 8000);
        QPointer<HostWindow> secondHost = w.host(2);
        QVERIFY(onScreen(secondHost));

        // Back to the first window: its session still shows new frames.
        w.host(1)->activateWindow();
        RemotePage *stayed = first->pageOf(QStringLiteral("222333444"));
        QSignalSpy frames(stayed->session()->imageModel(), &ImageModel::changed);
        QTRY_COMPARE_GE_WITH_TIMEOUT(frames.count(), 2, 5000);

        // The moved tab's menu in its window: no moving with one tab, and Close ends it there.
        RemoteTabLabel *movedLabel = nullptr;
        QTRY_VERIFY((movedLabel = tabLabel(second, QStringLiteral("555666777"))));
        QTest::mouseClick(movedLabel, Qt::RightButton, {}, movedLabel->rect().center());
        QTRY_VERIFY((menu = openMenu()) && menu->parentWidget() == w.host(2));
        QVERIFY(!visibleLabel(QStringLiteral("Move tab to new window"), menu));
        QVERIFY(clickEntry(menu, QStringLiteral("Close")));
        QPointer<ConnectionTabPage> secondGuard = second;
        QTRY_VERIFY_WITH_TIMEOUT(!secondGuard || JourneyWindows::keys(secondGuard).isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!onScreen(secondHost), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!CoreTestApi::instance().callsOf(QStringLiteral("session_close")).isEmpty(), 5000);
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_close")).first().value("args").toObject().value("sessionId").toString(),
                 movedSession.toString(QUuid::WithoutBraces));
        QVERIFY(showsFrames(stayed));
    }

    // A tab that showed all displays showed one display once moved: the new window replayed
    // the display the peer first reported.
    void aTabShowingAllDisplaysShowsThemInItsNewWindow()
    {
        JourneyWindows w;
        ConnectionTabPage *first = twoTabs(w);
        QVERIFY(first);
        RemotePage *page = first->pageOf(QStringLiteral("222333444"));
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(page), 8000);
        QCOMPARE(page->session()->imageModel()->image().size(), QSize(1280, 720));
        first->controller()->jumpToByKey(QStringLiteral("222333444"));
        QTRY_VERIFY(page->isVisible());

        // All displays, as the monitor menu picks them.
        auto *toolbar = page->findChild<RemoteToolbar *>();
        QVERIFY(toolbar);
        QTRY_VERIFY(toolbar->findChild<QAbstractButton *>(QStringLiteral("monitorMenu")) &&
                    toolbar->findChild<QAbstractButton *>(QStringLiteral("monitorMenu"))->isVisible());
        QTest::mouseClick(toolbar->findChild<QAbstractButton *>(QStringLiteral("monitorMenu")), Qt::LeftButton);
        QTRY_VERIFY(toolbar->currentMenu() && toolbar->currentMenu()->isVisible());
        auto *all = toolbar->currentMenu()->findChild<QAbstractButton *>(QStringLiteral("monitorAll"));
        QVERIFY(all);
        QTest::mouseClick(all, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->session()->imageModel()->image().size(), QSize(2304, 768), 5000);
        QCOMPARE(page->currentDisplay(), std::optional<int>(ImageModel::kAllDisplays));

        RemoteTabLabel *label = nullptr;
        QTRY_VERIFY((label = tabLabel(first, QStringLiteral("222333444"))));
        QTest::mouseClick(label, Qt::RightButton, {}, label->rect().center());
        QWidget *menu = nullptr;
        QTRY_VERIFY((menu = openMenu()));
        QVERIFY(clickEntry(menu, QStringLiteral("Move tab to new window")));

        QTRY_VERIFY_WITH_TIMEOUT(w.tabs(2), 5000);
        ConnectionTabPage *second = w.tabs(2);
        QTRY_COMPARE(JourneyWindows::keys(second), QStringList{"222333444"});
        RemotePage *moved = second->pageOf(QStringLiteral("222333444"));
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(moved), 8000);
        // The new window first hears the peer itself, then replays what the old tab showed.
        QTRY_COMPARE_WITH_TIMEOUT(moved->currentDisplay(), std::optional<int>(ImageModel::kAllDisplays), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(moved->session()->imageModel()->image().size(), QSize(2304, 768), 5000);
        // Frames of both displays keep coming, each at its place.
        QSignalSpy frames(moved->session()->imageModel(), &ImageModel::changed);
        QTRY_COMPARE_GE_WITH_TIMEOUT(frames.count(), 2, 5000);
        QCOMPARE(moved->session()->imageModel()->image().size(), QSize(2304, 768));
        QTRY_VERIFY_WITH_TIMEOUT(
            lit(moved->session()->imageModel()->image(), 100, 100) && lit(moved->session()->imageModel()->image(), 1280 + 100, 740), 5000);
    }
};

TESSAVON_TEST_MAIN(TabMenuJourneyTest)
#include "tab_menu_journey_test.moc"
