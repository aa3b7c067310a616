/*
 * Keeps what is known of one remote session (peer information, displays, permissions, connection
 * status) and changes it as the peer's events come in. A handler reads the event's JSON, updates
 * _peerInfo or a flag, calls the model hooks or the bind() interface, and emits signals for the
 * view. Display changes meet in updateCurDisplay, which derives the shown rectangle and passes it
 * on to the hooks and the session size. Raw events are also kept in _cachedPeerData, from which
 * handleCachedPeerData rebuilds the same state through the same handlers. Message boxes and the
 * automatic reconnect share one timer and one growing delay.
 */
#include "models/shared/session_state.h"

#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "foundation/window_state.h"
#include "foundation/deep_links.h"
#include "foundation/multi_window_manager.h"
#include "models/shared/session_dialogs.h"
#include "models/shared/session_model_hooks.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/version_compare.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {

// Throws EventError for an absent key and for a number or boolean alike; nothing is converted. An
// empty text passes, so callers that need content check it themselves.
QString requireText(const QJsonObject &e, const char *key)
{
    const QJsonValue v = e.value(QLatin1String(key));
    if (!v.isString())
        throw EventError(QStringLiteral("\"%1\" is missing or not a text").arg(QLatin1String(key)).toStdString());
    return v.toString();
}

// An absent key reads as an undefined value, which is not a string, so it takes the fallback just
// as a value of the wrong type does.
QString textOr(const QJsonObject &e, const char *key, const QString &fallback = {})
{
    const QJsonValue v = e.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

// Surrounding blanks are accepted: " 3 " gives 3. An empty text, "1.5" or a value outside the
// range of int fails the conversion and throws EventError.
int requireInt(const QString &text, const char *what)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw EventError(QStringLiteral("\"%1\" is not a decimal integer: %2").arg(QLatin1String(what), text).toStdString());
    return v;
}

// JSON numbers are read as doubles, so 1080.0 passes and 1080.5 does not. The finite test comes
// first because floor of infinity equals infinity and would pass.
bool isWholeNumber(const QJsonValue &v)
{
    return v.isDouble() && std::isfinite(v.toDouble()) && std::floor(v.toDouble()) == v.toDouble();
}

