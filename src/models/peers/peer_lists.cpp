/*
 * Builds the peer lists of one window and hands them out by name or by tab. of() finds the
 * window's instance, or makes and registers it. The address book and the group list are looked up
 * through the account hooks at each call, so a caller gets the current one, while the sort key and
 * the user-name choice are read once and kept.
 */
#include "models/peers/peer_lists.h"

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

using namespace PeerListNames;

PeerLists::PeerLists(WindowContext &window, QObject *parent) : QObject(parent), _window(window)
{
    CoreBridge *platform = &window.coreBridge();
    _recent = new Peers(platform, {}, recentEvent, recentName, this);
    _fav = new Peers(platform, {}, favEvent, favName, this);
    _lan = new Peers(platform, {}, lanEvent, lanName, this);
    // Not bound to the bridge: the account models register the real lists under these names.
    _emptyAb = new Peers(nullptr, {}, abEvent, abName, this);
    _emptyGroup = new Peers(nullptr, {}, groupEvent, groupName, this);
    _tabModel = new PeerTabModel(window, this);
}

PeerLists &PeerLists::of(WindowContext &window)
{
    if (auto found = window.registry().tryFind<PeerLists>())
        return *found;
    // The window as Qt parent deletes the object, hence the unowned entry in the registry.
    auto *lists = new PeerLists(window, &window);
    window.registry().putUnowned<PeerLists>(lists);
    return *lists;
}

Peers &PeerLists::addressBook()
{
    // _hooks is a QPointer and reads as null once the hooks object is destroyed; the empty list
    // then takes over.
    Peers *p = _hooks ? _hooks->abPeers() : nullptr;
    return p ? *p : *_emptyAb;
}

Peers &PeerLists::group()
{
    Peers *p = _hooks ? _hooks->groupPeers() : nullptr;
    return p ? *p : *_emptyGroup;
}

Peers &PeerLists::listOf(int tabIndex)
{
    switch (tabIndex) {
    case 0:
        return recent();
    case 1:
        return favorites();
    case 2:
        return discovered();
    case 3:
        return addressBook();
    default:
        return group();
    }
}

ObservableString &PeerLists::peerSort()
{
    if (!_peerSort)
        _peerSort = std::make_unique<ObservableString>(
            _window.coreBridge().hasBinding() ? _window.coreBridge().binding().getLocalUiOption(QStringLiteral("peer-sorting")) : QString());
    return *_peerSort;
}

bool PeerLists::hideUsernameOnCard()
{
    if (!_hideUsername)
        _hideUsername = _window.coreBridge().hasBinding() &&
                        _window.coreBridge().binding().mainGetBuildinOption(QStringLiteral("hide-username-on-card")) == QLatin1String("Y");
    return *_hideUsername;
}

void PeerLists::setAccountHooks(PeerAccountHooks *hooks)
{
    // Stored before the signal, so that a slot asking for addressBook() or group() already gets
    // the new lists.
    _hooks = hooks;
    emit accountHooksChanged();
}
