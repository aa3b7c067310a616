#pragma once

#include "base/task.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>

#include <qcoro/qcorotask.h>

class SessionCore;
class SessionModelHooks;
class SessionState;

// Reads the events of one session and hands each to what it concerns: the session's state, the
// session's other models (cursor, quality, elevation, recording, input, through
// SessionModelHooks), or the handler that a model of another subsystem registered for the
// event's name (chat, files, server, plugins). A handler that finds a key missing or malformed
// (EventError) ends the handling of that event alone.
class SessionEventDecoder : public QObject {
    Q_OBJECT
public:
    using EventHandler = std::function<Task<void>(QJsonObject event)>;

    // A child of `core`, which outlives it; `models` too.
    SessionEventDecoder(SessionCore &core, SessionState &state, SessionModelHooks &models);

    // Makes this decoder, bound to a session id and a peer id, the window's fallback for the
    // global events no handler takes.
    void updateEventListener(const QUuid &sessionId, const QString &peerId);
    Task<void> handleEvent(QJsonObject event, QUuid sessionId, QString peerId);
    // Events meant for models of other subsystems (chat, files, server, plugins, ...).
    void registerExternalHandler(const QString &name, EventHandler handler);

private:
    Task<void> runExternal(QString name, QJsonObject event);

    // What an event name leads to: one of the two is set.
    struct EventRoute {
        void (*now)(SessionEventDecoder &, SessionState &, const QJsonObject &event, const QUuid &sessionId, const QString &peerId);
        Task<void> (*awaited)(SessionEventDecoder &, SessionState &, QJsonObject event, QUuid sessionId, QString peerId);
    };
    // Every session event this decoder knows, by name.
    static const QHash<QString, EventRoute> &eventRoutes();

    SessionCore &_core;
    QPointer<SessionState> _state;
    SessionModelHooks &_models;
    QHash<QString, EventHandler> _external;
    // Events that reached no handler yet, logged once each.
    QSet<QString> _unclaimedLogged;
};