// Gives a JSON object as text, the form in which handlePeerInfo expects "platform_additions" when
// the cached event is replayed.
QString compactJson(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

// The core becomes the QObject parent and so deletes this object. _permissions is initialised from
// a member of _cachedPeerData, so _cachedPeerData has to be declared before it in the class.
SessionState::SessionState(SessionCore &core, SessionModelHooks &models)
    : QObject(&core), sessionId(core.sessionId), _core(core), _models(models), _permissions(_cachedPeerData.permissions)
{
    _reconnectTimer.setSingleShot(true);
    _waitingForImageTimer.setSingleShot(true);
    _waitingForImageTimer.setInterval(1500);
    // The automatic reconnect takes the same path as a manual one, without forcing a relay. With
    // `this` as context the connection ends when this object is destroyed.
    connect(&_reconnectTimer, &QTimer::timeout, this, [this] { reconnect(sessionId, false); });
    connect(&_waitingForImageTimer, &QTimer::timeout, this, [this] {
        // Runs 1.5 seconds after the waiting box was raised, and only if the session still has no
        // picture. A status of showingFrames or waitingAfterRenderSwitch leaves it out.
        if (_status == SessionStatus::connecting || _status == SessionStatus::waitingForImage)
            runDetached(_core.bind().sessionInputOsPassword(sessionId, QString()));
    });
    clear();
}

// The table of permitted steps. No status leads back to connecting, and a step to the same status
// is not listed because setStatus filters it out first.
bool SessionState::isAllowedTransition(SessionStatus from, SessionStatus to)
{
    using S = SessionStatus;
    switch (from) {
    case S::connecting:
        // A frame can come before the peer's displays.
        return to == S::waitingForImage || to == S::waitingAfterRenderSwitch || to == S::showingFrames;
    case S::waitingForImage:
        return to == S::waitingAfterRenderSwitch || to == S::showingFrames;
    case S::waitingAfterRenderSwitch:
        return to == S::waitingForImage || to == S::showingFrames;
    case S::showingFrames:
        // New displays (a reconnect) or a new renderer wait for a frame again.
        return to == S::waitingForImage || to == S::waitingAfterRenderSwitch;
    }
    // Reached only with a value outside the enumeration, as each listed case returns by itself.
    return false;
}

// Callers may ask for a step without checking the present status: the same status is ignored
// silently, and a step the table refuses is logged and dropped.
void SessionState::setStatus(SessionStatus next)
{
    if (next == _status)
        return;
    if (!isAllowedTransition(_status, next)) {
        debugPrint(QStringLiteral("session %1: no step from status %2 to %3")
                       .arg(sessionId.toString(QUuid::WithoutBraces))
                       .arg(static_cast<int>(_status))
                       .arg(static_cast<int>(next)));
        return;
    }
    // Stored before the signal, so a slot that reads the status back sees the new one.
    _status = next;
    emit statusChanged(next);
}

// The connection flags return to unset, which differs from false: nothing is known about the next
// connection yet. Both timers are stopped so that no reconnect or waiting step left over from
// before fires on the emptied state.
void SessionState::clear()
{
    _peerInfo = PeerInfo();
    _secure.reset();
    _direct.reset();
    _reconnectTimer.stop();
    _permissions->clear();
    _waitingForImageTimer.stop();
}

// Written to the cache as well as to the live fields, because handleCachedPeerData takes both
// flags from the cached data.
void SessionState::setConnectionType(const QString &peerId, bool s, bool d)
{
    _cachedPeerData.secure = s;
    _cachedPeerData.direct = d;
    _secure = s;
    _direct = d;
    emit connectionTypeStateChanged(peerId, s, d);
}

// The event's keys are themselves the permission names, except "name", which holds the event's own
// name. Values are merged: a permission the event leaves out keeps its value.
void SessionState::updatePermission(const QJsonObject &event, const QString &peerId)
{
    for (auto it = event.begin(); it != event.end(); ++it) {
        if (it.key() == QLatin1String("name") || it.key().isEmpty())
            continue;
        // Only the text "true" grants. With {"a": "true", "b": true} permission a is granted and b
        // is not, since b is a JSON boolean and not a text.
        _permissions->insert(it.key(), it.value().isString() && it.value().toString() == QLatin1String("true"));
    }
    // Sent after the loop, so that keyboard() is asked once all values of this event are in.
    if (_core.connType == ConnType::defaultConn)
        emit keyboardEnabledStateChanged(peerId, keyboard());
    QStringList parts;
    for (auto it = _permissions->cbegin(); it != _permissions->cend(); ++it)
        parts << QStringLiteral("%1: %2").arg(it.key(), it.value() ? "true" : "false");
    debugPrint(QStringLiteral("updatePermission: {%1}").arg(parts.join(QStringLiteral(", "))));
    emit changed();
}

// Replaces the whole set, where updatePermission merges, and emits no signal. `map` must not be
// the very map held in _permissions, as clear() would empty it before the copy.
void SessionState::setPermissions(const QMap<QString, bool> &map)
{
    _permissions->clear();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        _permissions->insert(it.key(), it.value());
}

void SessionState::clearPermissions()
{
    _permissions->clear();
}

// A missing "input_state", or a text other than "on", is announced as not blocked.
void SessionState::updateBlockInputState(const QJsonObject &event, const QString &peerId)
{
    emit changed();
    emit blockInputStateChanged(peerId, textOr(event, "input_state") == QLatin1String("on"));
}

// The toggle says whether privacy mode is on, and a second option names the implementation in use.
// The arguments are taken by value because they are needed after the wait, when the caller's may
// be gone.
Task<void> SessionState::updatePrivacyMode(QUuid sid, QString peerId)
{
    QPointer<SessionState> self(this);
    emit changed();
    try {
        if (_core.bind().sessionGetToggleOptionSync(sid, QStringLiteral("privacy-mode"))) {
            const auto key = co_await _core.bind().sessionGetOption(sid, QStringLiteral("privacy-mode-impl-key"));
            // The session may have been closed during the wait, so the signal is sent only if this
            // object still exists. The fallback name applies when the option is unset.
            if (self)
                emit privacyModeStateChanged(peerId, key.value_or(QStringLiteral("privacy_mode_impl_mag")));
        } else {
            emit privacyModeStateChanged(peerId, QString());
        }
    } catch (const std::exception &) {
        // the shown state stays as it was
    }
}

void SessionState::cancelMsgBox(const QJsonObject &event, const QUuid &sid)
{
    // Dialogs are addressed as session id, hyphen, tag. The tag "waiting-for-image" gives the same
    // id that clearWaitingForImage dismisses.
    emit dismissDialogRequested(sid.toString(QUuid::WithoutBraces) + QLatin1Char('-') + textOr(event, "tag"));
}

void SessionState::handleToast(const QJsonObject &event)
{
    const QString type = textOr(event, "type", QStringLiteral("info"));
    const QString text = textOr(event, "text");
    const QJsonValue dur = event.value(QStringLiteral("dur_msec"));
    // The duration has to be a JSON number. Left out, or sent as a text such as "500", it becomes
    // 2000 milliseconds.
    const int ms = dur.isDouble() ? dur.toInt() : 2000;
    emit toastRequested(type, text, ms);
}

void SessionState::handleMultipleWindowsSession(const QJsonObject &event, const QUuid &sid)
{
    Q_UNUSED(sid);
    if (SessionDialogs *shown = dialogs())
        shown->chooseWindowsSession(SessionMessage{QString(), QStringLiteral("Multiple Windows sessions found"),
                                                   QStringLiteral("Please select the session you want to connect to")},
                                    textOr(event, "windows_sessions"));
}

// Tries three readings in order: a link with this application's prefix, the word "close", and
// otherwise a plain request to bring the window to the front. A prefixed link that handleUriLink
// does not take falls through to the later ones.
void SessionState::onUrlSchemeReceived(const QJsonObject &event)
{
    const QString url = textOr(event, "url").trimmed();
    QString prefix;
    try {
        prefix = _core.bind().mainUriPrefixSync();
    } catch (const std::exception &) {
    }
    WindowContext *window = &_core.window();
    // The prefix stays empty when reading it failed. Without the isEmpty() test each url would
    // count as a link, since a text always starts with the empty one.
    if (!prefix.isEmpty() && url.startsWith(prefix) && handleUriLink(window, {}, url))
        return;
    if (url == QLatin1String("close")) {
        debugPrint(QStringLiteral("closing all instances"));
        // The window is passed as a parameter and not captured: parameters are copied into the
        // coroutine's frame, while captures live in the lambda object, which is gone once this
        // statement ends. The line after the wait uses w unchecked and relies on whileAlive not to
        // resume here once the window is gone.
        runDetached([](QPointer<WindowContext> w) -> Task<void> {
            co_await whileAlive(w, w->multiWindowManager().closeAllSubWindows());
            closeHostWindow(*w);
        }(window));
        return;
    }
    runDetached(windowOnTop(window, std::nullopt));
}

void SessionState::updateLastCursorId(const QJsonObject &event)
{
    // Going through QVariant accepts the id as a number or as a text: 65539 and "65539" both give
    // "65539".
    _models.cursorIdSeen(event.value(QStringLiteral("id")).toVariant().toString());
}

Task<void> SessionState::handleCursorData(QJsonObject event)
{
    // Shapes are kept in the order they came, so that a replay can offer them again in that order.
    _cachedPeerData.cursorDataList.append(event);
    co_await _models.cursorShapeReceived(event);
}

// Only the latest event is kept, as a replay needs just the cursor shown last. cursorShown() shows
// the cursor last named, so updateLastCursorId has to run before this.
void SessionState::handleCursorId(const QJsonObject &event)
{
    _cachedPeerData.lastCursorId = event;
    _models.cursorShown();
}

// Needs _peerInfo.version, so handlePeerInfo calls it after reading that field. For a peer at
// "1.1.9" nothing happens at all; "1.2.0" and later go on.
void SessionState::setViewOnly(const QString &peerId, bool value)
{
    if (compareDottedVersions(_peerInfo.version, QStringLiteral("1.2.0")) < 0)
        return;
    // View-only shows the remote cursor whatever the user's option says; leaving view-only goes
    // back to that option.
    if (value) {
        emit showRemoteCursorStateChanged(peerId, true);
    } else {
        try {
            emit showRemoteCursorStateChanged(peerId, _core.bind().sessionGetToggleOptionSync(sessionId, QStringLiteral("show-remote-cursor")));
        } catch (const std::exception &) {
            // the cursor state stays; the view-only flag is still updated
        }
    }
    setViewOnlyState(value);
}

void SessionState::setViewOnlyState(bool value)
{
    // changed() is sent only for a real change, so setting the same value again causes no refresh.
    if (value != _viewOnly) {
        _viewOnly = value;
        emit changed();
    }
}

// Makes sure the session uses a keyboard mode the peer supports. If none of the candidates is
// supported, the mode is left as it is.
Task<void> SessionState::checkDesktopKeyboardMode()
{
    QPointer<SessionState> self(this);
    const QUuid sid = sessionId;
    // With the interface's own input source only "map" and "legacy" are candidates, and the mode
    // in force is not consulted: "map" is set even if "legacy" was in use.
    if (_models.inputSourceIsUi()) {
        for (const char *mode : {"map", "legacy"}) {
            if (_core.bind().sessionIsKeyboardModeSupported(sid, QLatin1String(mode))) {
                co_await _core.bind().sessionSetKeyboardMode(sid, QLatin1String(mode));
                co_return;
            }
        }
        co_return;
    }
    const auto current = co_await whileAlive(self, _core.bind().sessionGetKeyboardMode(sid));
    // A supported mode is the user's to keep. The list below serves only when the mode is unset or
    // unsupported, and its order is the preference: with "translate" in force and a peer that
    // supports only "legacy", "legacy" is set.
    if (current && _core.bind().sessionIsKeyboardModeSupported(sid, *current))
        co_return;
    for (const char *mode : {"map", "translate", "legacy"}) {
        if (_core.bind().sessionIsKeyboardModeSupported(sid, QLatin1String(mode))) {
            co_await _core.bind().sessionSetKeyboardMode(sid, QLatin1String(mode));
            co_return;
        }
    }
}

// ---- Peer information and displays

RemoteDisplay SessionState::evtToDisplay(const QJsonObject &m)
{
    // Turns one entry of the peer's display list into a RemoteDisplay. Without "x" or "y" the
    // position keeps the type's own default.
    RemoteDisplay d;
    if (m.contains(QStringLiteral("x")))
        d.x = m.value(QStringLiteral("x")).toDouble();
    if (m.contains(QStringLiteral("y")))
        d.y = m.value(QStringLiteral("y")).toDouble();
    // Absent and null both mean "not told" and take the fallback. Anything else must be a whole
    // number: 1920.5 or the text "1920" throws and so ends the reading of the whole list.
    auto integer = [&](const char *key, int fallback) {
        const QJsonValue v = m.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return fallback;
        if (!isWholeNumber(v))
            throw EventError(QStringLiteral("display \"%1\" is not an integer").arg(QLatin1String(key)).toStdString());
        return v.toInt();
    };
    d.width = integer("width", 1080);
    d.height = integer("height", 720);
    d.cursorEmbedded = m.value(QStringLiteral("cursor_embedded")).toDouble(0) == 1;
    // -1 marks an original size the peer did not tell; isOriginalResolutionSet tests for it. It
    // differs from 0, which isVirtualDisplayResolution looks for.
    d.originalWidth = integer("original_width", -1);
    d.originalHeight = integer("original_height", -1);
    // The scale comes in percent: 150 gives 1.5, and a missing one counts as 100 and gives 1.
    // Values below 100 are raised to 1, so dividing by the scale cannot enlarge a display.
    const double scale = m.value(QStringLiteral("scale")).toDouble(100) / 100.0;
    d.scale = scale > 1 ? scale : 1;
    return d;
}

// The displays arrive as JSON text inside the event. The new list is built completely before it
// replaces the old one, so an entry that throws leaves the known displays untouched. The current
// display's index is not checked against the new list; that is left to the callers.
void SessionState::applyDisplays(const QString &displaysText)
{
    const QJsonDocument doc = QJsonDocument::fromJson(displaysText.toUtf8());
    if (!doc.isArray())
        throw EventError("\"displays\" is not a JSON list");
    QList<RemoteDisplay> list;
    for (const QJsonValue &v : doc.array())
        list << evtToDisplay(v.toObject());
    _peerInfo.displays = list;
    _peerInfo.displaysCount = int(list.size());
}

// Records and announces the display shown but leaves _peerInfo.currentDisplay alone, which callers
// set themselves. The cache gets the number as a text because handlePeerInfo reads it back with
// requireText, which refuses numbers.
void SessionState::setCurrentDisplayState(const QString &peerId, int display)
{
    _currentDisplayState = display;
    // A window that takes the session over replays the cached peer information: it must show
    // the display (or all displays) shown here now, not the one the peer first reported.
    if (_cachedPeerData.peerInfo.contains(QStringLiteral("current_display")))
        _cachedPeerData.peerInfo.insert(QStringLiteral("current_display"), QString::number(display));
    emit currentDisplayStateChanged(peerId, display);
}

// Reads the peer's description, live or replayed from the cache (isCache). The order matters: the
// version comes before the steps that compare it, and the current display before the displays are
// measured. A missing required key throws and leaves isSet untouched, with the fields read so far
// already stored.
Task<void> SessionState::handlePeerInfo(QJsonObject evt, QString peerId, bool isCache)
{
    QPointer<SessionState> self(this);
    emit peerInfoReceived();
    _models.keyboardModeChanged();
    QJsonObject cached = evt;
    // A replay does not read the resolutions, so the cached copy does without them.
    cached.remove(QStringLiteral("resolutions"));
    _cachedPeerData.peerInfo = cached;
    runDetached(_core.bind().mainLoadRecentPeers());
    emit dismissAllDialogsRequested();

    _peerInfo.version = requireText(evt, "version");
    _peerInfo.isSupportMultiUiSession = _core.bind().isSupportMultiUiSession(_peerInfo.version);
    _peerInfo.username = requireText(evt, "username");
    _peerInfo.hostname = requireText(evt, "hostname");
    _peerInfo.platform = requireText(evt, "platform");
    _peerInfo.sasEnabled = textOr(evt, "sas_enabled") == QLatin1String("true");

    const int reported = requireInt(requireText(evt, "current_display"), "current_display");
    // Kept from the first report, with -1 meaning none yet. handleSyncPeerInfo returns to this
    // display when the current one disappears.
    if (_peerInfo.initialDisplay == -1)
        _peerInfo.initialDisplay = reported;
    // With several sessions to the peer each window keeps its own display; a replayed cache
    // carries the display this session's tab showed, which the taking window shows too.
    if (isCache || _core.bind().peerGetDefaultSessionsCount(peerId) <= 1)
        _peerInfo.currentDisplay = reported;
    // Runs even when the reported display was not taken. If the peer reports 0 while this window
    // keeps 2, the cache just filled with 0 is corrected to "2".
    setCurrentDisplayState(peerId, _peerInfo.currentDisplay);

    if (isPeerAndroid()) {
        _touchMode = true;
    } else {
        const auto v = co_await whileAlive(self, _core.bind().sessionGetOption(sessionId, QStringLiteral("touch-mode")));
        // Touch mode is on when the option was never set and off only when it is set but empty.
        _touchMode = !v || !v->isEmpty();
    }

    if (_core.connType == ConnType::defaultConn) {
        applyDisplays(requireText(evt, "displays"));
        // The index may lie beyond a shortened list, in which case there is nothing to measure.
        // -1, for all displays, passes the test as well.
        if (_peerInfo.currentDisplay < _peerInfo.displays.size())
            updateCurDisplay(sessionId);
        // Displays mean that the connection succeeded, so the next series of retries starts again
        // from one second. Without displays there is no image to wait for and the status stays.
        if (!_peerInfo.displays.isEmpty()) {
            _reconnectDelay = 1;
            setStatus(SessionStatus::waitingForImage);
        }
        const QJsonDocument features = QJsonDocument::fromJson(requireText(evt, "features").toUtf8());
        // Only a JSON true counts. Features that cannot be parsed give an empty object and so
        // false, without an error.
        _peerInfo.features.privacyMode = features.object().value(QStringLiteral("privacy_mode")) == QJsonValue(true);
        if (!isCache)
            handleResolutions(evt.value(QStringLiteral("resolutions")));
        // Called once displays and features are filled in, because the hook reads them from
        // _peerInfo.
        _models.desktopPeerInfoRead(_peerInfo);
    } else if (_core.connType == ConnType::fileTransfer) {
        emit fileTransferReady();
    }

    if (_core.connType == ConnType::defaultConn) {
        try {
            setViewOnly(peerId, _core.bind().sessionGetToggleOptionSync(sessionId, QStringLiteral("view-only")));
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("failed to read view-only: %1").arg(QString::fromUtf8(e.what())));
        }
        // Optional, unlike the keys read above: missing additions are skipped and malformed ones
        // only logged, so neither stops the session from opening.
        const QString additions = textOr(evt, "platform_additions");
        if (!additions.isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(additions.toUtf8(), &error);
            if (doc.isObject())
                _peerInfo.platformAdditions = doc.object();
            else
                debugPrint(QStringLiteral("Failed to decode platformAdditions %1").arg(error.errorString()));
        }
    }
    // Set near the end, after the steps that can throw on a bad event, so it marks peer
    // information that was read to completion.
    _peerInfo.isSet = true;
    _core.window().windowState().resetLastResolutionGroupValues(peerId);
    runDetached(checkDesktopKeyboardMode());
    emit changed();
    // A replay must keep the display it came with, whereas spreading over the screens would switch
    // this window back to display 0.
    if (!isCache)
        runDetached(tryUseAllMyDisplaysForTheRemoteSession(peerId));
}

