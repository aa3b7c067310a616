#include "foundation/shared_state.h"

const PeerState<int> CurrentDisplayState("current_display_", 0, true);
const PeerState<int> UnreadChatCountState("unread_chat_count_", 0, true);
const PeerState<bool> ShowRemoteCursorState("show_remote_cursor_", false, true);
const PeerState<bool> ShowRemoteCursorLockState("show_remote_cursor_lock_", false, true);
const PeerState<bool> RemoteCursorMovedState("remote_cursor_moved_", false, true);
const PeerState<bool> BlockInputState("block_input_", false, true);
const PeerState<bool> KeyboardEnabledState("keyboard_enabled_", true, true);
const PeerState<QString> FingerprintState("fingerprint_", QString(), true);
// The privacy mode keeps its value until the state is removed.
const PeerState<QString> PrivacyModeState("privacy_mode_", QString(), false);

namespace {
const QString kZoomCursor = QStringLiteral("zoom-cursor");
}

void PeerBoolOption::init(ObjectRegistry &registry, const QString &id, const QString &option, const std::function<bool()> &initial)
{
    const bool value = initial();
    if (auto existing = registry.tryFind<ObservableBool>(tag(id, option))) {
        existing->setValue(value);
        return;
    }
    registry.put(std::make_shared<ObservableBool>(value), tag(id, option));
}

std::shared_ptr<ObservableBool> PeerBoolOption::find(const ObjectRegistry &registry, const QString &id, const QString &option)
{
    return registry.find<ObservableBool>(tag(id, option));
}

void PeerBoolOption::remove(ObjectRegistry &registry, const QString &id, const QString &option)
{
    registry.remove<ObservableBool>(tag(id, option));
}

void ConnectionTypeState::init(ObjectRegistry &registry, const QString &id)
{
    if (!registry.isRegistered<ConnectionType>(tag(id)))
        registry.put(std::make_shared<ConnectionType>(), tag(id));
}

std::shared_ptr<ConnectionType> ConnectionTypeState::find(const ObjectRegistry &registry, const QString &id)
{
    return registry.find<ConnectionType>(tag(id));
}

void ConnectionTypeState::remove(ObjectRegistry &registry, const QString &id)
{
    registry.remove<ConnectionType>(tag(id));
}

void RemoteCountState::init(ObjectRegistry &registry)
{
    if (auto existing = registry.tryFind<ObservableInt>(tag())) {
        existing->setValue(1);
        return;
    }
    registry.put(std::make_shared<ObservableInt>(1), tag());
}

std::shared_ptr<ObservableInt> RemoteCountState::find(const ObjectRegistry &registry)
{
    return registry.find<ObservableInt>(tag());
}

void initSharedStates(ObjectRegistry &registry, const QString &id)
{
    PrivacyModeState.init(registry, id);
    BlockInputState.init(registry, id);
    CurrentDisplayState.init(registry, id);
    KeyboardEnabledState.init(registry, id);
    ShowRemoteCursorState.init(registry, id);
    ShowRemoteCursorLockState.init(registry, id);
    RemoteCursorMovedState.init(registry, id);
    FingerprintState.init(registry, id);
    PeerBoolOption::init(registry, id, kZoomCursor, [] { return false; });
    UnreadChatCountState.init(registry, id);
}

void removeSharedStates(ObjectRegistry &registry, const QString &id)
{
    PrivacyModeState.remove(registry, id);
    BlockInputState.remove(registry, id);
    CurrentDisplayState.remove(registry, id);
    ShowRemoteCursorState.remove(registry, id);
    ShowRemoteCursorLockState.remove(registry, id);
    KeyboardEnabledState.remove(registry, id);
    RemoteCursorMovedState.remove(registry, id);
    FingerprintState.remove(registry, id);
    PeerBoolOption::remove(registry, id, kZoomCursor);
    UnreadChatCountState.remove(registry, id);
}
