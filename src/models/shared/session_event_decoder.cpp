/*
 * Takes the native core's events for one session and hands each to the code that acts on it. The
 * callback set by updateEventListener starts a coroutine per event, and handleEvent looks the
 * event's name up in a static route table. A route calls the session state, calls the model hooks,
 * or goes through runExternal to a handler registered under that name. Some routes finish within
 * the call, others are awaited; an exception from either is logged in handleEvent and does not
 * reach the callback.
 */
#include "models/shared/session_event_decoder.h"

#include "foundation/window_context.h"
#include "models/shared/session_core.h"
#include "models/shared/session_model_hooks.h"
#include "models/shared/session_state.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

// Gives the empty text for an absent field and for one that is not a string. The flags compared
// with "true" below thus have to arrive as text: a JSON boolean true reads as empty and counts as
// false.
QString fieldText(const QJsonObject &e, const char *key)
{
    const QJsonValue v = e.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// The decoder's body as a free coroutine: everything it needs is a parameter, so nothing
// dangles when the function object that started it is replaced while it waits.
Task<void> decodeOne(QPointer<SessionEventDecoder> decoder, QUuid sid, QString peerId, QJsonObject event)
{
    // The decoder may be destroyed between the event's arrival and this point; the event is then
    // dropped.
    if (decoder)
        co_await decoder->handleEvent(std::move(event), sid, peerId);
}

} // namespace

// The core becomes the QObject parent and so deletes the decoder with itself. The core and the
// hooks are kept as references and have to outlive it.
SessionEventDecoder::SessionEventDecoder(SessionCore &core, SessionState &state, SessionModelHooks &models)
    : QObject(&core), _core(core), _state(&state), _models(models)
{
}

// The session id and peer id are copied into the callback, so events carry the ids given here
// until this is called again with others. It throws when the session's window is gone, because
// platform() does.
void SessionEventDecoder::updateEventListener(const QUuid &sid, const QString &peerId)
{
    // A guarded pointer, since the callback is held by the bridge and can outlive this decoder.
    QPointer<SessionEventDecoder> self(this);
    _core.platform().setEventCallback(
        [self, sid, peerId](QVariantMap event) { return decodeOne(self, sid, peerId, QJsonObject::fromVariantMap(event)); });
}

// A second registration under the same name replaces the first. Registering is not enough for a
// new event: handleEvent drops a name without a route, so the name also needs an entry in
// eventRoutes that ends in runExternal.
void SessionEventDecoder::registerExternalHandler(const QString &name, EventHandler handler)
{
    _external.insert(name, std::move(handler));
}

Task<void> SessionEventDecoder::runExternal(QString name, QJsonObject event)
{
    // A copy: the registry may change while the handler waits.
    const EventHandler handler = _external.value(name);
    // An unregistered name yields an empty function, which tests false; a handler registered empty
    // is treated the same way.
    if (handler) {
        // The local copy stays in this coroutine's frame until the handler has finished, so
        // captures the handler uses while it waits remain valid. No member is touched after the
        // wait.
        co_await handler(std::move(event));
    } else if (!_unclaimedLogged.contains(name)) {
        // Kept out of silence, but once: some of these come with every frame or file.
        _unclaimedLogged.insert(name);
        debugPrint(QStringLiteral("Session event %1 has no handler in this window yet; dropped (logged once)").arg(name));
    }
}