// Handles displays that were added, removed or changed during the session. The cache takes the new
// list too, so a later replay does not start from the old one.
Task<void> SessionState::handleSyncPeerInfo(QJsonObject evt, QUuid sid, QString peerId)
{
    if (evt.contains(QStringLiteral("displays"))) {
        const QString text = requireText(evt, "displays");
        _cachedPeerData.peerInfo.insert(QStringLiteral("displays"), text);
        applyDisplays(text);
        const int cur = _peerInfo.currentDisplay;
        // The display shown still exists, or all are shown (-1): only its rectangle may have
        // changed.
        if (cur == -1 || (cur >= 0 && cur < _peerInfo.displays.size())) {
            updateCurDisplay(sid);
        } else if (!_peerInfo.displays.isEmpty()) {
            if (SessionDialogs *shown = dialogs())
                shown->messageBox(SessionMessageBox{.message = {QStringLiteral("custom-nook-nocancel-hasclose-info"), QStringLiteral("Prompt"),
                                                                QStringLiteral("display_is_plugged_out_msg")}});
            const int initial = _peerInfo.initialDisplay;
            // Prefers the display first reported, if it is still there. With current 2 and initial
            // 1, a list cut to two displays gives 1 and a list cut to one gives 0.
            const int next = initial != -1 && initial < _peerInfo.displays.size() ? initial : 0;
            runDetached(_core.bind().sessionSwitchDisplay(true, sid, {next}));
            // Other peers get no local switch here: for them handleSwitchDisplay takes over the
            // display when the switch event arrives.
            if (_peerInfo.isSupportMultiUiSession)
                switchToNewDisplay(next, sid, peerId);
        } else {
            if (SessionDialogs *shown = dialogs())
                shown->messageBox(
                    SessionMessageBox{.message = {QStringLiteral("nocancel-error"), QStringLiteral("Prompt"), QStringLiteral("No Displays")}});
        }
    }
    _models.displaysSynced();
    emit changed();
    co_return;
}

