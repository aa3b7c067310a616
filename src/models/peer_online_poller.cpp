/*
 * Asks for the online state of the visible peers from one timer. While the set of ids is
 * unchanged, a tick repeats the query at the interval chosen in start(); once a changed set has
 * been still for longer than kStillMs, a tick asks for it. A load asks without waiting for a tick,
 * window focus lets the repeats run and blur holds them.
 */
#include "models/peer_online_poller.h"

PeerOnlinePoller::PeerOnlinePoller(Query query, Clock clock, QObject *parent)
    : QObject(parent), _query(std::move(query)), _clock(std::move(clock))
{
    _elapsed.start();
    _lastChangeTime = _lastQueryTime = _lastWindowRestoreTime = now();
    _timer.setInterval(kTickMs);
    connect(&_timer, &QTimer::timeout, this, &PeerOnlinePoller::tick);
}

qint64 PeerOnlinePoller::now() const { return _clock ? _clock() : _elapsed.elapsed(); }

void PeerOnlinePoller::start(bool usingPublicServer)
{
    _usingPublicServer = usingPublicServer;
    _queryInterval = usingPublicServer ? kPublicIntervalMs : kPrivateIntervalMs;
    _timer.start();
}

void PeerOnlinePoller::stop() { _timer.stop(); }

void PeerOnlinePoller::setVisibleIds(const QSet<QString> &ids)
{
    // Reporting the same set again must not restart the stillness wait, or the query for it would
    // be put off each time.
    if (ids == _curPeers)
        return;
    _curPeers = ids;
    _lastChangeTime = now();
}

void PeerOnlinePoller::onLoad(const QStringList &shownIds)
{
    _curPeers = QSet<QString>(shownIds.begin(), shownIds.end());
    queryOnlines(true);
}

void PeerOnlinePoller::queryOnlines(bool isLoadEvent)
{
    if (!_curPeers.isEmpty()) {
        QStringList ids(_curPeers.begin(), _curPeers.end());
        ids.sort();
        _query(ids);
        _queryCount = 0;
    }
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
        // On the public server three repeats are made, then none until focus or queryOnlines puts
        // the count back to 0; other servers are asked without such a limit.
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
}

void PeerOnlinePoller::onWindowFocus()
{
    _queryCount = 0;
    _isActive = true;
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
    // The count alone would hold only the public server's repeats; the flag holds them for other
    // servers too.
    _queryCount = 3;
    _isActive = false;
}
