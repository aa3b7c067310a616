#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

// The online-state polling of one peer view: it asks only for the ids of the cards on
// screen, once the visible set has been still for a second, then periodically (every 20 s
// on the public server, at most three times after each change; every 6 s without limit
// otherwise) while the window is active. Time comes from an injectable clock so that the
// rules can be driven step by step.
//
// The loop ticks every 300 ms from its start, but only the ticks that can act are run: after
// each tick and each change the next tick that could query is armed, and none while nothing
// can (a view at rest on the public server after its three queries, an inactive window), so
// a window at rest is not woken three times a second for nothing. The queries and their
// moments are those of a tick every 300 ms.
class PeerOnlinePoller : public QObject {
    Q_OBJECT
public:
    using Query = std::function<void(const QStringList &ids)>;
    using Clock = std::function<qint64()>; // milliseconds

    static constexpr int kTickMs = 300;
    static constexpr qint64 kPublicIntervalMs = 20000;
    static constexpr qint64 kPrivateIntervalMs = 6000;
    static constexpr qint64 kStillMs = 1000;

    explicit PeerOnlinePoller(Query query, Clock clock = {}, QObject *parent = nullptr);

    // The answer of "is the public server in use"; the ticks start with it.
    void start(bool usingPublicServer);
    void stop();
    bool running() const { return _running; }
    // Whether a tick is armed (see above: none while no tick could act).
    bool tickPending() const { return _timer.isActive(); }
    // The clock time of the armed tick, -1 when none is.
    qint64 nextTickAt() const { return _timer.isActive() ? _nextTickAt : -1; }

    // The ids of the cards on screen now.
    void setVisibleIds(const QSet<QString> &ids);
    // A load notification showed these ids: all of them are queried at once.
    void onLoad(const QStringList &shownIds);
    // One step of the loop (the timer calls it every 300 ms).
    void tick();

    void onWindowFocus();
    void onWindowRestore();
    void onWindowBlur();

    const QSet<QString> &curPeers() const { return _curPeers; }
    qint64 queryInterval() const { return _queryInterval; }
    int queryCount() const { return _queryCount; }
    bool isActive() const { return _isActive; }

private:
    void queryOnlines(bool isLoadEvent);
    qint64 now() const;
    // Arms the first tick of the 300 ms loop at which tick() can act, or none.
    void schedule();

    Query _query;
    Clock _clock;
    QElapsedTimer _elapsed;
    QTimer _timer;
    QSet<QString> _curPeers;
    QSet<QString> _lastQueryPeers;
    qint64 _lastChangeTime = 0;
    qint64 _lastQueryTime = 0;
    qint64 _lastWindowRestoreTime = 0;
    int _queryCount = 0;
    qint64 _startTime = 0;
    qint64 _nextTickAt = -1;
    bool _running = false;
    bool _isActive = true;
    bool _usingPublicServer = true;
    qint64 _queryInterval = kPublicIntervalMs;
};