// Merges an update into the known additions; an event without the key changes nothing.
void SessionState::handlePlatformAdditions(const QJsonObject &evt)
{
    const QJsonValue v = evt.value(QStringLiteral("platform_additions"));
    if (v.isUndefined())
        return;
    const QString text = v.toString();
    const QString vd1 = QStringLiteral("tessavon_virtual_displays"), vd2 = QStringLiteral("amyuni_virtual_displays");
    if (!text.isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (doc.isObject()) {
            const QJsonObject o = doc.object();
            for (auto it = o.begin(); it != o.end(); ++it)
                _peerInfo.platformAdditions.insert(it.key(), it.value());
            // The two virtual-display keys are treated as a full report: missing from the update
            // means there are none now. Other keys keep their old value when left out.
            if (!o.contains(vd1))
                _peerInfo.platformAdditions.remove(vd1);
            if (!o.contains(vd2))
                _peerInfo.platformAdditions.remove(vd2);
        } else {
            debugPrint(QStringLiteral("Failed to decode platformAdditions %1").arg(error.errorString()));
        }
    } else {
        // An empty text, or a value that is no text, likewise clears both virtual-display keys and
        // leaves the rest.
        _peerInfo.platformAdditions.remove(vd1);
        _peerInfo.platformAdditions.remove(vd2);
    }
    // Stores the merged result and not the event's part, since handlePeerInfo takes the cached
    // text as the complete set.
    _cachedPeerData.peerInfo.insert(QStringLiteral("platform_additions"), compactJson(_peerInfo.platformAdditions));
}

