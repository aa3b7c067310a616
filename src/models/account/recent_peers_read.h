#pragma once

#include "models/peers/peer.h"

#include <QString>
#include <QStringList>

// What the books' sync with the recent sessions reads of the core's answers. A full sync reads
// every recent peer (thousands): on a worker, never on the window's thread.

// The ids of the peers stored since the last look, from the core's JSON list (an id that is a
// number is taken as its text). Throws WebApiError when the text is no JSON list.
QStringList readNewStoredPeerIds(const QString &text);

// The recent peers' records from the core's JSON list; an entry that is no peer is left out.
// Throws WebApiError when the text is no JSON list.
PeerList readRecentPeersForAb(const QString &text);

// How many of these texts were read on the application's main thread so far (for tests).
int recentPeerTextsReadOnMainThread();
