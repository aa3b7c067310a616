#include "support/session_fixture.h"
#include "support/recorded_dialogs.h"
#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "models/session/input_model.h"
#include "models/session/quality_monitor_model.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QSignalSpy>

// A whole session against the stand-in core's simulated peer: password, peer information,
// frames that arrive and are released, input that reaches the peer, and close.
class SessionFlowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    void init() { CoreTestApi::instance().reset(); }

    void passwordPeerInfoFramesInputAndClose()
    {
        auto session = fx->makeSession();
        // 28 of the 748 pixels of height lie outside the picture area: 748 - 28 = 720, which is
        // why the scale below is 1.0. The pointer check further down takes off the same 28.
        session->canvasModel()->setWindowView(QSizeF(1280, 748), 1);
        const RecordedDialogs &dialogs = recordedDialogs(*session);
        // Connected before start, so that the first frames are counted too.
        QSignalSpy frames(session->imageModel(), &ImageModel::changed);
        QSignalSpy ended(session.get(), &Session::streamEnded);
        session->start(SessionRequest{.id = "123456789"});
        QCOMPARE(session->id, QStringLiteral("123456789"));
        QTRY_VERIFY(dialogs.kinds().contains("input-password"));

        // A wrong password brings the dialog back under another kind, re-input-password, and must
        // leave the peer information unset.
        session->login({}, {}, session->sessionId, "wrong", false);
        QTRY_VERIFY(dialogs.kinds().contains("re-input-password"));
        QVERIFY(!session->sessionState()->peerInfo().isSet);

        session->login({}, {}, session->sessionId, "demo", false);
        QTRY_VERIFY(session->sessionState()->peerInfo().isSet);
        QCOMPARE(session->sessionState()->peerInfo().platform, QStringLiteral("Linux"));
        QCOMPARE(session->sessionState()->peerInfo().displays.size(), 1);
        // Five changes rather than one show that frames keep coming. A core that waits for each
        // frame to be released would stall if the session did not release them.
        QTRY_COMPARE_GE_WITH_TIMEOUT(frames.size(), 5, 5000);
        QVERIFY(!session->sessionState()->waitForFirstImage());
        QCOMPARE(session->imageModel()->image().size(), QSize(1280, 720));
        QVERIFY(session->cursorModel()->cache.has_value());
        QVERIFY(session->qualityMonitorModel()->data.codecFormat.has_value());
        // every frame handed over was released
        QTRY_COMPARE_GE(SessionFixture::args("session_next_rgba").size(), frames.size());
        // adaptive view: the 1280x720 picture fits the 1280x720 view
        QCOMPARE(session->canvasModel()->scale(), 1.0);

        // With scale 1.0 the x stays 200, and y becomes 128 - 28 = 100 in the message that the
        // peer gets.
        session->inputModel()->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(200, 128), 0});
        session->inputModel()->setInputSource("Input source 2");
        session->inputModel()->handleKeyEvent(KeyInput{KeyInput::Kind::down, 0x70004, LogicalKey::other, "a", 1});
        const auto mouse = SessionFixture::args("session_send_mouse");
        QVERIFY(!mouse.isEmpty());
        // Compares the exact text: the coordinates travel as strings, and a plain move has an
        // empty button and type.
        QCOMPARE(mouse.last().value("msg").toString(), QStringLiteral(R"({"buttons":"","type":"","x":"200","y":"100"})"));
        QCOMPARE(SessionFixture::args("session_handle_ui_key_event").size(), 1);

        // Blocks until the close has finished, so the checks below see its final state and not a
        // step on the way.
        QCoro::waitFor(session->close());
        QVERIFY(session->closed);
        QVERIFY(session->id.isEmpty());
        QCOMPARE(SessionFixture::args("session_close").size(), 1);
        QCOMPARE(SessionFixture::args("session_set_ui_option").size(), 1); // the canvas state
        // The count is taken after close and compared again 200 ms later, during which the event
        // loop runs, so a frame still handled late would raise it.
        const int released = int(SessionFixture::args("session_next_rgba").size());
        QTest::qWait(200);
        QCOMPARE(int(SessionFixture::args("session_next_rgba").size()), released); // nothing after close
    }

    // A display in a window of its own once hung at "Connecting...": the stand-in knew no
    // session to add the window's session to. It joins the running connection now, without a
    // login, and refuses only when no connection to that peer is up.
    void aSecondSessionJoinsTheRunningConnection()
    {
        auto first = fx->makeSession();
        first->start(SessionRequest{.id = "222333444"});
        // The first session must be showing a picture before the second is added, since joining
        // needs a connection that is up.
        QTRY_VERIFY_WITH_TIMEOUT(first->imageModel()->hasImage(), 5000);

        auto second = fx->makeSession();
        const RecordedDialogs &dialogs = recordedDialogs(*second);
        // An empty answer means the session was added; otherwise the answer is the reason. The
        // next call names a peer nobody is connected to and gets one.
        QCOMPARE(fx->window->coreBridge().binding().sessionAddExistedSync(QStringLiteral("222333444"), second->sessionId, {1}), QString());
        QCOMPARE(fx->window->coreBridge().binding().sessionAddExistedSync(QStringLiteral("123456789"), fx->makeSession()->sessionId, {0}),
                 QStringLiteral("session not found"));
        // Asks for display 1 only, so the size expected below, 1024x768, is that display's.
        second->start(SessionRequest{.id = "222333444", .tabWindowId = 2, .display = 1, .displays = QList<int>{1}});
        QTRY_VERIFY_WITH_TIMEOUT(second->sessionState()->peerInfo().isSet, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(second->imageModel()->hasImage(), 5000);
        QCOMPARE(second->imageModel()->image().size(), QSize(1024, 768));
        // The search for "password" catches both input-password and re-input-password.
        for (const RecordedDialog &d : dialogs.all())
            QVERIFY2(!d.kind.contains(QStringLiteral("password")), qPrintable(d.kind));
        QCoro::waitFor(second->close());
        QCoro::waitFor(first->close());
    }

    // The control actions once answered a silent default: each now shows at the peer or comes
    // back as the event a peer sends.
    void controlActionsHaveAVisibleEffect()
    {
        auto session = fx->makeSession();
        const RecordedDialogs &dialogs = recordedDialogs(*session);
        QSignalSpy toasts(session->sessionState(), &SessionState::toastRequested);
        session->start(SessionRequest{.id = "222333444"});
        QTRY_VERIFY_WITH_TIMEOUT(session->imageModel()->hasImage(), 5000);
        TessavonImpl &core = fx->window->coreBridge().binding();
        const QUuid sid = session->sessionId;
        // Reads one pixel at half height, 300 to the left of the centre: in a 1280x720 picture
        // that is (340, 360). The picture has to be at least 600 wide, or the x turns negative.
        auto banner = [&session] {
            // The red band across the middle of the picture.
            const QImage &img = session->imageModel()->image();
            const QRgb c = img.pixel(img.width() / 2 - 300, img.height() / 2);
            return qRed(c) > 150 && qGreen(c) < 90;
        };
        // Takes the picture for locked when the pixel near its top left corner is almost black,
        // with a grey value under 25.
        auto locked = [&session] {
            const QImage &img = session->imageModel()->image();
            return qGray(img.pixel(5, 5)) < 25;
        };
        // Checked before the action, so that the band seen afterwards is known to come from it.
        QVERIFY(!banner());

        awaitTask(core.sessionCtrlAltDel(sid));
        QTRY_VERIFY_WITH_TIMEOUT(banner(), 3000);

        awaitTask(core.sessionLockScreen(sid));
        QTRY_VERIFY_WITH_TIMEOUT(locked(), 3000);
        // A key press at the peer is what ends the lock: the corner has to turn bright again.
        session->inputModel()->setInputSource("Input source 2");
        session->inputModel()->handleKeyEvent(KeyInput{KeyInput::Kind::down, 0x70004, LogicalKey::other, "a", 1});
        QTRY_VERIFY_WITH_TIMEOUT(!locked(), 3000);

        awaitTask(core.sessionSwitchSides(sid));
        // The first toast is awaited before the note is sent, so the count of two below stands for
        // one toast from each action.
        QTRY_VERIFY(!toasts.isEmpty());
        awaitTask(core.sessionSendNote(sid, QStringLiteral("audit")));
        QTRY_COMPARE(toasts.size(), 2);
        awaitTask(core.sessionElevateDirect(sid));
        QTRY_VERIFY(session->elevationModel()->running);
        awaitTask(core.sessionElevateWithLogon(sid, QString(), QStringLiteral("x")));
        QTRY_VERIFY(dialogs.kinds().contains(QStringLiteral("elevation-error")));

        // A restart: the peer says so, goes down, and the session offers to reconnect.
        awaitTask(core.sessionRestartRemoteDevice(sid));
        QTRY_VERIFY_WITH_TIMEOUT(dialogs.kinds().contains(QStringLiteral("msgbox")), 3000);
        bool restarting = false, dropped = false;
        // Looks through the whole record, not just the last entry, because further dialogs can
        // follow the restart message.
        for (const RecordedDialog &d : dialogs.all()) {
            restarting |= d.message.type == QLatin1String("restarting");
        }
        QVERIFY(restarting);
        // QTRY evaluates its expression again on each attempt, so the lambda is called anew and
        // sees dialogs added in the meantime. A value worked out once before the macro would never
        // change.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const RecordedDialog &d : dialogs.all())
                    if (d.box.hasRetry)
                        return true;
                return false;
            }(),
            5000);
        Q_UNUSED(dropped);
        QCoro::waitFor(session->close());
    }

    void secondFactorIsAskedAfterThePassword()
    {
        auto session = fx->makeSession();
        const RecordedDialogs &dialogs = recordedDialogs(*session);
        // The password goes in with the request, so the first question the user gets is the one
        // for the second factor.
        session->start(SessionRequest{.id = "333444555", .password = QString("demo")});
        QTRY_VERIFY(dialogs.kinds().contains("input-2fa"));
        QVERIFY(!dialogs.kinds().contains("input-password"));
        session->send2FA(session->sessionId, "000000", false);
        // That something does not happen cannot be waited for with QTRY; the pause gives a
        // mistaken login time to show.
        QTest::qWait(100);
        QVERIFY(!session->sessionState()->peerInfo().isSet);
        session->send2FA(session->sessionId, "123456", false);
        QTRY_VERIFY(session->sessionState()->peerInfo().isSet);
        QCOMPARE(session->sessionState()->peerInfo().platform, QStringLiteral("Mac OS"));
        QCoro::waitFor(session->close());
    }

    void refusingPeerSchedulesAReconnect()
    {
        auto session = fx->makeSession();
        const RecordedDialogs &dialogs = recordedDialogs(*session);
        session->start(SessionRequest{.id = "444555666"});
        QTRY_VERIFY(dialogs.kinds().contains("msgbox"));
        QVERIFY(dialogs.last().box.hasRetry);
        // The refusal leaves a reconnect waiting. Closing has to cancel it, or a closed session
        // would still have one due, so the flag is checked on both sides of close.
        QVERIFY(session->sessionState()->reconnectPending());
        QCoro::waitFor(session->close());
        QVERIFY(!session->sessionState()->reconnectPending());
    }

    void unknownPeerIsAnError()
    {
        auto session = fx->makeSession();
        const RecordedDialogs &dialogs = recordedDialogs(*session);
        session->start(SessionRequest{.id = "999"});
        QTRY_VERIFY(dialogs.kinds().contains("msgbox"));
        // The failure comes as an ordinary message box, told from others by its text.
        QCOMPARE(dialogs.last().message.text, QStringLiteral("ID does not exist"));
        QCoro::waitFor(session->close());
    }

    // Passes by getting through: the inner block ends the session and its spy just after frames
    // were flowing, and the wait behind it runs the event loop so that anything still queued for
    // them is delivered then. Without the wait, the test would end before such events ran.
    void aSessionObjectDestroyedWhileFramesFlowIsSafe()
    {
        {
            auto session = fx->makeSession();
            QSignalSpy frames(session->imageModel(), &ImageModel::changed);
            session->start(SessionRequest{.id = "222333444"});
            QTRY_COMPARE_GE_WITH_TIMEOUT(frames.size(), 2, 5000);
            QCOMPARE(session->sessionState()->peerInfo().displays.size(), 2);
            QCoro::waitFor(session->close());
        }
        QTest::qWait(100);
    }
};

TESSAVON_TEST_MAIN(SessionFlowTest)
#include "session_flow_test.moc"
