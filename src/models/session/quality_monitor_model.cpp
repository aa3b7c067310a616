/*
 * Keeps the small per-session models for the quality display, recording and elevation, and asks
 * the native core to refresh the video. Quality events and recording status are stored and then
 * announced with changed(), while the coroutines send requests to the core through the session's
 * bind(). Recording and refresh work together: a recording is requested only after the refresh of
 * the shown displays has been awaited.
 */
#include "models/session/quality_monitor_model.h"

#include "models/shared/session_core.h"
#include "models/shared/session_state.h"
#include "models/shared/peer_info.h"
#include "tessavon_impl.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonDocument>
#include <stdexcept>

QualityMonitorModel::QualityMonitorModel(SessionCore &core, SessionState &state) : QObject(&core), _core(&core), _state(&state) {}

// Fields are stored one by one in the order below. A value of the wrong type stops the rest: with
// a bad fps, speed is already stored while delay and the later fields keep their old values.
void QualityMonitorModel::updateQualityStatus(const QJsonObject &event)
{
    try {
        // A missing, null or empty field keeps the previous reading, so an event may carry only
        // some of the fields.
        auto take = [&](const char *key, std::optional<QString> &into) {
            const QJsonValue v = event.value(QLatin1String(key));
            if (v.isUndefined() || v.isNull())
                return;
            if (!v.isString())
                throw std::runtime_error("not a text");
            if (!v.toString().isEmpty())
                into = v.toString();
        };
        take("speed", data.speed);
        const QJsonValue fps = event.value(QStringLiteral("fps"));
        if (!fps.isUndefined() && !fps.isNull()) {
            if (!fps.isString())
                throw std::runtime_error("fps is not a text");
            if (!fps.toString().isEmpty()) {
                // The fps field is JSON inside a text, keyed by display index, e.g.
                // {"0":30,"1":25}. Text that does not parse gives a document that is no object,
                // and so ends in the throw below.
                const QJsonDocument doc = QJsonDocument::fromJson(fps.toString().toUtf8());
                if (!doc.isObject())
                    throw std::runtime_error("fps is not a JSON object");
                const QJsonObject map = doc.object();
                if (!_core || !_state) {
                    data.fps.reset();
                } else {
                    const PeerInfo &pi = _state->peerInfo();
                    // An index of -1 stands for all displays. With three displays, {"0":30,"2":25}
                    // becomes "30 0 25": a display without an entry counts as 0, so each position
                    // still matches its display.
                    if (pi.currentDisplay == -1) {
                        if (!map.isEmpty()) {
                            QStringList parts;
                            for (int i = 0; i < pi.displays.size(); ++i)
                                parts << QString::number(map.value(QString::number(i)).toInt(0));
                            // An empty map never gets here, so the last text stays instead of
                            // turning into a row of zeros.
                            data.fps = parts.join(QLatin1Char(' '));
                        }
                    } else if (map.contains(QString::number(pi.currentDisplay))) {
                        data.fps = QString::number(map.value(QString::number(pi.currentDisplay)).toInt());
                    }
                }
            }
        }
        take("delay", data.delay);
        take("target_bitrate", data.targetBitrate);
        take("codec_format", data.codecFormat);
        take("chroma", data.chroma);
        emit changed();
    } catch (const std::exception &) {
        // the values stored so far stay; nobody is told
    }
}

// The id is taken by value because the coroutine's frame must own it across the wait.
Task<void> QualityMonitorModel::checkShowQualityMonitor(QUuid sessionId)
{
    QPointer<QualityMonitorModel> self(this);
    if (!_core)
        co_return;
    const auto v = co_await whileAlive(self, _core->bind().sessionGetToggleOption(sessionId, QStringLiteral("show-quality-monitor")));
    // No answer counts as switched off.
    const bool shown = v.value_or(false);
    if (shown != show) {
        show = shown;
        emit changed();
    }
}

RecordingModel::RecordingModel(SessionCore &core, SessionState &state) : QObject(&core), _core(&core), _state(&state) {}

void RecordingModel::updateStatus(bool status)
{
    start = status;
    emit changed();
}

// Requests the opposite of start but does not change it; updateStatus() does that. Until then, a
// second call requests the same state again.
Task<void> RecordingModel::toggle()
{
    QPointer<SessionCore> session = _core;
    if (!session || !_state)
        co_return;
    const bool next = !start;
    // Taken into locals before the first wait, so that no member is read after it.
    const QUuid sid = session->sessionId;
    if (next) {
        const PeerInfo &pi = _state->peerInfo();
        co_await whileAlive(session, sessionRefreshVideo(session, sid, pi.currentDisplay, int(pi.displays.size())));
    }
    co_await session->bind().sessionRecordScreen(sid, next);
}

// The platform name must match exactly, including case; any other peer gets false whatever
// sasEnabled says.
void ElevationModel::onPeerInfo(const PeerInfo &pi)
{
    canElevate = pi.platform == QLatin1String("Windows") && !pi.sasEnabled;
    running = false;
}

Task<void> sessionRefreshVideo(SessionCore *session, QUuid sessionId, int currentDisplay, int displayCount)
{
    if (!session)
        co_return;
    TessavonImpl &bind = session->bind();
    if (currentDisplay == -1) {
        // Each refresh is awaited before the next one starts, in index order; a count of 0 sends
        // nothing.
        for (int i = 0; i < displayCount; ++i)
            co_await bind.sessionRefresh(sessionId, uintptr_t(i));
    } else {
        // A negative index other than -1 would become a huge unsigned number, so it is raised to
        // display 0.
        co_await bind.sessionRefresh(sessionId, uintptr_t(std::max(0, currentDisplay)));
    }
}
