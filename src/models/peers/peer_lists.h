#pragma once

#include "foundation/observable.h"
#include "models/peers/peer_account_hooks.h"
#include "models/peers/peers.h"
#include "models/peers/peer_tab_model.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class WindowContext;

// The peer lists of one window and the choices their views share: the recent, favourite
// and discovered lists (bound to the core's load events), the tab model, the search text,
// the sort key, the card layout, and the account subsystem's hooks. Created on first use
// and kept in the window's registry.
class PeerLists : public QObject {
    Q_OBJECT
public:
    explicit PeerLists(WindowContext &window, QObject *parent = nullptr);
    static PeerLists &of(WindowContext &window);

    WindowContext &window() const { return _window; }
    Peers &recent() { return *_recent; }
    Peers &favorites() { return *_fav; }
    Peers &discovered() { return *_lan; }
    // The address-book and group lists of the account models, or an empty list that never
    // changes when there are none.
    Peers &addressBook();
    Peers &group();
    Peers &listOf(int tabIndex);
    PeerTabModel &tabModel() { return *_tabModel; }

    ObservableString peerSearchText;
    // "peer-sorting" as stored, read on first use.
    ObservableString &peerSort();
    ObservableInt peerCardUiType{int(PeerUiType::grid)};
    ObservableBool hideAbTagsPanel{false};
    // "hide-username-on-card" of the build, read once.
    bool hideUsernameOnCard();

    PeerAccountHooks *accountHooks() const { return _hooks.data(); }
    void setAccountHooks(PeerAccountHooks *hooks);

signals:
    void accountHooksChanged();

private:
    WindowContext &_window;
    Peers *_recent;
    Peers *_fav;
    Peers *_lan;
    Peers *_emptyAb;
    Peers *_emptyGroup;
    PeerTabModel *_tabModel;
    std::unique_ptr<ObservableString> _peerSort;
    std::optional<bool> _hideUsername;
    QPointer<PeerAccountHooks> _hooks;
};