// The table is built on the first call and shared by all decoders. Its routes are plain function
// pointers, so their lambdas can capture nothing and get the decoder, the state and the ids as
// parameters.
const QHash<QString, SessionEventDecoder::EventRoute> &SessionEventDecoder::eventRoutes()
{
    // A route either acts at once (now) or is awaited before the next event (awaited).
    using Now = void (*)(SessionEventDecoder &, SessionState &, const QJsonObject &, const QUuid &, const QString &);
    using Awaited = Task<void> (*)(SessionEventDecoder &, SessionState &, QJsonObject, QUuid, QString);
    static const QHash<QString, EventRoute> routes = [] {
        QHash<QString, EventRoute> r;
        // Exactly one of the two pointers is set in each route, and handleEvent picks the kind by
        // testing the first. Inserting a name twice would keep the later route only.
        auto now = [&r](const char *name, Now route) { r.insert(QLatin1String(name), EventRoute{route, nullptr}); };
        auto awaited = [&r](const char *name, Awaited route) { r.insert(QLatin1String(name), EventRoute{nullptr, route}); };

        now("msgbox",
            [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &sid, const QString &) { m.handleMsgBox(evt, sid); });
        now("toast", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &, const QString &) { m.handleToast(evt); });
        now("set_multiple_windows_session", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &sid, const QString &) {
            m.handleMultipleWindowsSession(evt, sid);
        });
        // Detached because a route of this kind cannot await: handleEvent returns without waiting
        // for the task to finish, so a following event may be handled before it has ended.
        now("peer_info", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &, const QString &peerId) {
            runDetached(m.handlePeerInfo(evt, peerId, false), QStringLiteral("handling the session event peer_info"));
        });
        now("sync_peer_info", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &sid, const QString &peerId) {
            runDetached(m.handleSyncPeerInfo(evt, sid, peerId), QStringLiteral("handling the session event sync_peer_info"));
        });
        now("sync_platform_additions",
            [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &, const QString &) { m.handlePlatformAdditions(evt); });
        now("connection_ready", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &, const QString &peerId) {
            m.setConnectionType(peerId, fieldText(evt, "secure") == QLatin1String("true"), fieldText(evt, "direct") == QLatin1String("true"));
        });
        now("switch_display", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &sid, const QString &peerId) {
            m.handleSwitchDisplay(evt, sid, peerId);
        });
        // The id is passed on before the wait, so the state has it while the cursor data is still
        // being handled.
        awaited("cursor_data", [](SessionEventDecoder &, SessionState &m, QJsonObject evt, QUuid, QString) -> Task<void> {
            m.updateLastCursorId(evt);
            co_await m.handleCursorData(evt);
        });
        now("cursor_id", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &, const QString &) {
            m.updateLastCursorId(evt);
            m.handleCursorId(evt);
        });
        // The state takes no part in this one; the position goes straight to the model hooks with
        // the peer's id.
        now("cursor_position", [](SessionEventDecoder &d, SessionState &, const QJsonObject &evt, const QUuid &, const QString &peerId) {
            d._models.cursorMoved(evt, peerId);
        });
        now("clipboard", [](SessionEventDecoder &, SessionState &, const QJsonObject &evt, const QUuid &, const QString &) {
            // An event without a text content sets an empty text.
            if (auto *cb = QGuiApplication::clipboard())
                cb->setText(fieldText(evt, "content"));
        });
        now("permission", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &, const QString &peerId) {
            m.updatePermission(evt, peerId);
        });
        now("update_quality_status", [](SessionEventDecoder &d, SessionState &, const QJsonObject &evt, const QUuid &, const QString &) {
            d._models.qualityStatusReceived(evt);
        });
        now("update_block_input_state", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &, const QString &peerId) {
            m.updateBlockInputState(evt, peerId);
        });
        // The event's own fields are not used: it only prompts the state to update for this
        // session and peer.
        now("update_privacy_mode", [](SessionEventDecoder &, SessionState &m, const QJsonObject &, const QUuid &sid, const QString &peerId) {
            runDetached(m.updatePrivacyMode(sid, peerId), QStringLiteral("handling the session event update_privacy_mode"));
        });
        now("cancel_msgbox",
            [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &sid, const QString &) { m.cancelMsgBox(evt, sid); });
        awaited("switch_back", [](SessionEventDecoder &d, SessionState &m, QJsonObject evt, QUuid sid, QString) -> Task<void> {
            // The state can be destroyed while the call to the core is awaited, so it is checked
            // again before the signal. If that call throws, the signal is not sent and handleEvent
            // logs the failure.
            QPointer<SessionState> self(&m);
            // Going through a variant accepts the id as text or as a number: 123 and "123" both
            // give "123".
            const QString backTo = evt.value(QStringLiteral("peer_id")).toVariant().toString();
            co_await d._core.bind().sessionSwitchSides(sid);
            if (self)
                emit self->closeConnectionRequested(backTo);
        });
        now("portable_service_running", [](SessionEventDecoder &d, SessionState &, const QJsonObject &evt, const QUuid &, const QString &) {
            d._models.portableServiceRunningChanged(fieldText(evt, "running") == QLatin1String("true"));
        });
        now("on_url_scheme_received",
            [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &, const QString &) { m.onUrlSchemeReceived(evt); });
        // The signal belongs to the session state but is emitted from here; an event without the
        // field sends an empty fingerprint.
        now("fingerprint", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &, const QString &peerId) {
            emit m.fingerprintStateChanged(peerId, fieldText(evt, "fingerprint"));
        });
        awaited("sync_peer_hash_password_to_personal_ab", [](SessionEventDecoder &d, SessionState &, QJsonObject evt, QUuid, QString) -> Task<void> {
            // Acts in the main window only, and only when both keys are present; their values are
            // not checked here but left to the registered handler.
            if (d._core.window().desktopType() == DesktopType::main && evt.contains(QStringLiteral("id")) && evt.contains(QStringLiteral("hash")))
                co_await d.runExternal(QStringLiteral("sync_peer_hash_password_to_personal_ab"), evt);
        });
        // Only the view-only option carries its value along, and it must be a JSON boolean: the
        // text "true" raises EventError. For the other two the hooks learn just that something
        // changed, and an unknown "k" is ignored.
        now("sync_peer_option", [](SessionEventDecoder &d, SessionState &m, const QJsonObject &evt, const QUuid &, const QString &peerId) {
            const QString k = fieldText(evt, "k");
            if (k == QLatin1String("view-only")) {
                const QJsonValue v = evt.value(QStringLiteral("v"));
                if (!v.isBool())
                    throw EventError("\"v\" of view-only is not a boolean");
                m.setViewOnly(peerId, v.toBool());
            } else if (k == QLatin1String("keyboard_mode")) {
                d._models.keyboardModeChanged();
            } else if (k == QLatin1String("input_source")) {
                d._models.inputSourceChanged();
            }
        });
        now("follow_current_display", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &sid, const QString &peerId) {
            m.handleFollowCurrentDisplay(evt, sid, peerId);
        });
        now("use_texture_render", [](SessionEventDecoder &, SessionState &m, const QJsonObject &evt, const QUuid &sid, const QString &) {
            m.handleUseTextureRender(evt, sid);
        });
        // Known, and nothing to do here.
        for (const char *name : {"selected_files", "send_emptry_dirs"})
            now(name, [](SessionEventDecoder &, SessionState &, const QJsonObject &, const QUuid &, const QString &) {});
        now("record_status", [](SessionEventDecoder &d, SessionState &, const QJsonObject &evt, const QUuid &, const QString &) {
            // Windows of other types ignore the event; in a remote one, text other than "true"
            // means that recording is off.
            if (d._core.window().desktopType() == DesktopType::remote)
                d._models.recordingChanged(fieldText(evt, "start") == QLatin1String("true"));
        });
        // Handled by the models of other subsystems, where they are attached.
        for (const char *name : {"chat_client_mode",
                                 "chat_server_mode",
                                 "file_dir",
                                 "empty_dirs",
                                 "job_progress",
                                 "job_done",
                                 "job_error",
                                 "override_file_confirm",
                                 "load_last_job",
                                 "update_folder_files",
                                 "add_connection",
                                 "on_client_remove",
                                 "show_elevation",
                                 "on_voice_call_waiting",
                                 "on_voice_call_started",
                                 "on_voice_call_closed",
                                 "on_voice_call_incoming",
                                 "update_voice_call_state",
                                 "plugin_manager",
                                 "plugin_event",
                                 "plugin_reload",
                                 "plugin_option",
                                 "cm_file_transfer_log",
                                 "port_forward_failed"})
            awaited(name, [](SessionEventDecoder &d, SessionState &, QJsonObject evt, QUuid, QString) -> Task<void> {
                // The name is read from the event again because a lambda without captures cannot
                // hold the loop's variable. It equals the key that led handleEvent to this route.
                co_await d.runExternal(evt.value(QStringLiteral("name")).toString(), evt);
            });
        return r;
    }();
    return routes;
}

