#pragma once

#include "common/object_registry.h"
#include "common/observable.h"

#include <QString>
#include <functional>
#include <memory>

class WindowContext;

// Small observable values of one session, shared by the models and views of a
// remote-desktop window through the window's registry, under a tag made of a prefix and the
// peer id. A state registered again keeps its object (views stay bound) and is reset.
template <class T>
class PeerState {
public:
    PeerState(const char *prefix, T initial, bool resetOnInit) : _prefix(prefix), _initial(std::move(initial)), _resetOnInit(resetOnInit) {}

    QString tag(const QString &id) const { return QString::fromLatin1(_prefix) + id; }
    void init(ObjectRegistry &registry, const QString &id) const
    {
        if (auto existing = registry.tryFind<Observable<T>>(tag(id))) {
            if (_resetOnInit)
                existing->set(_initial);
            return;
        }
        registry.put(std::make_shared<Observable<T>>(_initial), tag(id));
    }
    // Throws ObjectRegistry::NotFound when it is not registered.
    std::shared_ptr<Observable<T>> find(const ObjectRegistry &registry, const QString &id) const
    {
        return registry.find<Observable<T>>(tag(id));
    }
    void remove(ObjectRegistry &registry, const QString &id) const { registry.remove<Observable<T>>(tag(id)); }

private:
    const char *_prefix;
    T _initial;
    bool _resetOnInit;
};

extern const PeerState<int> CurrentDisplayState;
extern const PeerState<int> UnreadChatCountState;
extern const PeerState<bool> ShowRemoteCursorState;
extern const PeerState<bool> ShowRemoteCursorLockState;
extern const PeerState<bool> RemoteCursorMovedState;
extern const PeerState<bool> BlockInputState;
extern const PeerState<bool> KeyboardEnabledState;
extern const PeerState<QString> FingerprintState;
extern const PeerState<QString> PrivacyModeState;

// The per-peer flag of a per-peer option, tagged "peer_{<option>}_<peer id>".
class PeerBoolOption {
public:
    static QString tag(const QString &id, const QString &option) { return QStringLiteral("peer_{") + option + QStringLiteral("}_") + id; }
    static void init(ObjectRegistry &registry, const QString &id, const QString &option, const std::function<bool()> &initial);
    static std::shared_ptr<Observable<bool>> find(const ObjectRegistry &registry, const QString &id, const QString &option);
    static void remove(ObjectRegistry &registry, const QString &id, const QString &option);
};

// How a session is connected: "secure"/"insecure" and "" (direct)/"_relay"; both
// "InvalidValueStr" until the session reports them.
class ConnectionType {
public:
    static inline const QString kInvalid = QStringLiteral("InvalidValueStr");
    Observable<QString> secure{kInvalid};
    Observable<QString> direct{kInvalid};

    void setSecure(bool value) { secure.set(value ? QStringLiteral("secure") : QStringLiteral("insecure")); }
    void setDirect(bool value) { direct.set(value ? QString() : QStringLiteral("_relay")); }
    bool isValid() const { return secure.value() != kInvalid && direct.value() != kInvalid; }
};

class ConnectionTypeState {
public:
    static QString tag(const QString &id) { return QStringLiteral("connection_type_") + id; }
    static void init(ObjectRegistry &registry, const QString &id);
    static std::shared_ptr<ConnectionType> find(const ObjectRegistry &registry, const QString &id);
    static void remove(ObjectRegistry &registry, const QString &id);
};

// The number of tabs of a remote-desktop window (window-wide, tag "remote_count_").
class RemoteCountState {
public:
    static QString tag() { return QStringLiteral("remote_count_"); }
    static void init(ObjectRegistry &registry);
    static std::shared_ptr<Observable<int>> find(const ObjectRegistry &registry);
};

// Registers (or resets) every state of a session page for the peer; removes them again.
void initSharedStates(ObjectRegistry &registry, const QString &id);
void removeSharedStates(ObjectRegistry &registry, const QString &id);