void SessionState::handleResolutions(const QJsonValue &value)
{
    // A peer that offers none leaves the key out: nothing to read, and no failure.
    if (value.isUndefined())
        return;
    // Errors are caught here and logged, so a bad list neither ends the event nor replaces the
    // resolutions already known.
    try {
        if (!value.isString())
            throw std::runtime_error("not a text");
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
        // Accepts both {"resolutions": [...]} and a bare [...].
        QJsonValue list = doc.isObject() ? doc.object().value(QStringLiteral("resolutions")) : (doc.isArray() ? QJsonValue(doc.array()) : QJsonValue());
        if (!list.isArray())
            throw std::runtime_error(error.error != QJsonParseError::NoError ? error.errorString().toStdString() : "not a list");
        QList<Resolution> out;
        for (const QJsonValue &e : list.toArray()) {
            const QJsonValue w = e.toObject().value(QStringLiteral("width")), h = e.toObject().value(QStringLiteral("height"));
            // Entries that are not positive whole numbers are skipped one by one. A number too
            // large for int reads as 0 through toInt() and is skipped as well.
            if (isWholeNumber(w) && isWholeNumber(h) && w.toInt() > 0 && h.toInt() > 0)
                out << Resolution{w.toInt(), h.toInt()};
        }
        // Largest first, by width and then by height: 1920x1200, 1920x1080, 1280x720.
        std::sort(out.begin(), out.end(),
                  [](const Resolution &a, const Resolution &b) { return a.width != b.width ? a.width > b.width : a.height > b.height; });
        _peerInfo.resolutions = out;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to parse resolutions:%1").arg(QString::fromUtf8(e.what())));
    }
}

// False while all displays are shown together, as there is then no single display to compare. The
// two tests below share this rule.
bool SessionState::isOriginalResolution() const
{
    const auto d = _peerInfo.tryGetDisplayIfNotAllDisplay();
    return d && d->width == d->originalWidth && d->height == d->originalHeight;
}

// False when either side is -1, the mark for an original size the peer did not send.
bool SessionState::isOriginalResolutionSet() const
{
    const auto d = _peerInfo.tryGetDisplayIfNotAllDisplay();
    return d && d->originalWidth != -1 && d->originalHeight != -1;
}

// An original size of 0 by 0 is what marks a virtual display here.
bool SessionState::isVirtualDisplayResolution() const
{
    const auto d = _peerInfo.tryGetDisplayIfNotAllDisplay();
    return d && d->originalWidth == 0 && d->originalHeight == 0;
}

// ---- RemoteDisplay switching

