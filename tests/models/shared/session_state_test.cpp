/*
 * Feeds JSON events and message boxes to one session's decoder and state, then checks what they
 * change: peer information, permissions, displays, picture status, cursors and the reconnect
 * timer. Each case gets a new session from a shared fixture, and the helper waits until an event
 * has been handled, so results can be read on the next line. Effects are seen in the models
 * themselves, in signal spies, in the captured log, in the recorded dialogs and in the calls made
 * to the test core. Several cases first copy the peer information, edit the copy and set it back,
 * which puts the session in a known state without an event.
 */
#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/session/image_model.h"
#include "models/session/input_model.h"
#include "models/session/quality_monitor_model.h"
#include "support/session_fixture.h"
#include "support/printable.h"
#include "support/recorded_dialogs.h"
#include "base/task.h"

#include <QApplication>
#include <QSignalSpy>

// The session-event decoder: the event table, peer information, displays and message boxes.
class SessionStateTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    // Owns the session under test. It is declared after the fixture that makes it, so on
    // destruction the session goes first.
    std::unique_ptr<Session> session;
    // Borrowed from the session, like the decoder below. Both are null before the first init and
    // invalid from cleanup until the next init sets them again.
    SessionState *m = nullptr;
    SessionEventDecoder *events = nullptr;
    // The peer id passed along with events; cases compare results with the session's own id, not
    // with this.
    const QString peer = QStringLiteral("123456789");

    // Blocks until the decoder's task has finished, running the event loop if it has to. The test
    // for events that must finish without suspending therefore calls the decoder directly.
    void handle(const QJsonObject &e) { QCoro::waitFor(events->handleEvent(e, session->sessionId, peer)); }
    void handle(const char *json) { handle(jsonObject(json)); }
    QJsonObject peerInfoEvent(const QString &displays, const QString &resolutions = QStringLiteral("[]"))
    {
        // Nested lists and objects are passed as JSON text and even the display index is a string,
        // so the decoder has to parse them a second time.
        return QJsonObject{{"name", "peer_info"},
                           {"version", "1.3.9"},
                           {"username", "u"},
                           {"hostname", "h"},
                           {"platform", "Linux"},
                           {"current_display", "0"},
                           {"displays", displays},
                           {"features", R"({"privacy_mode":true})"},
                           {"resolutions", resolutions},
                           {"platform_additions", R"({"is_installed":true})"}};
    }

