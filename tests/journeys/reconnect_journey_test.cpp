#include "support/journey_app.h"

#include <QJsonObject>

using journey::App;

namespace {

enum class CloseBy { captionButton, taskbar, passwordDialogCancel };

void setLocalOption(App &app, const QString &key, const QString &value)
{
    awaitTask(app.mainContext()->coreBridge().binding().mainSetLocalOption(key, value));
}

int sessionStarts(const QString &peerId)
{
    int n = 0;
    for (const QJsonObject &call : CoreTestApi::instance().callsOf(QStringLiteral("session_add_sync")))
        if (call.value(QStringLiteral("args")).toObject().value(QStringLiteral("id")).toString() == peerId)
            ++n;
    return n;
}

} // namespace

Q_DECLARE_METATYPE(CloseBy)

// Connect from the main window, close the session window, connect again: the closed window
// is hidden and reused, and the main window is told.
class ReconnectJourneyTest : public QObject {
    Q_OBJECT
private slots:
    void init() { CoreTestApi::instance().reset(); }

    // Once a session window had been closed, Connect did nothing until the program restarted
    // ("window 1 does not answer calls"): the closed window was deleted but stayed listed.
    void connectCloseConnectAgain_data()
    {
        QTest::addColumn<bool>("tabs");
        QTest::addColumn<CloseBy>("closeBy");
        QTest::addColumn<QString>("peer");
        QTest::newRow("tabs on, caption close") << true << CloseBy::captionButton << "222333444";
        QTest::newRow("tabs on, taskbar close") << true << CloseBy::taskbar << "222333444";
        QTest::newRow("tabs on, cancel the password") << true << CloseBy::passwordDialogCancel << "123456789";
        QTest::newRow("tabs off, caption close") << false << CloseBy::captionButton << "222333444";
        QTest::newRow("tabs off, cancel the password") << false << CloseBy::passwordDialogCancel << "123456789";
    }
    void connectCloseConnectAgain()
    {
        QFETCH(bool, tabs);
        QFETCH(CloseBy, closeBy);
        QFETCH(QString, peer);
        App app;
        QTRY_VERIFY(app.mainReady());
        setLocalOption(app, QStringLiteral("enable-open-new-connections-in-tabs"), tabs ? QString() : QStringLiteral("N"));

        for (int round = 1; round <= 2; ++round) {
            LogCapture log;
            app.connectTo(peer);
            QTRY_COMPARE(app.shownWindows(), QList<int>{1});
            QCOMPARE(app.facility->subWindowIds(), QList<int>{1});
            QTRY_COMPARE(app.tabKeys(1), QStringList{peer});
            QTRY_COMPARE(sessionStarts(peer), round);
            // The sub-window registers itself with the main window by a call between windows,
            // answered on a later turn: it may come after the tab and the session start.
            QTRY_VERIFY(app.manager().activeWindowIds().contains(1));
            RemotePage *page = app.page(1, peer);
            QVERIFY(page);
            switch (closeBy) {
            case CloseBy::captionButton: {
                QTRY_VERIFY(app.showsPicture(1, peer));
                auto *close = journey::visibleChildOf<QWidget>(app.window(1), QStringLiteral("closeButton"));
                QVERIFY(close);
                QTest::mouseClick(close, Qt::LeftButton);
                break;
            }
            case CloseBy::taskbar:
                QTRY_VERIFY(app.showsPicture(1, peer));
                app.window(1)->close();
                break;
            case CloseBy::passwordDialogCancel: {
                QTRY_VERIFY(journey::visibleChild(page, QStringLiteral("loginDialog")));
                auto *cancel = journey::visibleChildOf<QAbstractButton>(page, QStringLiteral("cancelButton"));
                QVERIFY(cancel);
                QTest::mouseClick(cancel, Qt::LeftButton);
                break;
            }
            }
            // Hidden, kept for reuse, and no longer active for the main window.
            QTRY_VERIFY(!app.window(1) || !app.window(1)->isVisible());
            QVERIFY(app.window(1));
            QTRY_VERIFY(app.manager().inactiveWindowIds().contains(1));
            QVERIFY(!app.manager().activeWindowIds().contains(1));
            QCOMPARE(app.tabKeys(1), QStringList{});
            QTRY_VERIFY(log.contains(QStringLiteral("[Main] call windowHidden(")));
            QVERIFY(!log.contains(QStringLiteral("does not answer calls")));
            QVERIFY(app.mainWindow()->isVisible());
        }
        // The second round picked its session up to the picture.
        QCOMPARE(app.facility->subWindowIds(), QList<int>{1});
    }

    // Tabs off, two peers, two windows: closing one leaves the other; the next connection
    // takes the hidden one.
    void twoWindowsOneClosedIsReused()
    {
        App app;
        QTRY_VERIFY(app.mainReady());
        setLocalOption(app, QStringLiteral("enable-open-new-connections-in-tabs"), QStringLiteral("N"));
        app.connectTo(QStringLiteral("222333444"));
        QTRY_VERIFY(app.showsPicture(1, QStringLiteral("222333444")));
        app.connectTo(QStringLiteral("123456789"));
        QTRY_COMPARE(app.shownWindows(), (QList<int>{1, 2}));
        QTRY_COMPARE(app.tabKeys(2), QStringList{QStringLiteral("123456789")});

        QTest::mouseClick(journey::visibleChildOf<QWidget>(app.window(1), QStringLiteral("closeButton")), Qt::LeftButton);
        QTRY_COMPARE(app.shownWindows(), QList<int>{2});
        QTRY_VERIFY(app.manager().inactiveWindowIds().contains(1));
        QCOMPARE(app.manager().activeWindowIds(), (QList<int>{0, 2}));

        // The same peer again: its window was closed, so the hidden one is reused.
        app.connectTo(QStringLiteral("222333444"));
        QTRY_COMPARE(app.shownWindows(), (QList<int>{1, 2}));
        QTRY_VERIFY(app.showsPicture(1, QStringLiteral("222333444")));
        QCOMPARE(app.facility->subWindowIds(), (QList<int>{1, 2}));
        QTRY_VERIFY(app.manager().activeWindowIds().contains(1));

        // The open one is brought forward, not opened twice.
        app.connectTo(QStringLiteral("123456789"));
        QTRY_VERIFY(app.window(2)->isVisible());
        QCOMPARE(app.facility->subWindowIds(), (QList<int>{1, 2}));
        QCOMPARE(app.tabKeys(2), QStringList{QStringLiteral("123456789")});
    }
};

TESSAVON_JOURNEY_MAIN(ReconnectJourneyTest)
#include "reconnect_journey_test.moc"
