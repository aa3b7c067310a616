// The keyboard of a session as a user meets it through the toolbar's keyboard menu: the input
// source switched away and back, the tab closed and opened again in the reused window, View
// Mode on and off. Keys are typed after every step.
#include "journey_support.h"

#include "foundation/window_state.h"
#include "widgets/session/remote_input.h"
#include "pages/screen/image_paint.h"
#include "widgets/session/remote_toolbar.h"

#include <QMenu>

class KeyboardJourneyTest : public QObject {
    Q_OBJECT

    // The keys the peer received from this session (each key down and up).
    static int keysSent(RemotePage *page)
    {
        int n = 0;
        const QString sid = page->session()->sessionId.toString(QUuid::WithoutBraces);
        for (const QJsonObject &call : CoreTestApi::instance().callsOf(QStringLiteral("session_handle_ui_key_event")))
            if (call.value("args").toObject().value("sessionId").toString() == sid)
                ++n;
        return n;
    }
    static int mouseSent(RemotePage *page)
    {
        int n = 0;
        const QString sid = page->session()->sessionId.toString(QUuid::WithoutBraces);
        for (const QJsonObject &call : CoreTestApi::instance().callsOf(QStringLiteral("session_send_mouse")))
            if (call.value("args").toObject().value("sessionId").toString() == sid)
                ++n;
        return n;
    }
    // A click into the picture (which gives the page the keyboard), one key, and a click
    // that the peer receives after the key: once it is there, so is the key, if it was sent.
    static bool typeInto(RemotePage *page)
    {
        ImagePaint *paint = page->imagePaint();
        QTest::mouseClick(paint, Qt::LeftButton, {}, paint->imageRect().center());
        QTest::keyClick(page->keyScope(), Qt::Key_A, {}, 1);
        const int before = mouseSent(page);
        QTest::mouseClick(paint, Qt::LeftButton, {}, paint->imageRect().center());
        return QTest::qWaitFor([page, before] { return mouseSent(page) > before; }, scaledTimeout(5000));
    }
    // Opens the toolbar's keyboard menu and clicks the entry, as the user does.
    static bool chooseInKeyboardMenu(RemotePage *page, const QString &entry)
    {
        auto *toolbar = page->findChild<RemoteToolbar *>();
        QAbstractButton *button = toolbar ? toolbar->findChild<QAbstractButton *>(QStringLiteral("keyboardMenu")) : nullptr;
        if (!button || !QTest::qWaitFor([button] { return button->isVisible(); }, scaledTimeout(5000)))
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        QMenu *menu = nullptr;
        QAction *action = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    menu = toolbar->currentMenu();
                    action = menu && menu->isVisible() ? menu->findChild<QAction *>(entry) : nullptr;
                    return action != nullptr;
                },
                scaledTimeout(5000)))
            return false;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return true;
    }
    static RemotePage *connectAndShow(JourneyWindows &w, const QString &peer)
    {
        w.connect(peer);
        RemotePage *page = nullptr;
        // Typed into once its window is on the screen: nobody types into a hidden window.
        if (!QTest::qWaitFor(
                [&] { return onScreen(w.host(1)) && w.tabs(1) && (page = w.tabs(1)->pageOf(peer)) && showsFrames(page) && page->toolbarShown(); },
                scaledTimeout(8000)))
            return nullptr;
        return page;
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }

    // A session that began while the first input source was chosen (the native core takes
    // the keyboard itself) never sent a key again once the user had switched back to the
    // second: the menu said "Input source 2", and "Keys:" stayed empty.
    void keysReachThePeerAfterEveryStep()
    {
        JourneyWindows w;
        const QString peer = QStringLiteral("222333444");
        RemotePage *page = connectAndShow(w, peer);
        QVERIFY(page);
        QVERIFY(typeInto(page));
        QTRY_COMPARE(keysSent(page), 2);

        // The first input source: the keys are the native core's own now.
        QVERIFY(chooseInKeyboardMenu(page, QStringLiteral("input_source_1_tip")));
        QTRY_COMPARE(page->session()->window().windowState().getInputSource(), QStringLiteral("Input source 1"));
        QVERIFY(typeInto(page));
        QCOMPARE(keysSent(page), 2);

        // Every tab closed; the same peer again, in the reused window.
        w.tabs(1)->controller()->closeBy(peer);
        QTRY_VERIFY_WITH_TIMEOUT(!onScreen(w.host(1)), 5000);
        page = connectAndShow(w, peer);
        QVERIFY(page);
        QVERIFY(typeInto(page));
        QCOMPARE(keysSent(page), 0);

        // Back to the second source: the keys go to the peer again.
        QVERIFY(chooseInKeyboardMenu(page, QStringLiteral("input_source_2_tip")));
        QTRY_COMPARE(page->session()->window().windowState().getInputSource(), QStringLiteral("Input source 2"));
        QVERIFY(typeInto(page));
        QTRY_COMPARE_WITH_TIMEOUT(keysSent(page), 2, 5000);

        // View Mode on: nothing; off: keys again.
        QVERIFY(chooseInKeyboardMenu(page, QStringLiteral("View Mode")));
        QTRY_VERIFY(page->session()->sessionState()->viewOnly());
        QVERIFY(chooseInKeyboardMenu(page, QStringLiteral("View Mode")));
        QTRY_VERIFY(!page->session()->sessionState()->viewOnly());
        QVERIFY(typeInto(page));
        QTRY_COMPARE_WITH_TIMEOUT(keysSent(page), 4, 5000);
    }
};

TESSAVON_TEST_MAIN(KeyboardJourneyTest)
#include "keyboard_journey_test.moc"