// The parameters are taken by value because the coroutine may still be waiting after the caller's
// own objects are gone.
Task<void> SessionEventDecoder::handleEvent(QJsonObject evt, QUuid sid, QString peerId)
{
    // Without a session state there is nothing for a route to act on, and the event is dropped
    // silently.
    if (!_state)
        co_return;
    // A copy of its own, so the log line in the catch can still name the event after evt has been
    // moved into a route.
    const QString name = evt.value(QStringLiteral("name")).toString();
    // The iterator stays valid across the wait below because the table is not changed once it is
    // built.
    const auto route = eventRoutes().constFind(name);
    if (route == eventRoutes().constEnd()) {
        debugPrint(QStringLiteral("Event is not handled in the fixed branch: %1").arg(name));
        co_return;
    }
    try {
        // A route that acts at once only borrows evt for the length of the call. An awaited one
        // takes over the event and the ids, which then live in its own frame while it is
        // suspended.
        if (route->now)
            route->now(*this, *_state, evt, sid, peerId);
        else
            co_await route->awaited(*this, *_state, std::move(evt), sid, std::move(peerId));
    } catch (const std::exception &e) {
        // The await lies inside the try, so a failure after a suspension lands here too. Only
        // locals are used, since the decoder may have gone during the wait.
        debugPrint(QStringLiteral("failed to handle the session event %1: %2").arg(name, QString::fromUtf8(e.what())));
    }
}
