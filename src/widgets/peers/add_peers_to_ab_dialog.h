#pragma once

#include "models/peers/peer.h"
#include "base/task.h"

#include <qcoro/qcorotask.h>

class WindowContext;

// Adds peers (sent without their "password" and "hash") to an address book the user may
// write to: at once when the personal book is the only book, else through a dialog that
// offers the writable books. Completes after the direct add or once the dialog is shown.
Task<void> addPeersToAbDialog(WindowContext &window, PeerList peers);

// The peer maps handed to the address-book model: never with a password or a hash.
QList<QJsonObject> peersForAddressBook(const PeerList &peers);
