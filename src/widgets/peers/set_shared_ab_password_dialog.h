#pragma once

#include "models/peers/peer.h"

class WindowContext;

// Sets, changes or removes the password a shared address book keeps for one peer.
void setSharedAbPasswordDialog(WindowContext &window, QString abName, PeerPtr peer);