std::optional<QRectF> SessionState::getDisplaysRect(const QList<RemoteDisplay> &displays, bool useDisplayScale)
{
    // Finds the smallest rectangle around the displays. Two of 1920x1080 at (0,0) and (1920,0)
    // give 3840x1080 from (0,0). No displays give no rectangle, which callers must tell from an
    // empty one.
    if (displays.isEmpty())
        return std::nullopt;
    double l = 0, t = 0, r = 0, b = 0;
    bool first = true;
    for (const RemoteDisplay &d : displays) {
        double w = d.width, h = d.height;
        if (useDisplayScale) {
            // Only the size is divided by the scale, not the position: 3840x2160 at 1.5 becomes
            // 2560x1440 at the same corner. Fractions are cut off.
            const double s = d.scale > 1 ? d.scale : 1;
            w = std::trunc(w / s);
            h = std::trunc(h / s);
        }
        // The first display sets all four edges. Starting from the zeros instead would stretch a
        // lone display at x = 1920 back to 0.
        if (first) {
            l = d.x, t = d.y, r = d.x + w, b = d.y + h;
            first = false;
        } else {
            l = std::min(l, d.x), t = std::min(t, d.y), r = std::max(r, d.x + w), b = std::max(b, d.y + h);
        }
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

std::optional<QRectF> SessionState::displaysRect() const
{
    // Unscaled, in the peer's own pixels, and only over the displays shown; globalDisplaysRect
    // covers all displays, with their sizes divided by the scale.
    return getDisplaysRect(_peerInfo.getCurDisplays(), false);
}
std::optional<QRectF> SessionState::globalDisplaysRect() const
{
    return getDisplaysRect(_peerInfo.displays, true);
}

// Brings the view in line with the displays shown. Without a rectangle the old one stays, and an
// equal one ends here, so repeated events cause no repeated notifications or size calls.
void SessionState::updateCurDisplay(const QUuid &sid, bool updateCursorPos)
{
    const auto r = displaysRect();
    if (!r)
        return;
    if (_rect && *_rect == *r)
        return;
    // A mere change of size at the same corner does not move the origin, so the cursor is left
    // where it is.
    if (!_rect || _rect->left() != r->left() || _rect->top() != r->top()) {
        _models.displayOriginChanged(r->left(), r->top(), updateCursorPos);
    }
    // Stored before the next two calls: the models behind the hooks read this state, and
    // updateSessionWidthHeight works from _rect.
    _rect = r;
    _models.displaysRectChanged(updateCursorPos);
    updateSessionWidthHeight(sid);
}

void SessionState::updateSessionWidthHeight(const QUuid &sid)
{
    if (!_rect)
        return;
    // The sizes are cast to an unsigned type below, where a negative one would turn into a huge
    // number.
    if (_rect->width() <= 0 || _rect->height() <= 0) {
        debugPrint(QStringLiteral("invalid display size (%1,%2)").arg(_rect->width()).arg(_rect->height()));
        return;
    }
    const QList<RemoteDisplay> cur = _peerInfo.getCurDisplays();
    if (cur.size() == 1) {
        // With all displays chosen (-1) on a peer that has just one, that display's index is 0.
        const int d = _peerInfo.currentDisplay == -1 ? 0 : _peerInfo.currentDisplay;
        runDetached(_core.bind().sessionSetSize(sid, uintptr_t(d), uintptr_t(_rect->width()), uintptr_t(_rect->height())));
    } else {
        // Each display is sent with its own size, not that of the surrounding rectangle: two of
        // 1920 side by side are sent as 1920 each, not 3840. The list position serves as display
        // number, so the list has to follow the peer's order.
        for (int i = 0; i < cur.size(); ++i)
            runDetached(_core.bind().sessionSetSize(sid, uintptr_t(i), uintptr_t(cur[i].width), uintptr_t(cur[i].height)));
    }
}

// The peer switched to a display or changed its geometry. Its entry in the list is replaced;
// whether the view follows depends on multi-window support and on the display this window shows.
void SessionState::handleSwitchDisplay(const QJsonObject &evt, const QUuid &sid, const QString &peerId)
{
    const int display = requireInt(requireText(evt, "display"), "display");
    const bool multi = _peerInfo.isSupportMultiUiSession;
    if (_peerInfo.currentDisplay != -1) {
        const uintptr_t sessions = _core.bind().peerGetDefaultSessionsCount(peerId);
        // With several sessions to the same peer, a switch to another display concerns another
        // window and is ignored here.
        if (sessions > 1 && display != _peerInfo.currentDisplay)
            return;
        if (!multi)
            _peerInfo.currentDisplay = display;
    }
    RemoteDisplay d;
    bool ok = false;
    // The numbers come as texts here. The key must be present, but a text that is no number falls
    // back to the same defaults as in evtToDisplay.
    const double x = requireText(evt, "x").toDouble(&ok);
    d.x = ok ? x : 0;
    const double y = requireText(evt, "y").toDouble(&ok);
    d.y = ok ? y : 0;
    const int w = requireText(evt, "width").toInt(&ok);
    d.width = ok ? w : 1080;
    const int h = requireText(evt, "height").toInt(&ok);
    d.height = ok ? h : 720;
    // && evaluates its left side first, so `ok` already tells whether this conversion succeeded.
    d.cursorEmbedded = requireText(evt, "cursor_embedded").toInt(&ok) == 1 && ok;
    const int ow = textOr(evt, "original_width").toInt(&ok);
    d.originalWidth = ok ? ow : -1;
    const int oh = textOr(evt, "original_height").toInt(&ok);
    d.originalHeight = ok ? oh : -1;
    // The scale is not read from this event; it is taken from what is already known of the
    // display.
    d.scale = _peerInfo.scaleOfDisplay(display);
    // Must precede the assignment below, which indexes the list without a check of its own.
    if (display < 0 || display >= _peerInfo.displays.size())
        throw EventError(QStringLiteral("display %1 is not a display of the peer").arg(display).toStdString());
    _peerInfo.displays[display] = d;
    const bool isCurrent = display == _peerInfo.currentDisplay;
    // With multi-window support, a display this window does not show is only recorded in the list;
    // rectangle and resolutions stay those of its own display.
    if (!multi || isCurrent)
        updateCurDisplay(sid);
    if (!multi)
        setCurrentDisplayState(peerId, display);
    if (!multi || isCurrent)
        handleResolutions(evt.value(QStringLiteral("resolutions")));
    emit changed();
}

void SessionState::handleFollowCurrentDisplay(const QJsonObject &evt, const QUuid &sid, const QString &peerId)
{
    if (!evt.contains(QStringLiteral("display_idx"))) {
        emit changed();
        return;
    }
    // A window that shows all displays has no single one to move, so it does not follow.
    if (_peerInfo.currentDisplay == -1)
        return;
    const int d = requireInt(requireText(evt, "display_idx"), "display_idx");
    _peerInfo.currentDisplay = d;
    setCurrentDisplayState(peerId, d);
    runDetached(_core.bind().sessionSwitchDisplay(true, sid, {d}));
    emit changed();
}

// Acts on this side only; the caller asks the peer with sessionSwitchDisplay. The index is set
// first because updateCurDisplay works out the rectangle from it.
void SessionState::switchToNewDisplay(int display, const QUuid &sid, const QString &peerId, bool updateCursorPos)
{
    _peerInfo.currentDisplay = display;
    updateCurDisplay(sid, updateCursorPos);
    setCurrentDisplayState(peerId, display);
}

// Spreads the peer's displays over the local screens. It needs the option set to "Y", multi-window
// support, and more than one display and more than one screen; otherwise nothing is touched.
Task<void> SessionState::tryUseAllMyDisplaysForTheRemoteSession(QString peerId)
{
    QPointer<SessionState> self(this);
    const auto v = _core.bind().sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId);
    if (v.value_or(QString()) != QLatin1String("Y"))
        co_return;
    if (!_peerInfo.isSupportMultiUiSession || _peerInfo.displays.size() <= 1)
        co_return;
    // A window opened for one of the displays shows that display where it was placed; spread
    // again, it would switch itself back to display 0 on the first screen and ask for the
    // other windows once more.
    if (_core.showsChosenDisplays())
        co_return;
    // Held weakly because the window can close during the waits below; it is checked again after
    // each of them.
    QPointer<WindowContext> window(&_core.window());
    const QList<QRectF> screens = co_await whileAlive(self, getScreenRectList(window.data()));
    if (!window || screens.size() <= 1)
        co_return;
    runDetached(_core.bind().sessionSwitchDisplay(true, sessionId, {0}));
    _peerInfo.currentDisplay = 0;
    setCurrentDisplayState(peerId, 0);
    // This window goes full screen on the first screen; each further display opens in a
    // window of its own on the screen of the same place.
    co_await whileAlive(self, tryMoveToScreenAndSetFullscreen(window.data(), screens.first()));
    if (!window)
        co_return;
    // Read only after the waits, as a sync event may have replaced the list meanwhile.
    const int displays = int(_peerInfo.displays.size());
    // Display i goes to screen i, as far as both exist. With three displays and two screens only
    // display 1 gets a further window, and display 2 is not opened.
    const int count = int(std::min<qsizetype>(displays, screens.size()));
    for (int i = 1; i < count; ++i)
        openMonitorInNewTabOrWindow(*window, i, peerId, displays, screens.at(i));
}

// ---- Message boxes, reconnect and waiting for image

void SessionState::handleMsgBox(const QJsonObject &evt, const QUuid &sid, bool fromPlugin)
{
    // Picks the dialog by type first, then by text, then by title; whatever matches none becomes a
    // general message box. Only the branches that reach showMsgBox touch the reconnect timer.
    const QString type = textOr(evt, "type"), title = textOr(evt, "title"), text = textOr(evt, "text");
    const SessionMessage message{type, title, text};
    // Without a view to show them the dialogs are left out; a message box still arms the
    // automatic reconnect.
    SessionDialogs *shown = dialogs();
    if (type == QLatin1String("re-input-password")) {
        if (shown)
            shown->wrongPassword(message);
    } else if (type == QLatin1String("input-2fa")) {
        if (shown)
            shown->enterTwoFactorCode();
    } else if (type == QLatin1String("input-password")) {
        if (shown)
            shown->enterPassword();
    } else if (type == QLatin1String("session-login") || type == QLatin1String("session-re-login")) {
        if (shown)
            shown->logIntoPeerSession();
    } else if (type == QLatin1String("session-login-password")) {
        if (shown)
            shown->logIntoPeerSessionWithPassword();
    } else if (type == QLatin1String("restarting")) {
        // Passes no retry, so showMsgBox also cancels a reconnect that is still pending.
        showMsgBox(sid, type, title, text, requireText(evt, "link"), false, false, fromPlugin);
    } else if (type == QLatin1String("wait-remote-accept-nook")) {
        if (shown)
            shown->waitForRemoteAccept(message);
    } else if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated")) {
        if (shown)
            shown->blockedByElevation(message);
    } else if (type == QLatin1String("wait-uac")) {
        if (shown)
            shown->waitForElevation(type);
    } else if (type == QLatin1String("elevation-error")) {
        if (shown)
            shown->elevationError(message);
    } else if (type == QLatin1String("relay-hint") || type == QLatin1String("relay-hint2")) {
        // The flag is true only if the text holds neither number. Both tests are needed, since
        // "10054" does not contain "104".
        if (shown)
            shown->relayHint(message, !text.contains(QLatin1String("10054")) && !text.contains(QLatin1String("104")));
    } else if (text == QLatin1String("Connected, waiting for image...")) {
        showConnectedWaitingForImage(sid, type, title, text);
    } else if (title == QLatin1String("Privacy mode")) {
        // Read before the delay below, so a missing link still throws while the event is being
        // handled and not later inside the timer.
        const QString link = requireText(evt, "link");
        const bool hasRetry = textOr(evt, "hasRetry") == QLatin1String("true");
        if (text == QLatin1String("no_need_privacy_mode_no_physical_displays_tip") || text == QLatin1String("Enter privacy mode")) {
            QPointer<SessionState> self(this);
            // These two notices appear three seconds late. The lambda captures copies because the
            // event is gone by then, and with `this` as context the call is dropped if the session
            // ends first.
            QTimer::singleShot(3000, this, [self, sid, type, title, text, link, hasRetry, fromPlugin] {
                if (self)
                    self->showMsgBox(sid, type, title, text, link, hasRetry, std::nullopt, fromPlugin);
            });
        } else {
            showMsgBox(sid, type, title, text, link, hasRetry, std::nullopt, fromPlugin);
        }
    } else {
        showMsgBox(sid, type, title, text, requireText(evt, "link"), textOr(evt, "hasRetry") == QLatin1String("true"), std::nullopt, fromPlugin);
    }
}

