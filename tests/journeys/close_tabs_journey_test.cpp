// A remote window with two tabs: its close button asks "Disconnect all devices?" inside the
// window; Cancel keeps both sessions, OK with the box unticked closes them and stops asking.
// (The close button of a window with several tabs once did nothing: the window-wide dialogs
// had no overlay in a remote window.)
#include "journey_support.h"

#include "widgets/window/window_action_panel.h"

#include <QCheckBox>

class CloseTabsJourneyTest : public QObject {
    Q_OBJECT

    static QAbstractButton *captionButton(ConnectionTabPage *tabs, const QString &name)
    {
        auto *panel = tabs->findChild<WindowActionPanel *>(QStringLiteral("windowActionPanel"));
        return panel ? panel->findChild<QAbstractButton *>(name) : nullptr;
    }
    // A hidden dialog counts as no question, so waiting for null here works whether Cancel deletes
    // the dialog or only hides it.
    static QWidget *confirmation(ConnectionTabPage *tabs)
    {
        QWidget *d = tabs->window()->findChild<QWidget *>(QStringLiteral("closeConfirmDialog"));
        return d && d->isVisible() ? d : nullptr;
    }

private slots:
    // QtTest runs this before each test function and each data row. The exact session_close counts
    // below need a record without calls from an earlier test.
    void init() { CoreTestApi::instance().reset(); }

    void twoTabsCloseTheWindowAfterConfirming()
    {
        JourneyWindows w;
        w.connect(QStringLiteral("222333444"));
        QTRY_VERIFY(w.tabs(1));
        QTRY_VERIFY(onScreen(w.host(1)));
        ConnectionTabPage *tabs = w.tabs(1);
        w.connect(QStringLiteral("555666777"));
        // The second connection must join the first window as a tab, in this order; in a window of
        // its own there would be no several tabs to ask about.
        QTRY_COMPARE(JourneyWindows::keys(tabs), (QStringList{"222333444", "555666777"}));
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(tabs->pageOf(QStringLiteral("555666777"))), 8000);
        // Becomes null if closing deletes the window, where a raw pointer would dangle in the
        // later checks.
        QPointer<HostWindow> host = w.host(1);
        QVERIFY(onScreen(host));

        // First attempt: the question shows in the window, Cancel keeps everything.
        QAbstractButton *close = captionButton(tabs, QStringLiteral("closeButton"));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(confirmation(tabs));
        QVERIFY(visibleLabel(QStringLiteral("Disconnect all devices?"), confirmation(tabs)));
        auto *box = confirmation(tabs)->findChild<QCheckBox *>(QStringLiteral("confirmClosingTabsBox"));
        QVERIFY(box && box->isChecked());
        QCOMPARE(box->text(), QStringLiteral("Confirm before closing multiple tabs"));
        QTest::mouseClick(confirmation(tabs)->findChild<QAbstractButton *>(QStringLiteral("closeConfirmCancel")), Qt::LeftButton);
        QTRY_VERIFY(!confirmation(tabs));
        // The next checks are that nothing happened, and they would pass at once. This pause gives
        // a close that wrongly follows Cancel time to show up.
        WindowsFixture::settle(100);
        QCOMPARE(JourneyWindows::keys(tabs), (QStringList{"222333444", "555666777"}));
        QVERIFY(onScreen(host));
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("session_close")).isEmpty());

        // Second attempt: untick the box, OK: both sessions close, the window goes, and the
        // choice is stored.
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_VERIFY(confirmation(tabs));
        // Looked up again, because the second question may be a new dialog and the old pointer may
        // be stale.
        box = confirmation(tabs)->findChild<QCheckBox *>(QStringLiteral("confirmClosingTabsBox"));
        // A click toggles the box, so it ends unticked only because the question comes up with it
        // ticked.
        box->click();
        QTest::mouseClick(confirmation(tabs)->findChild<QAbstractButton *>(QStringLiteral("closeConfirmOk")), Qt::LeftButton);
        QPointer<ConnectionTabPage> tabsGuard = tabs;
        // A deleted tab page counts as closed too; the null test comes first so that the keys are
        // read only from a living page.
        QTRY_VERIFY(!tabsGuard || JourneyWindows::keys(tabsGuard).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!onScreen(host), 5000);
        // One call for each session: two tabs, two calls.
        QTRY_COMPARE_WITH_TIMEOUT(CoreTestApi::instance().callsOf(QStringLiteral("session_close")).size(), 2, 5000);
        QTRY_COMPARE(w.main->coreBridge().binding().mainGetLocalOption(QStringLiteral("enable-confirm-closing-tabs")), QStringLiteral("N"));
    }

    void oneTabClosesWithoutAQuestion()
    {
        JourneyWindows w;
        w.connect(QStringLiteral("555666777"));
        QTRY_VERIFY(w.tabs(1));
        QTRY_VERIFY(onScreen(w.host(1)));
        ConnectionTabPage *tabs = w.tabs(1);
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(tabs->pageOf(QStringLiteral("555666777"))), 8000);
        QPointer<HostWindow> host = w.host(1);
        QPointer<ConnectionTabPage> guard = tabs;
        QTest::mouseClick(captionButton(tabs, QStringLiteral("closeButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!onScreen(host), 5000);
        QVERIFY(!guard || !confirmation(guard));
        QTRY_COMPARE_WITH_TIMEOUT(CoreTestApi::instance().callsOf(QStringLiteral("session_close")).size(), 1, 5000);
    }

    void theNewConnectionButtonBringsTheMainWindowForward_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("remote desktop") << QStringLiteral("remote desktop");
        // These two had no such button in their caption.
        QTest::newRow("file transfer") << QStringLiteral("file transfer");
        QTest::newRow("port forward") << QStringLiteral("port forward");
    }
    void theNewConnectionButtonBringsTheMainWindowForward()
    {
        QFETCH(QString, kind);
        JourneyWindows w;
        const QString peer = QStringLiteral("555666777");
        // The strings must match the data rows exactly, as any other kind falls through to the
        // port forward.
        if (kind == QLatin1String("remote desktop")) {
            w.connect(peer);
            QTRY_VERIFY(w.tabs(1));
        } else if (kind == QLatin1String("file transfer")) {
            // Runs an event loop until the coroutine has finished, so the test function itself
            // need not be one.
            QCoro::waitFor(w.manager().newFileTransfer(peer));
        } else {
            QCoro::waitFor(w.manager().newPortForward(peer, false));
        }
        QTRY_VERIFY(onScreen(w.host(1)));
        QAbstractButton *add = nullptr;
        // The assignment is part of the condition, so each retry searches again and the button
        // found is kept for the lines below.
        QTRY_VERIFY((add = w.host(1)->findChild<QAbstractButton *>(QStringLiteral("newConnectionButton"))));
        QVERIFY(add->isVisible());
        QCOMPARE(static_cast<ActionIcon *>(add)->options().message, QStringLiteral("New Connection"));
        // Hidden first, so that its being visible afterwards shows the click brought it back.
        w.mainHost->hide();
        QTest::mouseClick(add, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.mainHost->isVisible(), 5000);
    }
};

TESSAVON_TEST_MAIN(CloseTabsJourneyTest)
#include "close_tabs_journey_test.moc"
