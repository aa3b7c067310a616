// "Use all my displays for the remote session" on a computer of two screens, with a peer of two
// displays: the session's window goes full screen on the first screen showing display 0, and
// display 1 opens as a session of its own, full screen on the second screen. (The windows for
// the other displays were once never opened: nothing acted on the request.)
#include "journey_support.h"

#include "foundation/window_state.h"
#include "widgets/window/window_action_panel.h"

#include <QScreen>

class AllDisplaysJourneyTest : public QObject {
    Q_OBJECT

    static QScreen *screenOf(HostWindow *host) { return host ? QGuiApplication::screenAt(host->geometry().center()) : nullptr; }

private slots:
    void init() { CoreTestApi::instance().reset(); }

    void eachDisplayFillsAScreenOfItsOwn()
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        JourneyWindows w;
        // A session window closed before: it is kept hidden and taken again by the next
        // connection (the display once came as a second tab of that window, which was still
        // counted as free when the display asked for a window).
        w.connect(QStringLiteral("555666777"));
        QTRY_VERIFY(w.tabs(1));
        QTRY_VERIFY(onScreen(w.host(1)));
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(w.tabs(1)->pageOf(QStringLiteral("555666777"))), 8000);
        QPointer<HostWindow> closed = w.host(1);
        // (The frame it came up with: the program's first, the user gave none.)
        const QRect usersFrame = closed->frame();
        auto *panel = w.tabs(1)->findChild<WindowActionPanel *>(QStringLiteral("windowActionPanel"));
        QVERIFY(panel);
        QTest::mouseClick(panel->findChild<QAbstractButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!onScreen(closed), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.manager().activeWindowIds().contains(1), 5000);

        CoreTestApi::instance().override(QStringLiteral("session_get_use_all_my_displays_for_the_remote_session"), QStringLiteral("[\"Y\", true]"), -1);
        w.connect(QStringLiteral("222333444"));
        QTRY_VERIFY(w.tabs(1));
        RemotePage *first = nullptr;
        QTRY_VERIFY((first = w.tabs(1)->pageOf(QStringLiteral("222333444"))));
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(first), 8000);

        // The first window: display 0, full screen on the first screen.
        QTRY_VERIFY_WITH_TIMEOUT(w.host(1)->isFullScreen(), 5000);
        QCOMPARE(screenOf(w.host(1)), screens.at(0));
        QCOMPARE(first->currentDisplay(), std::optional<int>(0));
        const QList<QJsonObject> switches = CoreTestApi::instance().callsOf(QStringLiteral("session_switch_display"));
        QVERIFY(!switches.isEmpty());
        QCOMPARE(switches.first().value("args").toObject().value("value").toArray(), (QJsonArray{0}));

        // Display 1 in a window of its own, full screen on the second screen, showing it.
        QTRY_VERIFY_WITH_TIMEOUT(w.tabs(2), 5000);
        RemotePage *second = nullptr;
        QTRY_VERIFY((second = w.tabs(2)->pageOf(QStringLiteral("222333444"))));
        // None until the session has heard of the peer.
        QTRY_COMPARE_WITH_TIMEOUT(second->currentDisplay(), std::optional<int>(1), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(w.host(2)->isFullScreen(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(screenOf(w.host(2)), screens.at(1), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(showsFrames(second), 8000);
        QCOMPARE(second->currentDisplay(), std::optional<int>(1));
        QCOMPARE(screenOf(w.host(1)), screens.at(0));
        QCOMPARE(first->currentDisplay(), std::optional<int>(0));
        QCOMPARE(JourneyWindows::keys(w.tabs(1)), QStringList{QStringLiteral("222333444")});
        QCOMPARE(JourneyWindows::keys(w.tabs(2)), QStringList{QStringLiteral("222333444")});

        // Two displays, two windows: the new window does not spread the session once more.
        QSignalSpy created(w.facility.get(), &MultiWindowFacility::handlerInstalled);
        QVERIFY(!created.wait(scaledTimeout(1500)));
        QVERIFY(!w.host(3));
        QVERIFY(w.host(1)->isFullScreen() && w.host(2)->isFullScreen());
        // Each window asked for the other displays at most once: the display window never.
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_switch_display")).size(), switches.size());
        saveShot(w.host(1), QStringLiteral("all-displays-screen0"));
        saveShot(w.host(2), QStringLiteral("all-displays-screen1"));

        // Both windows closed, display 1's first: the next connection takes them again (kept
        // hidden), and each goes full screen on its screen once more. (Display 1's window once
        // came back as a small window: the screen of a window taken again was not used.)
        for (int id : {2, 1}) {
            QPointer<HostWindow> host = w.host(id);
            auto *bar = w.tabs(id)->findChild<WindowActionPanel *>(QStringLiteral("windowActionPanel"));
            QVERIFY(bar);
            QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!onScreen(host), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!w.manager().activeWindowIds().contains(id), 5000);
        }
        w.connect(QStringLiteral("222333444"));
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(w.host(1)) && onScreen(w.host(2)), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(w.host(1)->isFullScreen() && w.host(2)->isFullScreen(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(screenOf(w.host(1)), screens.at(0), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(screenOf(w.host(2)), screens.at(1), 5000);
        QCOMPARE(w.host(2)->geometry(), screens.at(1)->geometry());
        QVERIFY(!w.host(3));

        // The setting turned off, both closed: the next connection takes window 1 again as a
        // window of the user's, with the frame it had before the spread (it once came back
        // 600 x 400 near the screen's corner, where the program had put it on the way to full
        // screen, and a move of the user's then stored that size for every later window).
        for (int id : {2, 1}) {
            QPointer<HostWindow> host = w.host(id);
            auto *bar = w.tabs(id)->findChild<WindowActionPanel *>(QStringLiteral("windowActionPanel"));
            QVERIFY(bar);
            QTest::mouseClick(bar->findChild<QAbstractButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!onScreen(host), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!w.manager().activeWindowIds().contains(id), 5000);
        }
        CoreTestApi::instance().override(QStringLiteral("session_get_use_all_my_displays_for_the_remote_session"), QStringLiteral("[\"N\", true]"), -1);
        w.connect(QStringLiteral("222333444"));
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(w.host(1)), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.host(1)->isFullScreen(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w.host(1)->frame(), usersFrame, 5000);
        // The frame the window first came up with was the program's: it stays the program's (a
        // frame is kept only once the user gives one).
        QCOMPARE(w.host(1)->userFrame(), std::optional<QRect>());
        QVERIFY(!onScreen(w.host(2)));
    }
};

TESSAVON_TEST_MAIN(AllDisplaysJourneyTest)
#include "all_displays_journey_test.moc"
