#pragma once

#include "foundation/object_registry.h"
#include "foundation/observable.h"

#include <QString>
#include <functional>
#include <memory>

class WindowContext;

// Small observable values of one session, shared by the models and views of a
// remote-desktop window through the window's registry, under a tag made of a prefix and the
// peer id. A state registered again keeps its object (views stay bound) and is reset.
template <class T>
struct ObservableFor;
template <>
struct ObservableFor<bool> {
    using type = ObservableBool;
};
template <>
struct ObservableFor<int> {
    using type = ObservableInt;
};
template <>
struct ObservableFor<QString> {
    using type = ObservableString;
};

template <class T>
class PeerState {
public:
    using Value = typename ObservableFor<T>::type;

    PeerState(const char *prefix, T initial, bool resetOnInit) : _prefix(prefix), _initial(std::move(initial)), _resetOnInit(resetOnInit) {}

    QString tag(const QString &id) const { return QString::fromLatin1(_prefix) + id; }
    void init(ObjectRegistry &registry, const QString &id) const
    {
        if (auto existing = registry.tryFind<Value>(tag(id))) {
            if (_resetOnInit)
                existing->setValue(_initial);
            return;
        }
        registry.put(std::make_shared<Value>(_initial), tag(id));
    }
    // Throws ObjectRegistry::NotFound when it is not registered.
    std::shared_ptr<Value> find(const ObjectRegistry &registry, const QString &id) const { return registry.find<Value>(tag(id)); }
    void remove(ObjectRegistry &registry, const QString &id) const { registry.remove<Value>(tag(id)); }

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
    static std::shared_ptr<ObservableBool> find(const ObjectRegistry &registry, const QString &id, const QString &option);
    static void remove(ObjectRegistry &registry, const QString &id, const QString &option);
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
    static std::shared_ptr<ObservableInt> find(const ObjectRegistry &registry);
};

// Registers (or resets) every state of a session page for the peer; removes them again.
void initSharedStates(ObjectRegistry &registry, const QString &id);
void removeSharedStates(ObjectRegistry &registry, const QString &id);