// Shows a general box and arms or cancels the automatic reconnect. The box is given
// _reconnectDelay before it is doubled below, so it names the same number of seconds as the timer
// waits.
void SessionState::showMsgBox(const QUuid &sid, const QString &type, const QString &title, const QString &text, const QString &link, bool hasRetry,
                              std::optional<bool> hasCancel, bool keepSession)
{
    Q_UNUSED(sid);
    if (SessionDialogs *shown = dialogs())
        shown->messageBox(SessionMessageBox{.message = {type, title, text},
                                            .link = link,
                                            .hasRetry = hasRetry,
                                            .reconnectTimeout = hasRetry ? _reconnectDelay : 1,
                                            .hasCancel = hasCancel,
                                            .keepSession = keepSession});
    // The newest box decides: one without a retry ends a pending reconnect, and one with a retry
    // starts the wait afresh.
    _reconnectTimer.stop();
    if (hasRetry) {
        // The delay is in seconds and the timer in milliseconds. Successive retries wait 1, 2, 4
        // seconds and so on, until the maximum holds.
        _reconnectTimer.start(_reconnectDelay * 1000);
        // The wait doubles with each retry, up to a sane maximum.
        _reconnectDelay = std::min(_reconnectDelay * 2, kMaxReconnectDelaySecs);
    } else {
        _reconnectDelay = 1;
    }
}

