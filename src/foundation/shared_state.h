#pragma once

#include "foundation/observable.h"

#include <QHash>
#include <QString>
#include <memory>

// The small observable values of one session of a remote-desktop window, shared by its page,
// its toolbar and menus, its tab label and its chat. Views bind to the objects, which stay the
// same while the session's page lives; starting afresh resets the values.
struct SessionStates {
    ObservableInt currentDisplay{0};
    ObservableInt unreadChatCount{0};
    ObservableBool showRemoteCursor{false};
    ObservableBool showRemoteCursorLock{false};
    ObservableBool remoteCursorMoved{false};
    ObservableBool blockInput{false};
    ObservableBool keyboardEnabled{true};
    ObservableBool zoomCursor{false};
    ObservableString fingerprint;
    // Kept when the states start afresh, until the session's page is disposed of.
    ObservableString privacyMode;

    // Every value back to its start, but the privacy mode.
    void reset();
};

// How a session is connected: "secure"/"insecure" and "" (direct)/"_relay"; both
// "InvalidValueStr" until the session reports them.
class ConnectionType {
public:
    static inline const QString kInvalid = QStringLiteral("InvalidValueStr");
    ObservableString secure{kInvalid};
    ObservableString direct{kInvalid};

    void setSecure(bool value) { secure.setValue(value ? QStringLiteral("secure") : QStringLiteral("insecure")); }
    void setDirect(bool value) { direct.setValue(value ? QString() : QStringLiteral("_relay")); }
    bool isValid() const { return secure.value() != kInvalid && direct.value() != kInvalid; }
};

// What the views of one window share, kept by the window (WindowContext::shared()): the
// window-wide values, and the states of each session of the window by its peer id.
class WindowSharedValues {
public:
    // The local service is stopped, as the main window's home page last read it (false until
    // it does). Shown by the status line and the General settings.
    ObservableBool serviceStopped{false};
    // The number of tabs of a remote-desktop window; 0 in a window without them.
    ObservableInt remoteCount{0};

    // Makes the peer's session states, or resets those there are (the objects stay). `owner` is
    // the session page they are made for now: only it removes them again.
    std::shared_ptr<SessionStates> initSessionStates(const QString &peerId, const void *owner);
    // Resets the peer's session states, when there are any, leaving their owner.
    void resetSessionStates(const QString &peerId);
    // The peer's session states; null when there are none.
    std::shared_ptr<SessionStates> sessionStates(const QString &peerId) const;
    // One value of the peer's session states, keeping them alive while it is held; null when
    // there are none.
    template <class O>
    std::shared_ptr<O> sessionState(const QString &peerId, O SessionStates::*value) const
    {
        const std::shared_ptr<SessionStates> states = sessionStates(peerId);
        return states ? std::shared_ptr<O>(states, &(*states.*value)) : nullptr;
    }
    // Removes the peer's session states if `owner` made them last.
    void removeSessionStates(const QString &peerId, const void *owner);

    // The peer's connection type, made when there is none (kept while its tab lives).
    std::shared_ptr<ConnectionType> initConnectionType(const QString &peerId);
    // The peer's connection type; null when there is none.
    std::shared_ptr<ConnectionType> connectionType(const QString &peerId) const;
    void removeConnectionType(const QString &peerId);

private:
    struct OwnedStates {
        std::shared_ptr<SessionStates> states;
        const void *owner = nullptr;
    };
    QHash<QString, OwnedStates> _sessionStates;
    QHash<QString, std::shared_ptr<ConnectionType>> _connectionTypes;
};
