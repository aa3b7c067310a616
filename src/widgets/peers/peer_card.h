#pragma once

#include "models/peers/favorites_store.h"

#include "widgets/session/open_session.h"
#include "models/peers/peer.h"
#include "base/task.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class WindowContext;

// The one way a peer card or its menu connects: from the address-book tab the card's alias
// is copied into the core's store when the core has none, and a shared book passes the
// peer's shared password; every other tab connects without a password.
Task<void> connectInPeerTab(WindowContext &window, QPointer<QWidget> context, PeerPtr peer, int tab, ConnectOptions kind = {});

// Builds a card's menu for the moment of opening (favourites, remembered password, login
// and book rights are read first) and shows it at a global position; completes when the
// menu closes.
Task<void> showPeerCardMenu(WindowContext &window, QPointer<QWidget> context, PeerPtr peer, int tab, QPoint globalPos);

// The actions of the card menus, one per entry.
namespace PeerCardActions {
Task<QString> getAlias(WindowContext &window, QString id, int tab);
Task<void> rename(WindowContext &window, PeerPtr peer, int tab);
Task<void> forgetPassword(WindowContext &window, QString id, int tab);
// Stores a change of the favourites. A failure (a full disk) is shown to the user and the stored
// list stays as it was (nothing then). Else whether the list was stored (false: unchanged).
Task<std::optional<bool>> storeFavorites(WindowContext &window, FavoritesStore::Change change, bool storeAlways = false);
Task<void> addFavorite(WindowContext &window, QString id);
Task<void> removeFavorite(WindowContext &window, QString id);
Task<void> remove(WindowContext &window, PeerPtr peer, int tab);
Task<void> createShortcut(WindowContext &window, QString id);
Task<bool> isForceAlwaysRelay(WindowContext &window, QString id);
Task<void> setForceAlwaysRelay(WindowContext &window, QString id, bool on);
void existIn(WindowContext &window, QString text);
} // namespace PeerCardActions
