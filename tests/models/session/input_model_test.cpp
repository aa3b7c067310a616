/*
 * Drives the InputModel of a real Session and checks the calls that arrive at the recording core,
 * CoreTestApi. A test feeds key, pointer, wheel or pan input, then reads back the recorded
 * arguments, as strings through sent() or as JSON through SessionFixture::args(). One fixture
 * serves the whole run, while the session is built anew and the core reset before each test.
 * Because setup steps such as setPicture() come after that reset, tests that count messages or
 * read them by index from the start clear the record first. Permissions, peer platform and peer
 * version are changed in the SessionState, which the input model consults as input comes in.
 */
#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "models/shared/session_state.h"
#include "models/session/input_model.h"
#include "models/session/key_mapping.h"
#include "support/session_fixture.h"
#include "foundation/window_state.h"

#include <QApplication>

// Keyboard, mouse, wheel, trackpad and touch input of a session, as the core receives it.
class InputModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    // Lives from init() to cleanup(), so held modifiers, permissions and gesture remainders of one
    // test cannot reach the next.
    std::unique_ptr<Session> session;
    // Borrowed from the session, not owned: it dangles once cleanup() has reset the session and is
    // valid again after the next init().
    InputModel *in = nullptr;

    // One field of each recorded call of op, in call order. A call without that field contributes
    // an empty string, so the list's length is still the number of calls.
    static QStringList sent(const char *op, const char *field = "msg")
    {
        QStringList out;
        for (const QJsonObject &a : SessionFixture::args(QLatin1String(op)))
            out << a.value(QLatin1String(field)).toString();
        return out;
    }
    // Builds the event from a USB HID usage id, so 0x04 is the A key. Modifiers need their logical
    // key as well, since the model's release slots are looked up by LogicalKey; for plain keys
    // "other" is enough. Leaving out the text gives an event without a character, as in a release.
    static KeyInput key(KeyInput::Kind kind, uint16_t id, LogicalKey logical = LogicalKey::other, QString text = {})
    {
        return KeyInput{kind, KeyMapping::keyboardUsage(id), logical, std::move(text), 0};
    }
    // A 1920x1080 picture at (0, 0) in a view of the given size ("original" at 1:1 without
    // one), no window edges.
    void setPicture(const QString &platform, QSizeF view = {})
    {
        // The view style is computed last because it depends on what is set before it: the
        // picture's rect, the window edges, the view size and the style the core reports. The wait
        // lets the asynchronous update finish, so scale and offset are settled when this returns.
        SessionState *m = session->sessionState();
        {
            PeerInfo info = m->peerInfo();
            info.platform = platform;
            info.displays = {RemoteDisplay{0, 0, 1920, 1080}};
            m->setPeerInfo(info);
        }
        m->setRect(QRectF(0, 0, 1920, 1080));
        CanvasModel *c = session->canvasModel();
        c->setWindowEdges(0, 0);
        c->setWindowView(view.isEmpty() ? QSizeF(1920, 1080) : view, 1);
        // The answer the core gives when asked for the view style. "original" keeps one view pixel
        // per picture pixel, "adaptive" fits the picture into the view.
        CoreTestApi::instance().override("session_get_view_style", view.isEmpty() ? R"([0,"original"])" : R"([0,"adaptive"])", 1);
        QCoro::waitFor(c->updateViewStyle(false));
    }

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    void init()
    {
        // The core is reset at the end, so calls made while the session is being built do not
        // count in a test. A test that needs a core override has to set it after this point.
        session = fx->makeSession();
        in = session->inputModel();
        // With this source the model itself sends keys through session_handle_ui_key_event, which
        // most key tests read. With "Input source 1" it sends none there.
        in->setInputSource("Input source 2");
        // Fixes the lock states at "none on", so the lockModes value does not depend on the
        // keyboard of the machine that runs the test.
        in->currentLockModes = [] { return 0; };
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.version = "1.3.9";
            session->sessionState()->setPeerInfo(info);
        }
        CoreTestApi::instance().reset();
    }
    // Destroys the session while the fixture it came from is still alive.
    void cleanup() { session.reset(); }

    void evdevKeysMapToUsbHid_data()
    {
        QTest::addColumn<int>("evdev");
        QTest::addColumn<int>("hid");
        QTest::newRow("A") << 30 << 0x04;
        QTest::newRow("Z") << 44 << 0x1D;
        QTest::newRow("1") << 2 << 0x1E;
        QTest::newRow("0") << 11 << 0x27;
        QTest::newRow("Enter") << 28 << 0x28;
        QTest::newRow("Esc") << 1 << 0x29;
        QTest::newRow("Space") << 57 << 0x2C;
        QTest::newRow("F1") << 59 << 0x3A;
        QTest::newRow("F12") << 88 << 0x45;
        QTest::newRow("Caps Lock") << 58 << 0x39;
        QTest::newRow("left Control") << 29 << 0xE0;
        QTest::newRow("right Control") << 97 << 0xE4;
        QTest::newRow("left Meta") << 125 << 0xE3;
        QTest::newRow("right Alt") << 100 << 0xE6;
        QTest::newRow("arrow up") << 103 << 0x52;
        QTest::newRow("keypad 0") << 82 << 0x62;
        QTest::newRow("keypad Enter") << 96 << 0x58;
        QTest::newRow("power") << 116 << 0x66;
        QTest::newRow("F24") << 194 << 0x73;
        // Zero stands for "no usage" in both directions: evdev code 0 and codes past the end of
        // the table must give 0 rather than read outside it.
        QTest::newRow("no key") << 0 << 0;
        QTest::newRow("beyond the table") << 500 << 0;
    }
    void evdevKeysMapToUsbHid()
    {
        QFETCH(int, evdev);
        QFETCH(int, hid);
        QCOMPARE(int(KeyMapping::evdevToUsbHid(uint32_t(evdev))), hid);
        // X11 keycodes are evdev codes shifted by 8, so both lookups have to agree: A is evdev 30
        // and X11 38, and both give 0x04.
        QCOMPARE(int(KeyMapping::x11KeycodeToUsbHid(uint32_t(evdev + 8))), hid);
    }

    void namedKeys()
    {
        // The first argument is the HID usage, the second a Qt key. With a known usage the name
        // comes from it even though the Qt key is 0; with usage 0 the Qt key decides, and if
        // neither is known the name is empty. Not every name has the VK_ prefix, as RControl
        // shows.
        QCOMPARE(KeyMapping::inputKeyName(0x04, 0), QStringLiteral("VK_A"));
        QCOMPARE(KeyMapping::inputKeyName(0x3A, 0), QStringLiteral("VK_F1"));
        QCOMPARE(KeyMapping::inputKeyName(0x62, 0), QStringLiteral("VK_NUMPAD0"));
        QCOMPARE(KeyMapping::inputKeyName(0xE4, 0), QStringLiteral("RControl"));
        QCOMPARE(KeyMapping::inputKeyName(0, Qt::Key_Backspace), QStringLiteral("VK_BACK"));
        QCOMPARE(KeyMapping::inputKeyName(0, Qt::Key_unknown), QString());
    }

    void keyEventSendsUsageIdLocksAndDirection()
    {
        in->currentLockModes = [] { return InputModel::lockModes(true, false, true); };
        in->handleKeyEvent(key(KeyInput::Kind::down, 0x04, LogicalKey::other, "a"));
        // An auto-repeat has no kind of its own for the core: it goes out as one more press, which
        // is why calls[1] has downOrUp true.
        in->handleKeyEvent(key(KeyInput::Kind::repeat, 0x04, LogicalKey::other, "a"));
        in->handleKeyEvent(key(KeyInput::Kind::up, 0x04));
        const auto calls = SessionFixture::args("session_handle_ui_key_event");
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[0].value("usbHid").toInt(), 0x04);
        // The first and third lock flags are on, and together they make 10, that is 2 + 8.
        QCOMPARE(calls[0].value("lockModes").toInt(), 10);
        QCOMPARE(calls[0].value("character").toString(), QStringLiteral("a"));
        QCOMPARE(calls[1].value("downOrUp").toBool(), true);
        QCOMPARE(calls[2].value("downOrUp").toBool(), false);
        QCOMPARE(calls[2].value("character").toString(), QString());
    }

    void metaKeysNeverReachThePeer()
    {
        in->handleKeyEvent(key(KeyInput::Kind::down, 0xE3, LogicalKey::metaLeft));
        QVERIFY(SessionFixture::args("session_handle_ui_key_event").isEmpty());
        // The empty call list alone would not prove much, because a lone modifier press is held
        // back anyway. The flag staying false shows that the Meta key was not taken up as a held
        // modifier.
        QVERIFY(!in->command);
    }

    void heldModifiersAreReleasedOnFocusLoss()
    {
        // Right Control goes down before left Shift on purpose: the releases below come in the
        // opposite order, which shows that they follow the slots and not the order of pressing.
        in->handleKeyEvent(key(KeyInput::Kind::down, 0xE4, LogicalKey::controlRight));
        in->handleKeyEvent(key(KeyInput::Kind::down, 0xE1, LogicalKey::shiftLeft));
        // A key with them: the peer holds both modifiers now.
        in->handleKeyEvent(key(KeyInput::Kind::down, 0x04, LogicalKey::other));
        in->handleKeyEvent(key(KeyInput::Kind::up, 0x04, LogicalKey::other));
        QVERIFY(in->ctrl && in->shift);
        // Drops the presses and the A key from the record, so the two calls counted below can only
        // be the releases caused by leaving.
        CoreTestApi::instance().clearCalls();
        in->enterOrLeave(false);
        const auto calls = SessionFixture::args("session_handle_ui_key_event");
        QCOMPARE(calls.size(), 2);
        // slot order: left Shift before right Control
        QCOMPARE(calls[0].value("usbHid").toInt(), 0xE1);
        QCOMPARE(calls[1].value("usbHid").toInt(), 0xE4);
        QCOMPARE(calls[1].value("downOrUp").toBool(), false);
        QVERIFY(!in->ctrl && !in->shift);
        QVERIFY(!in->toReleaseKeys.isFilled(LogicalKey::controlRight));
        // With this input source the model lets go of the keys itself; the core is not told about
        // the focus as well.
        QVERIFY(SessionFixture::args("session_enter_or_leave").isEmpty());
    }

    // Alt+F4 under a window manager: the Alt press reached the peer ("Keys: #e2") although the
    // chord closed the window. A modifier's press waits for what it modifies; a chord that
    // ends elsewhere sends nothing, nor the release of its modifier.
    void aModifierWaitsForWhatItModifies_data()
    {
        QTest::addColumn<QString>("steps"); // A/a Alt down/up, k/K key down/up, c click, l leave, d drop
        QTest::addColumn<QString>("expected");
        QTest::newRow("Alt+F4 closes the window") << "Al"
                                                  << "";
        QTest::newRow("Alt+Tab leaves it (focus out, then Alt let go)") << "Ada"
                                                                        << "";
        QTest::newRow("Alt with a key") << "AkKa"
                                        << "e2+ 04+ 04- e2-";
        QTest::newRow("Alt alone, tapped") << "Aa"
                                           << "e2+ e2-";
        QTest::newRow("Alt with a click") << "Ac"
                                          << "e2+";
        QTest::newRow("a chord that went elsewhere, then a key") << "AdakK"
                                                                 << "04+ 04-";
    }
    // Plays the steps one by one and writes the recorded key calls as text: the usage in two hex
    // digits, then + for a press and - for a release. "AkKa" becomes "e2+ 04+ 04- e2-": the
    // waiting Alt press is sent just before the key that needs it. In "AdakK" the waiting Alt is
    // dropped, so its release is silent too and the key goes out alone.
    void aModifierWaitsForWhatItModifies()
    {
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        // The click step needs a picture under the pointer; without one there is no remote
        // position to send.
        setPicture("Linux");
        CoreTestApi::instance().clearCalls();
        for (const QChar step : steps) {
            switch (step.unicode()) {
            // Capital A is the press of Alt, while for the plain key the small k is the press.
            // Mixing up the case turns a press into a release.
            case 'A':
                in->handleKeyEvent(key(KeyInput::Kind::down, 0xE2, LogicalKey::altLeft));
                break;
            case 'a':
                in->handleKeyEvent(key(KeyInput::Kind::up, 0xE2, LogicalKey::altLeft));
                break;
            case 'k':
                in->handleKeyEvent(key(KeyInput::Kind::down, 0x04, LogicalKey::other, "a"));
                break;
            case 'K':
                in->handleKeyEvent(key(KeyInput::Kind::up, 0x04, LogicalKey::other));
                break;
            case 'c':
                // The hover puts the pointer in place first, so the press that follows is a click
                // at a known position.
                in->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(5, 5), 0});
                in->onPointDownImage(PointerInput{PointerInput::Device::mouse, QPointF(5, 5), 1});
                break;
            case 'l':
                in->enterOrLeave(false);
                break;
            case 'd':
                in->dropWaitingModifiers();
                break;
            }
        }
        QStringList got;
        for (const QJsonObject &call : SessionFixture::args("session_handle_ui_key_event"))
            got << QStringLiteral("%1").arg(call.value("usbHid").toInt(), 2, 16, QLatin1Char('0')) +
                       (call.value("downOrUp").toBool() ? QStringLiteral("+") : QStringLiteral("-"));
        // An empty expectation means that no key call at all was recorded, neither press nor
        // release.
        QCOMPARE(got.join(u' '), expected);
        // The modifier travels twice with a click: as a key press of its own and as a field of the
        // mouse message.
        if (steps.contains(u'c'))
            QVERIFY(sent("session_send_mouse").last().contains(R"("alt":"true")"));
    }

    void otherInputSourceOnlyTellsTheCoreAboutFocus()
    {
        // Here the key press must leave no trace in the core's key calls, and leaving must release
        // nothing. The one thing passed on is the focus change, with enter set to false.
        in->setInputSource("Input source 1");
        in->handleKeyEvent(key(KeyInput::Kind::down, 0xE4, LogicalKey::controlRight));
        in->enterOrLeave(false);
        QVERIFY(SessionFixture::args("session_handle_ui_key_event").isEmpty());
        const auto calls = SessionFixture::args("session_enter_or_leave");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].value("enter").toBool(), false);
    }

    // A session read the input source once, at its first key, and kept it: switched in the
    // menu to the first source and back, the window said "Input source 2" again while this
    // session's keys never reached the peer any more.
    void theWindowsInputSourceCountsAfterASwitchAndBack()
    {
        // init() gave the session its source by hand. From here on the source kept by the window's
        // state is to count.
        in->refreshInputSource();
        WindowState &state = fx->window->windowState();
        // The switch is asynchronous and has to be complete before the next key, or that key would
        // still be judged by the old source.
        awaitTask(state.setInputSource(session->sessionId, QStringLiteral("Input source 1")));
        in->handleKeyEvent(key(KeyInput::Kind::down, 0x04, LogicalKey::other));
        in->handleKeyEvent(key(KeyInput::Kind::up, 0x04, LogicalKey::other));
        QVERIFY(SessionFixture::args("session_handle_ui_key_event").isEmpty());
        awaitTask(state.setInputSource(session->sessionId, QStringLiteral("Input source 2")));
        QCOMPARE(state.getInputSource(), QStringLiteral("Input source 2"));
        in->handleKeyEvent(key(KeyInput::Kind::down, 0x04, LogicalKey::other));
        in->handleKeyEvent(key(KeyInput::Kind::up, 0x04, LogicalKey::other));
        // The record is not cleared in between: two calls in total means that the first pair of
        // events sent nothing and the second pair sent both its press and its release.
        QCOMPARE(SessionFixture::args("session_handle_ui_key_event").size(), 2);
    }

    void releasingOneShiftOfTwoClearsTheFlagKeepsTheOtherSlot()
    {
        in->handleKeyEvent(key(KeyInput::Kind::down, 0xE1, LogicalKey::shiftLeft));
        in->handleKeyEvent(key(KeyInput::Kind::down, 0xE5, LogicalKey::shiftRight));
        in->handleKeyEvent(key(KeyInput::Kind::up, 0xE1, LogicalKey::shiftLeft));
        // The flag follows the latest Shift event, whichever side it came from, while each side
        // has its own slot. So shift can be false with the right slot still filled, and the slots,
        // not the flag, tell which keys are left to release.
        QVERIFY(!in->shift);
        QVERIFY(in->toReleaseKeys.isFilled(LogicalKey::shiftRight));
    }

    // A modifier let go while the keyboard permission was withdrawn once stayed in its slot:
    // the next focus change sent the peer a key-up for a key nobody held.
    void aModifierLetGoWhileKeysAreWithheldIsNoLongerHeld_data()
    {
        QTest::addColumn<bool>("viewOnly");
        QTest::newRow("keyboard permission withdrawn") << false;
        QTest::newRow("view-only") << true;
    }
    void aModifierLetGoWhileKeysAreWithheldIsNoLongerHeld()
    {
        QFETCH(bool, viewOnly);
        // Flag and slot are set as soon as the modifier goes down, even though its press is still
        // waiting to be sent.
        in->handleKeyEvent(key(KeyInput::Kind::down, 0xE0, LogicalKey::controlLeft));
        QVERIFY(in->ctrl && in->toReleaseKeys.isFilled(LogicalKey::controlLeft));
        if (viewOnly)
            session->sessionState()->setViewOnlyState(true);
        else
            session->sessionState()->updatePermission(QJsonObject{{"keyboard", "false"}}, "p");
        // The release sends nothing now, but it must still clear the flag and the slot. The
        // bookkeeping therefore has to run before, or apart from, the check that withholds keys.
        in->handleKeyEvent(key(KeyInput::Kind::up, 0xE0, LogicalKey::controlLeft));
        QVERIFY(!in->ctrl);
        QVERIFY(!in->toReleaseKeys.isFilled(LogicalKey::controlLeft));
        // Keys come back: nothing stale goes out on the next focus change.
        if (viewOnly)
            session->sessionState()->setViewOnlyState(false);
        else
            session->sessionState()->updatePermission(QJsonObject{{"keyboard", "true"}}, "p");
        // Only what the focus change itself sends may count below.
        CoreTestApi::instance().clearCalls();
        in->enterOrLeave(false);
        QVERIFY(SessionFixture::args("session_handle_ui_key_event").isEmpty());
    }

    // Without a hook the lock states come from the windowing system where it tells them; the
    // headless platform does not, and the presses seen here count.
    void lockStatesFallBackToThePressesSeen()
    {
        // Removes the hook from init(), so the model has to find out the lock states on its own.
        in->currentLockModes = nullptr;
        in->handleKeyEvent(key(KeyInput::Kind::down, 0x39)); // Caps Lock
        in->handleKeyEvent(key(KeyInput::Kind::down, 0x04, LogicalKey::other, "A"));
        const auto calls = SessionFixture::args("session_handle_ui_key_event");
        // The last call is the A press. One Caps Lock press seen before it is enough to report
        // Caps Lock as on, with the other two locks off.
        QCOMPARE(calls.last().value("lockModes").toInt(), InputModel::lockModes(true, false, false));
    }

    void inputKeyDefaultsAndPermission()
    {
        // Without further arguments the call means one full keystroke: press is true, and down is
        // false because it is not the first half of a held key.
        in->inputKey("VK_RETURN");
        auto calls = SessionFixture::args("session_input_key");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].value("down").toBool(), false);
        QCOMPARE(calls[0].value("press").toBool(), true);
        session->sessionState()->updatePermission(QJsonObject{{"keyboard", "false"}}, "p");
        in->inputKey("VK_RETURN");
        // The count stays at 1 because the second call was stopped by the withdrawn permission.
        QCOMPARE(SessionFixture::args("session_input_key").size(), 1);
    }

    void viewOnlyOrWithdrawnKeyboardStopsEveryInput_data()
    {
        QTest::addColumn<bool>("viewOnly");
        QTest::newRow("view-only") << true;
        QTest::newRow("keyboard permission withdrawn") << false;
    }
    void viewOnlyOrWithdrawnKeyboardStopsEveryInput()
    {
        QFETCH(bool, viewOnly);
        // With a picture in place the pointer calls would normally produce messages, so silence
        // below comes from the withheld input and not from a position that cannot be mapped.
        setPicture("Linux");
        CoreTestApi::instance().clearCalls();
        if (viewOnly)
            session->sessionState()->setViewOnlyState(true);
        else
            session->sessionState()->updatePermission(QJsonObject{{"keyboard", "false"}}, "p");
        // Every entry point is called directly, including low-level ones such as sendMouse() and
        // moveMouse(), because a check made only in the event handlers would leave these open.
        in->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(10, 10), 0});
        in->onPointDownImage(PointerInput{PointerInput::Device::mouse, QPointF(10, 10), 1});
        in->onPointUpImage(PointerInput{PointerInput::Device::mouse, QPointF(10, 10), 0});
        in->onPointerSignalImage(QPointF(0, 10));
        in->scroll(3);
        in->onPointerPanZoomStart(QPointF(1, 1));
        in->onPointerPanZoomUpdate(QPointF(5, 5), 1.2);
        in->onPointerPanZoomEnd(QPointF(1, 1));
        in->handlePointerEvent("pan_update", QPointF(1, 1));
        in->moveMouse(5, 5);
        in->sendMouse("down", MouseButtons::left);
        in->handleKeyEvent(key(KeyInput::Kind::down, 0x04, LogicalKey::other, "a"));
        in->inputKey("VK_A");
        // Looks only at the four calls that carry input to the peer. Other calls, such as queries
        // about the session, may occur and are ignored.
        QCOMPARE(CoreTestApi::instance().callNames().filter(QRegularExpression("^session_(send_mouse|send_pointer|input_key|handle_ui_key_event)$")),
                 QStringList());
    }

    void mobileHardwareKeysIgnoreViewOnly()
    {
        session->sessionState()->setViewOnlyState(true);
        in->onMobilePower();
        // Press and release need not both be out when onMobilePower() returns, so the count is
        // polled with the event loop running.
        QTRY_COMPARE(SessionFixture::args("session_handle_ui_key_event").size(), 2);
        const auto calls = SessionFixture::args("session_handle_ui_key_event");
        // 102 is 0x66, the usage that the table test above expects for the power key.
        QCOMPARE(calls[0].value("usbHid").toInt(), 102);
        QCOMPARE(calls[0].value("character").toString(), QStringLiteral("ui_key"));
        QCOMPARE(calls[1].value("downOrUp").toBool(), false);
    }

    void hoverMapsToRemoteCoordinates()
    {
        // The smaller ratio wins: 960/1920 = 0.5 against 560/1080, about 0.52. The picture is then
        // 540 high, and the 20 pixels left over are split into 10 above and 10 below.
        setPicture("Linux", QSizeF(960, 560)); // scale 0.5, offset (0, 10)
        QCOMPARE(session->canvasModel()->scale(), 0.5);
        QCOMPARE(session->canvasModel()->y(), 10.0);
        CoreTestApi::instance().clearCalls();
        // Offset off first, then divided by the scale: x = (100 - 0) / 0.5 = 200 and y = (60 - 10)
        // / 0.5 = 100.
        in->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(100, 60), 0});
        QCOMPARE(sent("session_send_mouse").last(), QStringLiteral(R"({"buttons":"","type":"","x":"200","y":"100"})"));
    }

    void pressWithoutMoveSendsAMoveFirst()
    {
        setPicture("Linux");
        CoreTestApi::instance().clearCalls();
        // No hover came before, so the peer does not know the position yet. Button messages carry
        // 0, 0 rather than a position; without the move in front, the peer would click wherever
        // its pointer happened to be.
        in->onPointDownImage(PointerInput{PointerInput::Device::mouse, QPointF(30, 40), 1});
        const QStringList msgs = sent("session_send_mouse");
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs[0], QStringLiteral(R"({"buttons":"","type":"","x":"30","y":"40"})"));
        QCOMPARE(msgs[1], QStringLiteral(R"({"buttons":"left","type":"down","x":"0","y":"0"})"));
    }

    void buttonChangesDuringMovesBecomePressesAndReleases()
    {
        setPicture("Linux");
        in->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(30, 40), 0});
        in->onPointDownImage(PointerInput{PointerInput::Device::mouse, QPointF(30, 40), 1});
        CoreTestApi::instance().clearCalls();
        // The buttons are a bit mask, left 1 and right 2. Going from 1 to 3 adds the right button
        // and going back to 1 takes it away, while left stays down throughout. Each change is sent
        // as a button message in place of a move, so the two messages are adjacent.
        in->onPointMoveImage(PointerInput{PointerInput::Device::mouse, QPointF(31, 40), 3});
        in->onPointMoveImage(PointerInput{PointerInput::Device::mouse, QPointF(32, 40), 1});
        const QStringList msgs = sent("session_send_mouse");
        QCOMPARE(msgs[0], QStringLiteral(R"({"buttons":"right","type":"down","x":"0","y":"0"})"));
        QCOMPARE(msgs[1], QStringLiteral(R"({"buttons":"right","type":"up","x":"0","y":"0"})"));
    }

    void modifiersAreAppendedOnlyWhileHeld()
    {
        setPicture("Linux");
        in->handleKeyEvent(key(KeyInput::Kind::down, 0xE1, LogicalKey::shiftLeft));
        CoreTestApi::instance().clearCalls();
        in->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(5, 5), 0});
        QVERIFY(sent("session_send_mouse").last().endsWith(R"("shift":"true"})"));
        in->handleKeyEvent(key(KeyInput::Kind::up, 0xE1, LogicalKey::shiftLeft));
        in->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(6, 5), 0});
        // A modifier that is not held is left out altogether, not sent as "false".
        QVERIFY(!sent("session_send_mouse").last().contains("shift"));
    }

    void edgeRules_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<double>("x");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("expectedX"); // empty: dropped
        // The picture spans 0 to 1920, so 1923 is 3 too far. It is pulled back to 1920 for Windows
        // but to the last pixel, 1919, for Linux.
        QTest::newRow("Windows just past the right edge") << "Windows" << 1923.0 << "" << 0 << "1920";
        QTest::newRow("Linux just past the right edge") << "Linux" << 1923.0 << "" << 0 << "1919";
        // At 6 past the edge a move is no longer pulled back but dropped; 3 past the right edge
        // and 4 past the left are still accepted.
        QTest::newRow("hover far past the edge") << "Windows" << 1926.0 << "" << 0 << "";
        QTest::newRow("just left of the left edge") << "Linux" << -4.0 << "" << 0 << "0";
        // Only the release of the left button gets through from far outside, and with its position
        // unclamped. If it were dropped, the peer would keep the button pressed after a drag that
        // ends outside the picture.
        QTest::newRow("left release outside is sent") << "Linux" << 2500.0 << "up" << 1 << "2500";
        QTest::newRow("right release outside is dropped") << "Linux" << 2500.0 << "up" << 2 << "";
    }
    void edgeRules()
    {
        QFETCH(QString, platform);
        QFETCH(double, x);
        QFETCH(QString, type);
        QFETCH(int, buttons);
        QFETCH(QString, expectedX);
        setPicture(platform);
        // An empty type stands for a plain move, so the same column fills both the move flag and
        // the type. The call only computes a position; an empty result means that the event is to
        // be dropped.
        const auto p = in->handlePointerDevicePos("mouse", type.isEmpty(), type, x, 100, buttons);
        if (expectedX.isEmpty()) {
            QVERIFY(!p);
        } else {
            QVERIFY(p);
            QCOMPARE(QString::number(qint64(p->x())), expectedX);
        }
    }

    void exitNearTheRightEdgeSnapsToIt()
    {
        setPicture("Linux");
        CoreTestApi::instance().clearCalls();
        // 1915 is close enough to the border to be moved on to 1919, the last column; y stays as
        // it is.
        in->tryMoveEdgeOnExit(QPointF(1915, 500));
        QCOMPARE(sent("session_send_mouse").last(), QStringLiteral(R"({"buttons":"","type":"","x":"1919","y":"500"})"));
    }

    void negativeYCountsAsTop()
    {
        setPicture("Linux");
        CoreTestApi::instance().clearCalls();
        // Unlike a move far past the right edge, a point above the picture is not dropped: y = -20
        // becomes 0 and x is kept.
        in->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(10, -20), 0});
        QCOMPARE(sent("session_send_mouse").last(), QStringLiteral(R"({"buttons":"","type":"","x":"10","y":"0"})"));
    }

    void peerMouseControlHoldsLocalMovesBack()
    {
        setPicture("Linux");
        CursorModel *cur = session->cursorModel();
        qint64 now = 1'000'000;
        // The cursor model reads its time from this variable, so seconds pass by adding
        // milliseconds and the test need not sleep.
        cur->now = [&now] { return now; };
        const QJsonObject pos{{"x", "5"}, {"y", "5"}};
        cur->updateCursorPosition(pos, "p"); // first: within 2 s of itself
        now += 3000;
        cur->updateCursorPosition(pos, "p"); // the peer's user moves
        QVERIFY(!cur->gotMouseControl);
        QVERIFY(cur->isPeerControlProtected());
        CoreTestApi::instance().clearCalls();
        // The peer's own movement has just taken the control, so this local move is swallowed.
        in->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(100, 100), 0});
        QVERIFY(sent("session_send_mouse").isEmpty());
        now += 1001;
        // More than a second later a step of 10 pixels is still held back. The next one, 20 pixels
        // further along x, is enough to take the control back, and it is sent itself.
        in->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(110, 110), 0});
        QVERIFY(sent("session_send_mouse").isEmpty());
        in->onPointHoverImage(PointerInput{PointerInput::Device::mouse, QPointF(130, 110), 0});
        QCOMPARE(sent("session_send_mouse").size(), 1);
        QVERIFY(cur->gotMouseControl);
    }

    void wheelStepsReverseDirectionAndDropSize()
    {
        // Only the direction survives, and it is turned round: 120 becomes -1. Half a unit amounts
        // to no step on either axis, yet a message with zeros is still sent.
        in->onPointerSignalImage(QPointF(0, 120));
        in->onPointerSignalImage(QPointF(0.5, -0.5));
        QCOMPARE(sent("session_send_mouse"), (QStringList{R"({"type": "wheel", "x": "0", "y": "-1"})", R"({"type": "wheel", "x": "0", "y": "0"})"}));
    }

    void trackpadToLinuxKeepsTheRemainder()
    {
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.platform = "Linux";
            session->sessionState()->setPeerInfo(info);
        }
        in->onPointerPanZoomStart(QPointF());
        // For Linux the movement is scaled down to about 0.06 steps per unit. Ten units make 0.6,
        // which has no whole step, so nothing goes out; ten more make 1.2, so 1 is sent and 0.2 is
        // kept. Without the kept part slow scrolling would get lost.
        in->onPointerPanZoomUpdate(QPointF(10, 0), 1.0);
        QVERIFY(sent("session_send_mouse").isEmpty());
        in->onPointerPanZoomUpdate(QPointF(10, 0), 1.0);
        QCOMPARE(sent("session_send_mouse"), QStringList{R"({"type": "trackpad", "x": "1", "y": "0"})"});
        // Compared with a tolerance, since 0.2 is the result of floating-point sums.
        QCOMPARE_LT(qAbs(in->trackpadRemainder.x() - 0.2), 1e-9);
    }

    void trackpadSlowScrollAndPinch()
    {
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.platform = "Windows";
            session->sessionState()->setPeerInfo(info);
        }
        in->onPointerPanZoomStart(QPointF());
        // A movement too small for a whole step still sends one step along its larger axis, here x
        // with 0.5 against 0.2. The next update, a tenth of that, is too small even for this and
        // sends nothing.
        in->onPointerPanZoomUpdate(QPointF(0.5, 0.2), 1.0);
        in->onPointerPanZoomUpdate(QPointF(0.05, 0.02), 1.0);
        QCOMPARE(sent("session_send_mouse"), QStringList{R"({"type": "trackpad", "x": "1", "y": "0"})"});
        // A pinch is sent as the change of scale in thousandths: from 1.0 to 1.05 gives 50. Ending
        // the gesture sends 0, which closes the pinch.
        in->onPointerPanZoomUpdate(QPointF(0, 0), 1.05);
        QCOMPARE(sent("session_send_pointer").last(), QStringLiteral(R"({"k":"touch","v":{"t":"scale","v":50}})"));
        in->onPointerPanZoomEnd(QPointF());
        QCOMPARE(sent("session_send_pointer").last(), QStringLiteral(R"({"k":"touch","v":{"t":"scale","v":0}})"));
    }

    // Fault once: the wait for the last fling blocked the event loop with sleeps.
    void flingRunsOnATimerAndStopsOnANewGesture()
    {
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.platform = "Windows";
            session->sessionState()->setPeerInfo(info);
        }
        in->onPointerPanZoomStart(QPointF());
        in->onPointerPanZoomUpdate(QPointF(10, 0), 1.0);
        // Cleared after the last update, so the first message found below belongs to the fling and
        // not to the gesture.
        CoreTestApi::instance().clearCalls();
        in->onPointerPanZoomEnd(QPointF());
        QVERIFY(in->fling);
        QTRY_COMPARE_GE(sent("session_send_mouse").size(), 3);
        // The gesture ended with a step of 10 and the fling starts slightly slower, at 9.
        QCOMPARE(sent("session_send_mouse").first(), QStringLiteral(R"({"type": "trackpad", "x": "9", "y": "0"})"));
        in->onPointerPanZoomStart(QPointF());
        const int n = int(sent("session_send_mouse").size());
        QTest::qWait(100);
        // One timer tick may already be under way when the new gesture starts, so a single further
        // message is allowed. More would mean that the fling is still running.
        QCOMPARE_LE(sent("session_send_mouse").size(), n + 1);
        // Polled because the flag need not be cleared at the moment the new gesture begins.
        QTRY_VERIFY(!in->fling);
    }

    void androidPeersGetTouchPans()
    {
        setPicture("Android");
        CoreTestApi::instance().clearCalls();
        in->onPointerPanZoomStart(QPointF(10, 10));
        // For Android the movement goes out unchanged as a touch pan, and the scale of 1.5
        // produces no message of its own: start, update and end make exactly three.
        in->onPointerPanZoomUpdate(QPointF(3, 4), 1.5);
        in->onPointerPanZoomEnd(QPointF(12, 14));
        const QStringList msgs = sent("session_send_pointer");
        QCOMPARE(msgs.size(), 3);
        QCOMPARE(msgs[0], QStringLiteral(R"({"k":"touch","v":{"t":"pan_start","v":{"x":10,"y":10}}})"));
        QCOMPARE(msgs[1], QStringLiteral(R"({"k":"touch","v":{"t":"pan_update","v":{"x":3,"y":4}}})"));
    }

    void gestureWheelCarriesThePeerId()
    {
        session->id = "123";
        // In contrast to onPointerSignalImage(), both sign and size are kept: -2 arrives as -2.
        in->scroll(-2);
        QCOMPARE(sent("session_send_mouse").last(), QStringLiteral(R"({"id":"123","type":"wheel","y":"-2"})"));
    }

    void mobileBackDependsOnVersion()
    {
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.version = "1.3.7";
            session->sessionState()->setPeerInfo(info);
        }
        // Each call is awaited before the version changes, so a whole back action runs under one
        // version.
        QCoro::waitFor(in->onMobileBack());
        {
            PeerInfo info = session->sessionState()->peerInfo();
            info.version = "1.3.8";
            session->sessionState()->setPeerInfo(info);
        }
        QCoro::waitFor(in->onMobileBack());
        const QStringList msgs = sent("session_send_mouse");
        // Below 1.3.8 the back action falls back to the right button; from 1.3.8 on it uses the
        // back button. The first action takes up two messages, so the press of the second one is
        // at index 2.
        QCOMPARE(msgs[0], QStringLiteral(R"({"type":"down","buttons":"right"})"));
        QCOMPARE(msgs[2], QStringLiteral(R"({"type":"down","buttons":"back"})"));
    }
};

TESSAVON_TEST_MAIN(InputModelTest)
#include "input_model_test.moc"
