// The closing shared by the windows with one tab per peer: what the close button answers, and
// how the window goes once its last tab went on its own.
#include "support/test_support.h"

#include "foundation/desktop_tab_controller.h"
#include "foundation/root_overlay.h"
#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "pages/peer_tabs_page.h"
#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QAbstractButton>
#include <QSignalSpy>

namespace {

// The smallest window of that kind: plain tabs, and a count of what the base asked of it.
class ProbeTabsPage : public PeerTabsPage {
public:
    ProbeTabsPage(WindowContext &window, int windowId, bool asks)
        : PeerTabsPage(window, QJsonObject{{"windowId", windowId}}, DesktopTabType::fileTransfer, nullptr), _asks(asks)
    {
        window.rootOverlay().setOverlay(this);
    }
    void addPeer(const QString &key)
    {
        TabInfo tab;
        tab.key = key;
        tab.label = key;
        tab.page = new QWidget;
        _controller->add(tab);
    }

    int disposals = 0;
    QStringList removed;

protected:
    bool asksBeforeClosingTabs() const override { return _asks; }
    void beforeWindowCloses() override { ++disposals; }
    void tabRemoved(const QString &key) override { removed << key; }

private:
    bool _asks;
};

QStringList probeKeys(DesktopTabController *c)
{
    QStringList k;
    for (const TabInfo &t : c->state().tabs)
        k << t.key;
    return k;
}

} // namespace

class PeerTabsPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> window;
    std::unique_ptr<MultiWindowFacility> facility;
    QPointer<HostWindow> host;
    ProbeTabsPage *page = nullptr;

    void open(bool asks, bool preventClose)
    {
        host = HostWindow::of(facility->adoptWindow(7));
        page = new ProbeTabsPage(*window, 7, asks);
        host->setContent(page);
        host->resize(800, 600);
        facility->setPreventClose(7, preventClose);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.data()));
    }
    QWidget *confirmation() const
    {
        auto *d = page->findChild<QWidget *>(QStringLiteral("closeConfirmDialog"));
        return d && d->isVisible() ? d : nullptr;
    }
    void setConfirmOption(const QString &value)
    {
        awaitTask(window->coreBridge().binding().mainSetLocalOption(QStringLiteral("enable-confirm-closing-tabs"), value));
    }

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        window = startedWindow(DesktopType::fileTransfer);
        facility = std::make_unique<MultiWindowFacility>([](const QStringList &) {}, hostWindowFactory());
        window->setFacility(facility.get());
    }
    void cleanup()
    {
        delete host.data();
        facility.reset();
        window.reset();
    }

    // The window's title names the tab that shows: a tab added (or brought forward by another
    // window's request) is selected without the selection hook, and the title named the tab
    // shown before.
    void theTitleNamesTheTabThatShows()
    {
        open(true, true);
        page->addPeer(QStringLiteral("111222333"));
        QTRY_VERIFY2(host->windowTitle().startsWith(QStringLiteral("111222333")), qPrintable(host->windowTitle()));
        page->addPeer(QStringLiteral("444555666"));
        QTRY_VERIFY2(host->windowTitle().startsWith(QStringLiteral("444555666")), qPrintable(host->windowTitle()));
        // The first one brought forward again as a request for it does (no selection hook).
        page->controller()->jumpTo(0, false);
        QTRY_VERIFY2(host->windowTitle().startsWith(QStringLiteral("111222333")), qPrintable(host->windowTitle()));
        page->controller()->jumpTo(1);
        QTRY_VERIFY2(host->windowTitle().startsWith(QStringLiteral("444555666")), qPrintable(host->windowTitle()));
    }

    void closeButtonAsksOnlyWithSeveralTabs_data()
    {
        QTest::addColumn<QStringList>("peers");
        QTest::addColumn<bool>("windowAsks");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("asked");
        QTest::newRow("one tab, never asked") << QStringList{"111"} << true << QString() << false;
        QTest::newRow("two tabs, asked") << QStringList{"111", "222"} << true << QString() << true;
        QTest::newRow("two tabs, question switched off") << QStringList{"111", "222"} << true << QStringLiteral("N") << false;
        QTest::newRow("two tabs, a window that never asks") << QStringList{"111", "222"} << false << QString() << false;
    }
    void closeButtonAsksOnlyWithSeveralTabs()
    {
        QFETCH(QStringList, peers);
        QFETCH(bool, windowAsks);
        QFETCH(QString, option);
        QFETCH(bool, asked);
        setConfirmOption(option);
        open(windowAsks, true);
        for (const QString &p : peers)
            page->addPeer(p);
        Task<bool> closing = page->handleWindowCloseButton();
        if (asked) {
            QTRY_VERIFY(confirmation());
            QCOMPARE(page->controller()->length(), peers.size());
            QTest::mouseClick(confirmation()->findChild<QAbstractButton *>(QStringLiteral("closeConfirmOk")), Qt::LeftButton);
        }
        QTRY_VERIFY(closing.isReady());
        QVERIFY(awaitTask(std::move(closing)));
        QCOMPARE(page->controller()->length(), 0);
        // Clearing the tabs is no removal one by one: the window is left to the close button.
        QVERIFY(page->removed.isEmpty());
        QCOMPARE(page->closeAttempts(), 0);
        QCOMPARE(page->disposals, 1);
    }

    // "Cancel" on "Disconnect all devices?" keeps every tab and the window.
    void cancellingTheQuestionKeepsTheTabs()
    {
        open(true, true);
        page->addPeer(QStringLiteral("111"));
        page->addPeer(QStringLiteral("222"));
        Task<bool> closing = page->handleWindowCloseButton();
        QTRY_VERIFY(confirmation());
        QTest::mouseClick(confirmation()->findChild<QAbstractButton *>(QStringLiteral("closeConfirmCancel")), Qt::LeftButton);
        QTRY_VERIFY(closing.isReady());
        QVERIFY(!awaitTask(std::move(closing)));
        QCOMPARE(probeKeys(page->controller()), (QStringList{"111", "222"}));
        QCOMPARE(page->disposals, 0);
        QVERIFY(host->isVisible());
    }

    // A window that keeps itself on its first close requests is asked again until it hides.
    void theLastTabGoneClosesTheWindowUntilItHides()
    {
        open(false, true);
        int requests = 0;
        connect(host, &HostWindow::closeRequested, host, [&requests, this] {
            if (++requests == 3)
                host->hide();
        });
        page->addPeer(QStringLiteral("111"));
        page->addPeer(QStringLiteral("222"));
        page->controller()->closeBy(QStringLiteral("111"));
        QCOMPARE(requests, 0);
        page->controller()->closeBy(QStringLiteral("222"));
        QCOMPARE(page->removed, (QStringList{"111", "222"}));
        QCOMPARE(requests, 1);
        QTRY_VERIFY(host->isHidden());
        QCOMPARE(requests, 3);
        QCOMPARE(page->closeAttempts(), 3);
        QCOMPARE(page->disposals, 3);
    }

    // A window that may close goes for good at the first attempt.
    void aWindowThatMayCloseGoesAtOnce()
    {
        open(false, false);
        page->addPeer(QStringLiteral("111"));
        page->controller()->closeBy(QStringLiteral("111"));
        QTRY_VERIFY(!host);
    }

    // A tab that arrives while the window is being closed keeps it open.
    void aNewTabStopsTheClosing()
    {
        open(false, true);
        int requests = 0;
        connect(host, &HostWindow::closeRequested, host, [&requests, this] {
            if (++requests == 1)
                page->addPeer(QStringLiteral("222"));
        });
        page->addPeer(QStringLiteral("111"));
        page->controller()->clear();
        awaitTask(page->loopCloseWindow());
        QCOMPARE(requests, 1);
        QCOMPARE(page->closeAttempts(), 1);
        QCOMPARE(probeKeys(page->controller()), QStringList{"222"});
        QVERIFY(host->isVisible());
    }
};

TESSAVON_TEST_MAIN(PeerTabsPageTest)
#include "peer_tabs_page_test.moc"