void SessionState::reconnect(const QUuid &sid, bool forceRelay)
{
    // One reconnect at a time: a manual reconnect replaces the pending automatic one.
    _reconnectTimer.stop();
    runDetached(_core.bind().sessionReconnect(sid, forceRelay));
    // Permissions of the old connection are dropped; updatePermission fills them again from new
    // events. _reconnectDelay is kept, so waits go on growing while attempts fail.
    clearPermissions();
    // Emitted before the loading request, so that dismissing all dialogs does not also take away
    // the notice asked for next.
    emit dismissAllDialogsRequested();
    emit loadingRequested(QStringLiteral("Connecting..."));
}

void SessionState::showConnectedWaitingForImage(const QUuid &sid, const QString &type, const QString &title, const QString &text)
{
    if (!waitForFirstImage())
        return;
    if (SessionDialogs *shown = dialogs())
        shown->waitingForImage(SessionMessage{type, title, text});
    // Flag and timer are set even without a view to show the box, so the delayed step in the
    // constructor does not depend on a dialog.
    _waitingForImageShown = true;
    _waitingForImageTimer.start();
    runDetached(_core.bind().sessionOnWaitingForImageDialogShow(sid));
}

// The counterpart of showConnectedWaitingForImage. Stopping the timer also cancels the delayed
// step, and the dismissal is sent whether or not a box is up.
void SessionState::clearWaitingForImage()
{
    _waitingForImageShown = false;
    _waitingForImageTimer.stop();
    emit dismissDialogRequested(sessionId.toString(QUuid::WithoutBraces) + QStringLiteral("-waiting-for-image"));
}

void SessionState::handleUseTextureRender(const QJsonObject &evt, const QUuid &sid)
{
    _models.textureRenderChosen(textOr(evt, "v") == QLatin1String("Y"));
    // The step is permitted from each of the other three statuses; a second switch before a frame
    // arrives leaves the status as it is without a log line.
    setStatus(SessionStatus::waitingAfterRenderSwitch);
    showConnectedWaitingForImage(sid, QStringLiteral("success"), QStringLiteral("Successful"), QStringLiteral("Connected, waiting for image..."));
}

// ---- Cached data replay

Task<void> SessionState::handleCachedPeerData(CachedPeerData data, QString peerId)
{
    // Replays what another window had cached, in the order of a live connection: waiting box,
    // connection type, peer information, then cursors.
    QPointer<SessionState> self(this);
    handleMsgBox(QJsonObject{{"type", "success"}, {"title", "Successful"}, {"text", "Connected, waiting for image..."}, {"link", ""}}, sessionId);
    runDetached(updatePrivacyMode(sessionId, peerId));
    setConnectionType(peerId, data.secure, data.direct);
    try {
        // Passing true makes this window take the cached display and keeps handlePeerInfo from
        // reading resolutions or spreading the displays.
        co_await whileAlive(self, handlePeerInfo(data.peerInfo, peerId, true));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("failed to replay the cached peer information: %1").arg(QString::fromUtf8(e.what())));
        // Without valid peer information the cursors are not replayed either.
        co_return;
    }
    // `data` is this coroutine's own copy, so handleCursorData can append to _cachedPeerData
    // during the loop, which fills this window's cache for a later replay.
    for (const QJsonObject &c : data.cursorDataList) {
        // The id is named before its shape is handed over, as cursorIdSeen expects for the shape
        // that follows.
        _models.cursorIdSeen(c.value(QStringLiteral("id")).toVariant().toString());
        co_await whileAlive(self, handleCursorData(c));
    }
    // Empty when no cursor was shown yet. Naming comes before showing, because cursorShown() acts
    // on the id last named, which after the loop is that of the last shape.
    if (!data.lastCursorId.isEmpty()) {
        updateLastCursorId(data.lastCursorId);
        handleCursorId(data.lastCursorId);
    }
}