private slots:
    // One fixture serves all cases; state that must not leak from one to the next lives in the
    // session, which init replaces.
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    void init()
    {
        // The session is made first and the test core is reset last, so that calls made while
        // building the session don't count in the cases.
        session = fx->makeSession();
        m = session->sessionState();
        events = session->eventDecoder();
        CoreTestApi::instance().reset();
    }
    // Destroys the session at the end of each case, so that a reconnect timer left running by one
    // case can't fire in the next.
    void cleanup() { session.reset(); }

    // Events for models that come later were once dropped without a trace: each name is logged
    // once until a model takes it, and then reaches it.
    void eventsNoModelTakesYetAreLoggedOncePerName()
    {
        // Must be in place before the events are sent, as it is the capture that the counts below
        // are read from.
        LogCapture log;
        // Every session object now attaches the chat and transfer models; take their handlers
        // away to see events that no model of this window takes.
        events->registerExternalHandler(QStringLiteral("chat_client_mode"), {});
        // An empty function counts as no handler, which is how the registration is undone.
        events->registerExternalHandler(QStringLiteral("job_progress"), {});
        handle(jsonObject(R"({"name":"chat_client_mode"})"));
        handle(jsonObject(R"({"name":"chat_client_mode"})"));
        handle(jsonObject(R"({"name":"job_progress","id":"1"})"));
        // Two events of this name give one line, and the other name has its own line: the
        // once-only rule is kept per name.
        QCOMPARE(log.count(QStringLiteral("Session event chat_client_mode has no handler")), 1);
        QCOMPARE(log.count(QStringLiteral("Session event job_progress has no handler")), 1);
        int taken = 0;
        // Registering again makes a name that has already been logged reachable. The counter is
        // captured by reference, which holds because the handling ends before this function does.
        events->registerExternalHandler(QStringLiteral("chat_client_mode"), [&taken](QJsonObject) -> Task<void> {
            ++taken;
            co_return;
        });
        handle(jsonObject(R"({"name":"chat_client_mode"})"));
        QCOMPARE(taken, 1);
        // Still one after three events: the third was taken by the handler, so it added no line.
        QCOMPARE(log.count(QStringLiteral("Session event chat_client_mode has no handler")), 1);
    }

    void permissionChangesOnlyNamedKeysAndTextTrueMeansGranted()
    {
        // The signal's second argument carries the new state, so index 1 is read below.
        QSignalSpy kb(m, &SessionState::keyboardEnabledStateChanged);
        handle(R"({"name":"permission","audio":"true"})");
        handle(R"({"name":"permission","keyboard":"false","clipboard":"true","file":"yes"})");
        // The second event doesn't name "audio", so the grant from the first must survive it.
        QCOMPARE(m->permissions().value("audio"), true);
        QCOMPARE(m->permissions().value("clipboard"), true);
        // "yes" is not the text "true", so the key is stored as refused rather than granted.
        QCOMPARE(m->permissions().value("file"), false);
        QVERIFY(!m->keyboard());
        QCOMPARE(kb.last().at(1).toBool(), false);
        // the cached data shares the map: the text form shows it at once
        QVERIFY(m->cachedPeerData().toString().contains(R"("keyboard":false)"));
    }

    void toastDefaultsAndLoading()
    {
        QSignalSpy toast(m, &SessionState::toastRequested);
        handle(R"({"name":"toast","text":"hello"})");
        handle(R"({"name":"toast","type":"error","text":"","dur_msec":500})");
        // The signal carries type, text and duration in that order. Without the last two keys of
        // the full form, the type falls back to "info" and the duration to 2000 ms.
        QCOMPARE(toast.at(0).at(0).toString(), QStringLiteral("info"));
        QCOMPARE(toast.at(0).at(2).toInt(), 2000);
        // An empty text is passed on as it is; it doesn't suppress the toast.
        QCOMPARE(toast.at(1).at(1).toString(), QString());
        QCOMPARE(toast.at(1).at(2).toInt(), 500);
    }

    void cancelMsgBoxDismissesOnlyItsTag()
    {
        QSignalSpy dismiss(m, &SessionState::dismissDialogRequested);
        handle(R"({"name":"cancel_msgbox","tag":"input-password"})");
        QCOMPARE(dismiss.size(), 1);
        // The event names a bare tag, while dialogs are registered under the session id plus that
        // tag, so two sessions showing the same kind of dialog stay apart.
        QCOMPARE(dismiss.at(0).at(0).toString(), session->sessionIdText() + "-input-password");
    }

    void unknownNamesAreLoggedIgnoredOnesAreNot()
    {
        LogCapture log;
        // These names are known to the decoder but have no effect here, so they must not be
        // reported as unknown. The spelling has to match the event name exactly.
        handle(R"({"name":"selected_files"})");
        handle(R"({"name":"send_emptry_dirs"})");
        QVERIFY(!log.contains("Event is not handled"));
        // A name found in neither the fixed table nor the registered handlers is reported with the
        // name itself, so that it can be traced.
        handle(R"({"name":"no_such_event"})");
        QVERIFY(log.contains("Event is not handled in the fixed branch: no_such_event"));
    }

    void externalHandlersReceiveOtherSubsystemsEvents()
    {
        QStringList seen;
        // The handler receives the whole event object, so it can read further keys such as "text".
        events->registerExternalHandler("chat_client_mode", [&seen](QJsonObject e) -> Task<void> {
            seen << e.value("text").toString();
            co_return;
        });
        handle(R"({"name":"chat_client_mode","text":"hi"})");
        QCOMPARE(seen, QStringList{"hi"});
    }

    void viewOnlySyncIgnoredForOldPeers()
    {
        {
            PeerInfo info = m->peerInfo();
            // Below the lowest version that takes this option: 1.1.9 is refused here and 1.2.0 is
            // accepted further down, with otherwise the same event.
            info.version = "1.1.9";
            m->setPeerInfo(info);
        }
        handle(R"({"name":"sync_peer_option","k":"view-only","v":true})");
        QVERIFY(!m->viewOnly());
        {
            PeerInfo info = m->peerInfo();
            info.version = "1.2.0";
            m->setPeerInfo(info);
        }
        // Created between the two events, so that what it records can only come from the accepted
        // one.
        QSignalSpy cursor(m, &SessionState::showRemoteCursorStateChanged);
        handle(R"({"name":"sync_peer_option","k":"view-only","v":true})");
        QVERIFY(m->viewOnly());
        QCOMPARE(cursor.last().at(1).toBool(), true); // forced on while view-only
    }

    void recordStatusOnlyInRemoteWindows()
    {
        // The shared fixture stands for a remote window, where the status is taken over.
        QSignalSpy rec(session->recordingModel(), &RecordingModel::changed);
        handle(R"({"name":"record_status","start":"true"})");
        QCOMPARE(rec.size(), 1);
        QVERIFY(session->recordingModel()->start);
        // A second fixture of the main-window type shows the other side of the rule: the same
        // event leaves the recording model alone.
        SessionFixture mainFx(DesktopType::main);
        auto other = mainFx.makeSession();
        LogCapture log;
        // The helper would send this to the first session, so the other session's decoder is
        // called directly, with its own id.
        QCoro::waitFor(other->eventDecoder()->handleEvent(jsonObject(R"({"name":"record_status","start":"true"})"), other->sessionId, peer));
        QVERIFY(!other->recordingModel()->start);
        // Being ignored in this window type is not the same as being unknown, so nothing is
        // logged.
        QVERIFY(!log.contains("Event is not handled"));
    }

    void malformedEventEndsOnlyThatEvent()
    {
        LogCapture log;
        // "x" is not a number. The failure is caught and logged with the event's name and must not
        // escape to the caller, so the permission event after it still works.
        handle(R"({"name":"switch_display","display":"x"})");
        QVERIFY(log.contains("failed to handle the session event switch_display"));
        handle(R"({"name":"permission","audio":"true"})");
        QCOMPARE(m->permissions().value("audio"), true);
    }

    void displayDecoding_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("originalWidth");
        // The scale arrives in percent: 150 becomes 1.5. An original width that is not given is
        // stored as -1.
        QTest::newRow("150 percent") << R"({"width":100,"height":100,"scale":150})" << 1.5 << -1;
        // 80 percent would be 0.8 and is raised to 1.0.
        QTest::newRow("80 percent never below 1") << R"({"width":100,"height":100,"scale":80})" << 1.0 << -1;
        // Without a scale the factor is 1.0, the same as for a display that isn't scaled.
        QTest::newRow("no scale") << R"({"width":100,"height":100,"original_width":1920})" << 1.0 << 1920;
    }
    void displayDecoding()
    {
        QFETCH(QString, json);
        QFETCH(double, scale);
        QFETCH(int, originalWidth);
        const RemoteDisplay d = SessionState::evtToDisplay(QJsonDocument::fromJson(json.toUtf8()).object());
        QCOMPARE(d.scale, scale);
        QCOMPARE(d.originalWidth, originalWidth);
        // Holds for a display built without an event, so it doesn't depend on the row; each row
        // repeats it.
        QCOMPARE(RemoteDisplay{}.width, 1080);
    }

    void peerInfoFillsDisplaysAndResolutions()
    {
        QSignalSpy changed(m, &SessionState::changed);
        // The resolutions are deliberately out of order, and one has zero width, to show both the
        // sorting and the filter.
        QCoro::waitFor(m->handlePeerInfo(
            peerInfoEvent(R"([{"x":0,"y":0,"width":1920,"height":1080},{"x":1920,"y":0,"width":1280,"height":1024}])",
                          R"([{"width":1280,"height":720},{"width":1920,"height":1080},{"width":1920,"height":1200},{"width":0,"height":600}])"),
            peer, false));
        QVERIFY(m->peerInfo().isSet);
        QCOMPARE(m->peerInfo().displays.size(), 2);
        // The count is kept beside the list and must agree with it.
        QCOMPARE(m->peerInfo().displaysCount, 2);
        QVERIFY(m->peerInfo().features.privacyMode);
        // Sorted from large to small, by width and then by height: 1920x1200 comes before
        // 1920x1080, then 1280x720. The entry 0x600 is dropped.
        QCOMPARE(m->peerInfo().resolutions, (QList<Resolution>{{1920, 1200}, {1920, 1080}, {1280, 720}}));
        // Display 0 is current, so the rectangle is that display's alone and not the union of
        // both.
        QCOMPARE(m->rect(), std::optional<QRectF>(QRectF(0, 0, 1920, 1080)));
        // The cached copy, which can be handed to another window, leaves the resolution list out.
        QVERIFY(!m->cachedPeerData().peerInfo.contains("resolutions"));
        // Knowing the displays is not yet having a picture: the session now waits for its first
        // frame, and the reconnect delay stands at its starting value of one second.
        QVERIFY(m->waitForFirstImage());
        QCOMPARE(m->reconnectDelay(), 1);
        QCOMPARE_GE(changed.size(), 1);
        // the size of the shown display goes to the core
        const auto sizes = SessionFixture::args("session_set_size");
        QVERIFY(!sizes.isEmpty());
        QCOMPARE(sizes.last().value("width").toInt(), 1920);
    }

    // A peer that offers no resolutions (the key is absent) was logged as a failure, "Failed to
    // parse resolutions:not a text", at every peer information and display switch.
    void absentResolutionsAreNoError_data()
    {
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("resolutions");
        // Failures per decoding, not in total: each row decodes the resolutions twice, once with
        // the peer information and once with the display switch.
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("kept");
        QTest::newRow("absent: no failure, the list stays") << true << QString() << 0 << 1;
        // This text is cut short, so parsing fails; the earlier list of one entry must not be lost
        // by it.
        QTest::newRow("not JSON: a failure, the list stays") << false << QStringLiteral("[{") << 1 << 1;
        QTest::newRow("a list replaces it") << false << QStringLiteral(R"([{"width":800,"height":600},{"width":640,"height":480}])") << 0 << 2;
    }
    void absentResolutionsAreNoError()
    {
        QFETCH(bool, absent);
        QFETCH(QString, resolutions);
        QFETCH(int, failures);
        QFETCH(int, kept);
        {
            PeerInfo info = m->peerInfo();
            // Starts with one known entry, so that "kept" tells whether the list survived (1) or
            // was replaced by the new one (2).
            info.resolutions = {Resolution{1280, 720}};
            m->setPeerInfo(info);
        }
        LogCapture log;
        QJsonObject event = peerInfoEvent(R"([{"x":0,"y":0,"width":1280,"height":720}])", resolutions);
        if (absent)
            event.remove(QStringLiteral("resolutions"));
        QCoro::waitFor(m->handlePeerInfo(event, peer, false));
        // A switch to the display already shown, with the same geometry, so that the resolutions
        // are what matters in this second event.
        QJsonObject switched{{"name", "switch_display"},  {"display", "0"}, {"x", "0"}, {"y", "0"}, {"width", "1280"}, {"height", "720"},
                             {"cursor_embedded", "false"}};
        if (!absent)
            switched.insert(QStringLiteral("resolutions"), resolutions);
        handle(switched);
        // For the row with broken JSON this is 2 * 1 = 2 lines, one per event; an absent key gives
        // none.
        QCOMPARE(log.count(QStringLiteral("Failed to parse resolutions:")), 2 * failures);
        QCOMPARE(m->peerInfo().resolutions.size(), kept);
    }

    void allDisplaysRectAndSizeReports()
    {
        {
            PeerInfo info = m->peerInfo();
            info.displays = {RemoteDisplay{0, 0, 1920, 1080}, RemoteDisplay{1920, 0, 1280, 1024}};
            // -1 stands for all displays shown together, not for "no display".
            info.currentDisplay = -1;
            m->setPeerInfo(info);
        }
        // Drops whatever setting the peer information may have sent, so that the reports below
        // come from the update alone.
        CoreTestApi::instance().clearCalls();
        m->updateCurDisplay(session->sessionId);
        // The union of both displays: 1920 + 1280 = 3200 wide, and as high as the taller one,
        // 1080.
        QCOMPARE(*m->rect(), QRectF(QPointF(0, 0), QPointF(3200, 1080)));
        const auto sizes = SessionFixture::args("session_set_size");
        // With all displays shown, the core gets one size per display, in list order, rather than
        // one for the union.
        QCOMPARE(sizes.size(), 2);
        QCOMPARE(sizes[1].value("display").toInt(), 1);
        QCOMPARE(sizes[1].value("width").toInt(), 1280);
        // unchanged rectangle: nothing applied again
        CoreTestApi::instance().clearCalls();
        m->updateCurDisplay(session->sessionId);
        QVERIFY(SessionFixture::args("session_set_size").isEmpty());
    }

    void globalRectAppliesScale()
    {
        RemoteDisplay d{0, 0, 3000, 2000};
        d.scale = 1.5;
        {
            PeerInfo info = m->peerInfo();
            info.displays = {d};
            m->setPeerInfo(info);
        }
        // The size is divided by the scale and made whole: 3000 / 1.5 = 2000 and 2000 / 1.5 =
        // 1333.33, which gives 1333.
        QCOMPARE(*m->globalDisplaysRect(), QRectF(0, 0, 2000, 1333));
    }

    void unpluggedDisplaySwitchesToDisplayZero()
    {
        {
            PeerInfo info = m->peerInfo();
            info.displays = {RemoteDisplay{0, 0, 100, 100}, RemoteDisplay{100, 0, 100, 100}, RemoteDisplay{200, 0, 100, 100}};
            // The last of three displays is shown. The list that arrives below has two entries, so
            // index 2 no longer exists.
            info.currentDisplay = 2;
            info.initialDisplay = 2;
            m->setPeerInfo(info);
        }
        // Replaces real dialogs by a list that can be read; clearing it leaves just the messages
        // caused by this event.
        RecordedDialogs &dialogs = recordedDialogs(*session);
        dialogs.clear();
        // The first entry gives no x or y, which must not stop the list from being decoded.
        QCoro::waitFor(m->handleSyncPeerInfo(
            QJsonObject{{"name", "sync_peer_info"}, {"displays", R"([{"width":100,"height":100},{"x":100,"width":100,"height":100}])"}},
            session->sessionId, peer));
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.all().at(0).message.text, QStringLiteral("display_is_plugged_out_msg"));
        const auto sw = SessionFixture::args("session_switch_display");
        QCOMPARE(sw.size(), 1);
        // The core takes a list of displays to show, so even a single display is sent as an array,
        // here [0].
        QCOMPARE(sw[0].value("value").toArray(), QJsonArray{0});
    }

    void platformAdditionsMergeAndEmptyRemovesVirtualDisplays()
    {
        {
            PeerInfo info = m->peerInfo();
            // Mixes an ordinary key with both kinds of virtual-display keys, to show which of them
            // the empty update removes.
            info.platformAdditions = jsonObject(R"({"is_installed":true,"tessavon_virtual_displays":[1],"amyuni_virtual_displays":2})");
            m->setPeerInfo(info);
        }
        m->handlePlatformAdditions(jsonObject(R"({"platform_additions":""})"));
        // An empty text clears the two virtual-display keys and keeps the rest, so it is not a
        // reset of all additions.
        QCOMPARE(m->peerInfo().platformAdditions, jsonObject(R"({"is_installed":true})"));
        // Text with content is merged in: "headless" is added while "is_installed" from before
        // still holds.
        m->handlePlatformAdditions(QJsonObject{{"platform_additions", "{\"headless\":true}"}});
        QVERIFY(m->peerInfo().isHeadless());
        QVERIFY(m->peerInfo().isInstalled());
    }

    void followCurrentDisplayWhileAllShownDoesNothing()
    {
        {
            PeerInfo info = m->peerInfo();
            // All displays are shown, so there is no single one that could follow the peer's
            // current display.
            info.currentDisplay = -1;
            m->setPeerInfo(info);
        }
        // Created after the setup, so that the change made by setting the peer information isn't
        // counted.
        QSignalSpy changed(m, &SessionState::changed);
        handle(R"({"name":"follow_current_display","display_idx":"1"})");
        QCOMPARE(changed.size(), 0);
        QVERIFY(SessionFixture::args("session_switch_display").isEmpty());
    }

    void msgBoxRowsChooseTheDialog_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("kind");
        // Each row pairs a message with the kind of dialog it must open; for the credential rows
        // the type alone decides, as their titles and texts are empty.
        QTest::newRow("wrong password") << R"({"type":"re-input-password","title":"","text":""})"
                                        << "re-input-password";
        QTest::newRow("second factor") << R"({"type":"input-2fa","title":"","text":""})"
                                       << "input-2fa";
        QTest::newRow("password") << R"({"type":"input-password","title":"","text":""})"
                                  << "input-password";
        // The one credential row whose type and dialog kind differ in name: "session-re-login"
        // opens the "session-login" dialog.
        QTest::newRow("os login") << R"({"type":"session-re-login","title":"","text":""})"
                                  << "session-login";
        QTest::newRow("os login and password") << R"({"type":"session-login-password","title":"","text":""})"
                                               << "session-login-password";
        // Both rules could match this message. The type is checked before the text, so the waiting
        // text must not win.
        QTest::newRow("type rows before the waiting text") << R"({"type":"relay-hint2","title":"","text":"Connected, waiting for image..."})"
                                                           << "relay-hint";
        // Here no type row matches, and the text selects the waiting dialog instead of a plain
        // box.
        QTest::newRow("waiting for image") << R"({"type":"success","title":"Successful","text":"Connected, waiting for image...","link":""})"
                                           << "waiting-for-image";
        // Neither type nor text has a dialog of its own, so the general message box is used.
        QTest::newRow("error") << R"({"type":"error","title":"Connection Error","text":"x","link":"","hasRetry":"false"})"
                               << "msgbox";
    }
    void msgBoxRowsChooseTheDialog()
    {
        QFETCH(QString, event);
        QFETCH(QString, kind);
        RecordedDialogs &dialogs = recordedDialogs(*session);
        dialogs.clear();
        m->handleMsgBox(QJsonDocument::fromJson(event.toUtf8()).object(), session->sessionId);
        // Exactly one: a message must not open its own dialog and the general box as well. It is
        // recorded by the time the call returns.
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.all().at(0).kind, kind);
    }

    void relayHintLeavesOutTheHintForResetErrors()
    {
        RecordedDialogs &dialogs = recordedDialogs(*session);
        dialogs.clear();
        m->handleMsgBox(jsonObject(R"({"type":"relay-hint","title":"t","text":"os error 10054"})"), session->sessionId);
        // The error text, not the type, turns the hint off; the dialog itself is still shown.
        QCOMPARE(dialogs.all().at(0).showHint, false);
    }

    // Fault once: the back-off doubled without bound and a manual reconnect left the timer running.
    void reconnectBackOffDoublesUpToAMaximumAndResets()
    {
        const QJsonObject retry = jsonObject(R"({"type":"error","title":"Connection Error","text":"reset","link":"","hasRetry":"true"})");
        RecordedDialogs &dialogs = recordedDialogs(*session);
        dialogs.clear();
        QList<int> waits;
        QList<int> shownWaits;
        // Eight failures in a row without a reconnect between them. Each one starts the timer
        // afresh with a longer wait, so the interval can be read right after the call.
        for (int i = 0; i < 8; ++i) {
            m->handleMsgBox(retry, session->sessionId);
            waits << m->reconnectTimerIntervalMs() / 1000;
            QVERIFY(dialogs.last().box.hasRetry);
            shownWaits << dialogs.last().box.reconnectTimeout;
        }
        // The wait doubles from 1 to 32 seconds; the next step would be 64 and is held at 60,
        // where it stays.
        QCOMPARE(waits, (QList<int>{1, 2, 4, 8, 16, 32, 60, 60}));
        // The box counts down the same wait as the timer.
        QCOMPARE(shownWaits, waits);
        QCOMPARE(m->reconnectDelay(), SessionState::kMaxReconnectDelaySecs);
        QVERIFY(m->reconnectPending());
        // A manual reconnect must stop the waiting timer. If it kept running, a second reconnect
        // would follow the first.
        m->reconnect(session->sessionId, false);
        QVERIFY(!m->reconnectPending()); // one reconnect at a time
        QCOMPARE(SessionFixture::args("session_reconnect").size(), 1);
        // A message that offers no retry ends the series, so the next failure starts again at one
        // second.
        m->handleMsgBox(jsonObject(R"({"type":"restarting","title":"","text":"","link":""})"), session->sessionId);
        QCOMPARE(m->reconnectDelay(), 1);
    }

    void reconnectTimerFiresAndClearsPermissions()
    {
        // Grants something first, so that the empty permissions checked below are the work of the
        // reconnect.
        handle(R"({"name":"permission","keyboard":"true"})");
        QSignalSpy loading(m, &SessionState::loadingRequested);
        m->handleMsgBox(jsonObject(R"({"type":"error","title":"Connection Error","text":"reset","link":"","hasRetry":"true"})"), session->sessionId);
        // The first wait is one second; three are allowed for slow machines. Nobody presses
        // anything, so the timer alone must start the reconnect.
        QTRY_COMPARE_WITH_TIMEOUT(loading.size(), 1, 3000);
        QCOMPARE(loading.at(0).at(0).toString(), QStringLiteral("Connecting..."));
        // Permissions belong to one connection. Keeping them would apply the old grants until the
        // peer has sent new ones.
        QVERIFY(m->permissions().isEmpty());
        QCOMPARE(SessionFixture::args("session_reconnect").size(), 1);
    }

    void waitingBoxNotShownAfterFirstFrameAndTimerSkipsAfterRenderSwitch()
    {
        RecordedDialogs &dialogs = recordedDialogs(*session);
        dialogs.clear();
        // Skips straight to having a picture, which the transition rules allow from the starting
        // status.
        m->setStatus(SessionState::SessionStatus::showingFrames);
        m->showConnectedWaitingForImage(session->sessionId, "success", "Successful", "Connected, waiting for image...");
        // The waiting box would cover a picture that is already there, so the late request is
        // dropped.
        QCOMPARE(dialogs.size(), 0);
        // Switching the renderer means waiting for a new first frame, so now the box does appear.
        handle(R"({"name":"use_texture_render","v":"Y"})");
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(session->imageModel()->useTextureRender());
        // Long enough for a delayed step of the waiting box to have run. The core must have been
        // told of the box once and must not have been sent the password.
        QTest::qWait(1700);
        QVERIFY(SessionFixture::args("session_input_os_password").isEmpty());
        QCOMPARE(SessionFixture::args("session_on_waiting_for_image_dialog_show").size(), 1);
    }

    // The picture's status walks through one session, one signal per step; nothing brings a
    // session back to connecting, and a step that changes nothing says nothing.
    void statusFollowsDisplaysFramesAndRenderSwitches()
    {
        using S = SessionState::SessionStatus;
        // The spy is created after this check because the starting status is set without a step to
        // record.
        QCOMPARE(m->status(), S::connecting);
        QSignalSpy steps(m, &SessionState::statusChanged);
        const QJsonObject info = peerInfoEvent(R"([{"x":0,"y":0,"width":64,"height":48}])");
        QCoro::waitFor(m->handlePeerInfo(info, peer, false));
        // The same information again: the session is already waiting for its image, so no second
        // signal may follow. The repeated frame below checks the same for a shown picture.
        QCoro::waitFor(m->handlePeerInfo(info, peer, false));
        QCoro::waitFor(session->onEvent2UIRgba());
        QCoro::waitFor(session->onEvent2UIRgba());
        QVERIFY(!m->waitForFirstImage());
        // From a shown picture back to waiting, by a status of its own that tells this wait from
        // the one after connecting.
        handle(R"({"name":"use_texture_render","v":"Y"})");
        QVERIFY(m->waitForFirstImage());
        QCoro::waitFor(m->handlePeerInfo(info, peer, false));
        // A refused step: the status stays as it is and no signal is sent.
        m->setStatus(S::connecting);
        QList<S> seen;
        for (const QList<QVariant> &step : steps)
            seen << step.at(0).value<S>();
        // Seven attempts give four signals. The two repeats and the refused return to connecting
        // leave no trace.
        QCOMPARE(seen, (QList<S>{S::waitingForImage, S::showingFrames, S::waitingAfterRenderSwitch, S::waitingForImage}));
        QCOMPARE(m->status(), S::waitingForImage);
    }

    void statusTransitions_data()
    {
        using S = SessionState::SessionStatus;
        QTest::addColumn<S>("from");
        QTest::addColumn<S>("to");
        QTest::addColumn<bool>("allowed");
        // Frames and peer information may arrive in either order, so a picture may come before the
        // displays are known.
        QTest::newRow("a frame before the displays") << S::connecting << S::showingFrames << true;
        QTest::newRow("displays known") << S::connecting << S::waitingForImage << true;
        QTest::newRow("first frame") << S::waitingForImage << S::showingFrames << true;
        QTest::newRow("first frame after a switch") << S::waitingAfterRenderSwitch << S::showingFrames << true;
        QTest::newRow("new displays after a switch") << S::waitingAfterRenderSwitch << S::waitingForImage << true;
        QTest::newRow("reconnected") << S::showingFrames << S::waitingForImage << true;
        QTest::newRow("renderer switched") << S::showingFrames << S::waitingAfterRenderSwitch << true;
        // The refused rows all lead back to connecting; a reconnect instead goes from a shown
        // picture to waiting for the image.
        QTest::newRow("never back to connecting") << S::showingFrames << S::connecting << false;
        QTest::newRow("waiting never back to connecting") << S::waitingForImage << S::connecting << false;
    }
    void statusTransitions()
    {
        QFETCH(SessionState::SessionStatus, from);
        QFETCH(SessionState::SessionStatus, to);
        QFETCH(bool, allowed);
        // Asks the rule itself, without a session, so pairs that no event sequence here produces
        // are covered as well.
        QCOMPARE(SessionState::isAllowedTransition(from, to), allowed);
    }

    void cachedPeerDataTextForm()
    {
        // Compares the whole text, so the order of the keys counts too. Renaming or adding a field
        // changes what another window has to read.
        QCOMPARE(CachedPeerData().toString(),
                 QStringLiteral(
                     R"({"updatePrivacyMode":{},"peerInfo":{},"cursorDataList":[],"lastCursorId":{},"permissions":{},"secure":false,"direct":false})"));
        // The permission is the text "false" instead of a boolean. One value of the wrong type
        // rejects the whole data, rather than being taken as a default.
        QVERIFY(!CachedPeerData::fromString(
            R"({"updatePrivacyMode":{},"peerInfo":{},"cursorDataList":[],"lastCursorId":{},"permissions":{"keyboard":"false"},"secure":false,"direct":false})"));
        // Text that isn't JSON gives an empty result and no exception, so callers have to check
        // before using it.
        QVERIFY(!CachedPeerData::fromString("not json"));
    }

    void cachedDataRoundTripReplaysCursorsInANewWindow()
    {
        QCoro::waitFor(m->handlePeerInfo(peerInfoEvent(R"([{"x":0,"y":0,"width":64,"height":48}])"), peer, false));
        // A 4 by 4 cursor with four values per pixel needs 4 * 4 * 4 = 64 numbers; they are sent
        // as text, as in real events.
        const QString colors = [] {
            QStringList c;
            for (int i = 0; i < 4 * 4 * 4; ++i)
                c << "255";
            return "[" + c.join(",") + "]";
        }();
        for (const char *id : {"7", "8"})
            handle(QJsonObject{{"name", "cursor_data"}, {"id", id}, {"hotx", "1"}, {"hoty", "2"}, {"width", "4"}, {"height", "4"}, {"colors", colors}});
        // Goes back to cursor 7 although 8 arrived last, so the replay has to follow the stored id
        // and not the end of the list.
        handle(R"({"name":"cursor_id","id":"7"})");
        handle(R"({"name":"connection_ready","secure":"true","direct":"false"})");
        const QString text = m->cachedPeerData().toString();
        // From here on the text is the only link between the two sessions, as it would be between
        // two windows.
        const auto data = CachedPeerData::fromString(text);
        QVERIFY(data);
        QCOMPARE(data->cursorDataList.size(), 2);
        QCOMPARE(data->lastCursorId.value("id").toString(), QStringLiteral("7"));

        auto other = fx->makeSession();
        // Permissions are handed over in a separate step, before the rest of the data is replayed.
        other->sessionState()->setPermissions(*data->permissions);
        QCoro::waitFor(other->sessionState()->handleCachedPeerData(*data, peer));
        // The replay fills the new session's own cache as well, so it could be passed on once
        // more.
        QCOMPARE(other->sessionState()->cachedPeerData().cursorDataList.size(), 2);
        // Both shapes are replayed and then the last shown one is selected again; without that
        // step the new window would show cursor 8.
        QCOMPARE(other->cursorModel()->id, QStringLiteral("7"));
        QCOMPARE(other->cursorModel()->hotx, 1.0);
        QVERIFY(other->sessionState()->peerInfo().isSet);
        QCOMPARE(other->sessionState()->secure(), std::optional<bool>(true));
    }

    void recordingToggleRefreshesBeforeStartingOnly()
    {
        RecordingModel *r = session->recordingModel();
        {
            PeerInfo info = m->peerInfo();
            // One definite display is shown, so the recording has a display to refresh and record.
            info.currentDisplay = 0;
            m->setPeerInfo(info);
        }
        QCoro::waitFor(r->toggle());
        // The filter keeps the order of the calls: the refresh has to come before the start of the
        // recording.
        QCOMPARE(CoreTestApi::instance().callNames().filter(QRegularExpression("^session_(refresh|record_screen)$")),
                 (QStringList{"session_refresh", "session_record_screen"}));
        QCOMPARE(SessionFixture::args("session_record_screen")[0].value("start").toBool(), true);
        QVERIFY(!r->start); // follows the core's record_status, not the toggle
        // Plays the part of the core's report, after which the next toggle means stop.
        r->updateStatus(true);
        CoreTestApi::instance().clearCalls();
        QCoro::waitFor(r->toggle());
        // Stopping needs no refresh, so the one call left is the request with "start" false.
        QCOMPARE(CoreTestApi::instance().callNames().filter(QRegularExpression("^session_(refresh|record_screen)$")),
                 QStringList{"session_record_screen"});
        QCOMPARE(SessionFixture::args("session_record_screen")[0].value("start").toBool(), false);
    }

    void elevationFollowsThePeer_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("sas");
        QTest::addColumn<bool>("canElevate");
        // Two conditions together: the peer runs Windows and doesn't have secure attention
        // enabled. Each of the other rows breaks one of them.
        QTest::newRow("Windows without secure attention") << "Windows" << false << true;
        QTest::newRow("Windows with secure attention") << "Windows" << true << false;
        QTest::newRow("Linux") << "Linux" << false << false;
    }
    void elevationFollowsThePeer()
    {
        QFETCH(QString, platform);
        QFETCH(bool, sas);
        QFETCH(bool, canElevate);
        ElevationModel e;
        // Set beforehand to show that new peer information also clears the running state left from
        // before.
        e.running = true;
        PeerInfo pi;
        pi.platform = platform;
        pi.sasEnabled = sas;
        e.onPeerInfo(pi);
        QCOMPARE(e.canElevate, canElevate);
        QVERIFY(!e.running);
    }

    // The state and the decoder hand what an event means for the session's other models on to
    // the session, which routes it: each event's effects are all in place when its handling
    // returns, before the next event is decoded, and in the order the event makes them.
    void eventsReachTheModelThatActsBeforeTheNext_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("expected");
        // The smallest complete shape: one pixel, four values. The two shapes differ in id and hot
        // spot, so the result tells which one is in use.
        const QString shape7 = R"({"name":"cursor_data","id":"7","hotx":"1","hoty":"2","width":"1","height":"1","colors":"[1,2,3,255]"})";
        const QString shape8 = R"({"name":"cursor_data","id":"8","hotx":"3","hoty":"4","width":"1","height":"1","colors":"[1,2,3,255]"})";
        // Reads as shown id, hot spot x and y, then the ids in the cache.
        QTest::newRow("a cursor's shape") << QStringList{shape7} << "cursor"
                                          << "7 at 1,2 of 7";
        // Shape 8 would put the hot spot at 3,4. Showing 7 again must bring back 1,2 while both
        // shapes stay cached.
        QTest::newRow("a later shape, then the first shown") << QStringList{shape7, shape8, R"({"name":"cursor_id","id":"7"})"} << "cursor"
                                                             << "7 at 1,2 of 7 8";
        QTest::newRow("the peer's pointer") << QStringList{R"({"name":"cursor_position","x":"5","y":"6"})"} << "pointer"
                                            << "5,6";
        // The same display moves from 0,0 to 100,50 and shrinks; the cursor's origin has to move
        // with the rectangle.
        QTest::newRow("a display switch moves the origin")
            << QStringList{R"({"name":"switch_display","display":"0","x":"100","y":"50","width":"1280","height":"720","cursor_embedded":"0"})"}
            << "displays"
            << "rect 100,50 1280x720, origin 100,50";
        QTest::newRow("quality") << QStringList{R"({"name":"update_quality_status","speed":"1MB/s"})"} << "quality"
                                 << "1MB/s";
        QTest::newRow("portable service") << QStringList{R"({"name":"portable_service_running","running":"true"})"} << "elevation"
                                          << "running";
        QTest::newRow("recording") << QStringList{R"({"name":"record_status","start":"true"})"} << "recording"
                                   << "recording";
        QTest::newRow("texture render") << QStringList{R"({"name":"use_texture_render","v":"Y"})"} << "texture"
                                        << "texture";
        // The event has no value; it makes the session set its input source again, which the
        // marker set by the test reveals.
        QTest::newRow("input source option") << QStringList{R"({"name":"sync_peer_option","k":"input_source"})"} << "input source"
                                             << "the window's";
        // Expects the number of times the core was asked for the keyboard mode: once, as a sign
        // that the option was read again.
        QTest::newRow("keyboard mode option") << QStringList{R"({"name":"sync_peer_option","k":"keyboard_mode"})"} << "keyboard mode asked"
                                              << "1";
    }
    void eventsReachTheModelThatActsBeforeTheNext()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, probe);
        QFETCH(QString, expected);
        {
            PeerInfo info = m->peerInfo();
            info.version = QStringLiteral("1.3.9");
            info.displays = {RemoteDisplay{0, 0, 1920, 1080}, RemoteDisplay{1920, 0, 1280, 1024}};
            info.currentDisplay = 0;
            m->setPeerInfo(info);
        }
        // Applies the first display before the events, so that a switch has an old rectangle to
        // replace.
        m->updateCurDisplay(session->sessionId);
        // A value that can't come from the session itself, so any new setting of the source shows
        // as a difference.
        session->inputModel()->setInputSource(QStringLiteral("fixed by the test"));
        // Setup may have called the core too; the keyboard mode row counts calls and has to start
        // from none.
        CoreTestApi::instance().clearCalls();
        for (const QString &text : texts) {
            const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
            Task<void> handled = events->handleEvent(event, session->sessionId, peer);
            // The task must have ended without suspending. If it were still waiting, the next
            // event could be decoded before this one's effects are in place. Waiting here would
            // hide that.
            QVERIFY2(handled.isReady(), qPrintable(text));
        }
        const CursorModel *cursor = session->cursorModel();
        QString seen;
        if (probe == QLatin1String("cursor")) {
            QStringList shapes = cursor->cacheMap.keys();
            // Sorted so that the text compared doesn't depend on the order in which the cache
            // returns its keys.
            shapes.sort();
            seen = QStringLiteral("%1 at %2,%3 of %4").arg(cursor->id).arg(cursor->hotx).arg(cursor->hoty).arg(shapes.join(u' '));
        } else if (probe == QLatin1String("pointer")) {
            seen = QStringLiteral("%1,%2").arg(cursor->x).arg(cursor->y);
        } else if (probe == QLatin1String("displays")) {
            const QRectF r = m->rect().value_or(QRectF());
            seen = QStringLiteral("rect %1,%2 %3x%4, origin %5,%6")
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(cursor->displayOriginX)
                       .arg(cursor->displayOriginY);
        } else if (probe == QLatin1String("quality")) {
            seen = session->qualityMonitorModel()->data.speed.value_or(QStringLiteral("none"));
        } else if (probe == QLatin1String("elevation")) {
            seen = session->elevationModel()->running ? QStringLiteral("running") : QStringLiteral("stopped");
        } else if (probe == QLatin1String("recording")) {
            seen = session->recordingModel()->start ? QStringLiteral("recording") : QStringLiteral("not recording");
        } else if (probe == QLatin1String("texture")) {
            seen = session->imageModel()->useTextureRender() ? QStringLiteral("texture") : QStringLiteral("image");
        } else if (probe == QLatin1String("input source")) {
            seen =
                session->inputModel()->inputSource() == QLatin1String("fixed by the test") ? QStringLiteral("fixed") : QStringLiteral("the window's");
        } else if (probe == QLatin1String("keyboard mode asked")) {
            seen = QString::number(SessionFixture::args(QStringLiteral("session_get_keyboard_mode")).size());
        }
        // A probe name that matches no branch leaves the text empty, so a misspelt row fails here
        // instead of passing.
        QCOMPARE(seen, expected);
    }

    void qualityStatusUpdatesOnlyGivenValues()
    {
        QualityMonitorModel *q = session->qualityMonitorModel();
        QSignalSpy changed(q, &QualityMonitorModel::changed);
        {
            PeerInfo info = m->peerInfo();
            // Three displays, all shown, so the frame rates have to be given for each of them.
            info.displays = {RemoteDisplay{}, RemoteDisplay{}, RemoteDisplay{}};
            info.currentDisplay = -1;
            m->setPeerInfo(info);
        }
        handle(QJsonObject{{"name", "update_quality_status"}, {"speed", "1MB/s"}, {"delay", "12"}, {"fps", "{\"0\":30,\"2\":15}"}});
        // One number per display in index order: 30 for display 0, 15 for display 2, and 0 for
        // display 1, which the event leaves out.
        QCOMPARE(q->data.fps, std::optional<QString>("30 0 15"));
        QCOMPARE(q->data.speed, std::optional<QString>("1MB/s"));
        // A value the event doesn't name stays unset instead of becoming an empty text.
        QVERIFY(!q->data.codecFormat);
        // An empty speed and frame rates that can't be parsed count as not given: the old speed
        // stays, and no second change is signalled.
        handle(R"({"name":"update_quality_status","speed":"","fps":"not json"})");
        QCOMPARE(q->data.speed, std::optional<QString>("1MB/s"));
        QCOMPARE(changed.size(), 1);
    }
};

// As the Q_OBJECT class is defined in this .cpp file, its moc output is included below; without it
// the meta-object code would be missing at link time.
TESSAVON_TEST_MAIN(SessionStateTest)
#include "session_state_test.moc"
