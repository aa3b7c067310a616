/*
 * Keeps the session states and connection types of a window by peer id and hands them out as
 * shared pointers, so a holder can go on using them after their removal. Making the states again
 * reuses the objects, and views bound to them stay bound. The latest caller becomes the owner, so
 * a page that has been replaced cannot remove its successor's states.
 */
#include "foundation/shared_state.h"

void SessionStates::reset()
{
    currentDisplay.setValue(0);
    unreadChatCount.setValue(0);
    showRemoteCursor.setValue(false);
    showRemoteCursorLock.setValue(false);
    remoteCursorMoved.setValue(false);
    blockInput.setValue(false);
    keyboardEnabled.setValue(true);
    zoomCursor.setValue(false);
    fingerprint.setValue(QString());
}

std::shared_ptr<SessionStates> WindowSharedValues::initSessionStates(const QString &peerId, const void *owner)
{
    // Inserts an empty entry for a new peer, which is filled below.
    OwnedStates &entry = _sessionStates[peerId];
    if (entry.states)
        entry.states->reset();
    else
        entry.states = std::make_shared<SessionStates>();
    entry.owner = owner;
    return entry.states;
}

void WindowSharedValues::resetSessionStates(const QString &peerId)
{
    if (auto states = sessionStates(peerId))
        states->reset();
}

std::shared_ptr<SessionStates> WindowSharedValues::sessionStates(const QString &peerId) const
{
    const auto it = _sessionStates.constFind(peerId);
    return it == _sessionStates.cend() ? nullptr : it->states;
}

void WindowSharedValues::removeSessionStates(const QString &peerId, const void *owner)
{
    const auto it = _sessionStates.find(peerId);
    if (it != _sessionStates.end() && it->owner == owner)
        _sessionStates.erase(it);
}

std::shared_ptr<ConnectionType> WindowSharedValues::initConnectionType(const QString &peerId)
{
    // Unlike the session states, an existing connection type is returned with its values as they
    // are.
    auto &type = _connectionTypes[peerId];
    if (!type)
        type = std::make_shared<ConnectionType>();
    return type;
}

std::shared_ptr<ConnectionType> WindowSharedValues::connectionType(const QString &peerId) const
{
    return _connectionTypes.value(peerId);
}

void WindowSharedValues::removeConnectionType(const QString &peerId)
{
    _connectionTypes.remove(peerId);
}
