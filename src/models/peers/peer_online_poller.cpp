/*
 * Decides when the online state of the visible ids is asked for. Events such as new ids, a load or
 * a focus change update the shared times, sets and counter and then call schedule(), which arms a
 * single-shot timer; tick() queries if it may and schedules again. While _curPeers differs from
 * _lastQueryPeers a change still waits for its query; equal sets mean the periodic phase. The
 * conditions in schedule() and tick() must stay in step.
 */
#include "models/peers/peer_online_poller.h"

#include <algorithm>
#include <climits>
#include <optional>

PeerOnlinePoller::PeerOnlinePoller(Query query, Clock clock, QObject *parent) : QObject(parent), _query(std::move(query)), _clock(std::move(clock))
{
    _elapsed.start();
    _lastChangeTime = _lastQueryTime = _lastWindowRestoreTime = now();
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &PeerOnlinePoller::tick);
}

qint64 PeerOnlinePoller::now() const
{
    return _clock ? _clock() : _elapsed.elapsed();
}

void PeerOnlinePoller::start(bool usingPublicServer)
{
    _usingPublicServer = usingPublicServer;
    _queryInterval = usingPublicServer ? kPublicIntervalMs : kPrivateIntervalMs;
    _running = true;
    _startTime = now();
    schedule();
}

void PeerOnlinePoller::stop()
{
    _running = false;
    _timer.stop();
}

void PeerOnlinePoller::schedule()
{
    if (!_running)
        return;
    // What tick() would do next, and from when (the same conditions as there).
    std::optional<qint64> due;
    // tick() needs strictly more than the still time, hence the + 1: a change at 100 is due at
    // 1101.
    if (_curPeers != _lastQueryPeers)
        due = _lastChangeTime + kStillMs + 1;
    else if (_isActive && (_queryCount < 3 || !_usingPublicServer) && !_curPeers.isEmpty())
        due = _lastQueryTime + _queryInterval;
    if (!due) {
        _timer.stop();
        return;
    }
    // The first tick of the loop after now and not before the moment it can act.
    const qint64 t = now();
    const qint64 from = std::max(*due, t + 1);
    // Rounds up to the grid counted from _startTime: with a start at 0, 1101 gives (1101 + 299) /
    // 300 = 4 ticks, so 1200.
    const qint64 at = _startTime + std::max<qint64>(1, (from - _startTime + kTickMs - 1) / kTickMs) * kTickMs;
    _nextTickAt = at;
    _timer.start(int(std::clamp<qint64>(at - t, 0, INT_MAX)));
}

void PeerOnlinePoller::setVisibleIds(const QSet<QString> &ids)
{
    if (ids == _curPeers)
        return;
    _curPeers = ids;
    _lastChangeTime = now();
    schedule();
}

void PeerOnlinePoller::onLoad(const QStringList &shownIds)
{
    // Set directly and queried at once, so the still time does not delay a load.
    _curPeers = QSet<QString>(shownIds.begin(), shownIds.end());
    queryOnlines(true);
    schedule();
}

void PeerOnlinePoller::queryOnlines(bool isLoadEvent)
{
    if (!_curPeers.isEmpty()) {
        QStringList ids(_curPeers.begin(), _curPeers.end());
        ids.sort();
        _query(ids);
        _queryCount = 0;
    }
    // Recorded even when the set is empty and nothing was asked; otherwise the two sets would stay
    // different and the loop would keep ticking.
    _lastQueryPeers = _curPeers;
    if (isLoadEvent)
        _lastChangeTime = now();
    else
        _lastQueryTime = now() - _queryInterval; // the periodic query is due at the next tick
}

void PeerOnlinePoller::tick()
{
    const qint64 t = now();
    if (_curPeers == _lastQueryPeers) {
        if (_isActive && (_queryCount < 3 || !_usingPublicServer) && t - _lastQueryTime >= _queryInterval && !_curPeers.isEmpty()) {
            QStringList ids(_curPeers.begin(), _curPeers.end());
            ids.sort();
            _query(ids);
            _lastQueryTime = t;
            ++_queryCount;
        }
    } else if (t - _lastChangeTime > kStillMs) {
        queryOnlines(false);
    }
    schedule();
}

void PeerOnlinePoller::onWindowFocus()
{
    _queryCount = 0;
    _isActive = true;
    schedule();
}

void PeerOnlinePoller::onWindowRestore()
{
    onWindowFocus();
    _lastWindowRestoreTime = now();
}

void PeerOnlinePoller::onWindowBlur()
{
    // A blur right after a restore is ignored.
    if (now() - _lastWindowRestoreTime < kTickMs)
        return;
    // This ends the periodic queries only; a changed visible set is still queried, as that branch
    // does not look at _isActive.
    _queryCount = 3;
    _isActive = false;
    schedule();
}
