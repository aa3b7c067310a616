#pragma once

#include "models/peers/peer.h"

#include <QByteArrayView>
#include <QStringView>
#include <optional>

// Reads a JSON array of peer records straight into records, in one pass over the text, for
// the lists the core sends (a hundred thousand records make twelve megabytes: a document of
// them first, then the records, cost seconds). It knows the form the core writes: flat
// records whose values are texts, a list of tags, a flag or null. For anything else (a
// number, a nested record where none is expected, a key given twice, a text that is not
// valid) it gives none, and the caller reads the text with the full JSON parser, which also
// says what is wrong. What it gives is what that parser and Peer::fromJson would give.
std::optional<PeerList> readPeerList(QStringView text);
// The same from UTF-8 text, as the core writes it (no UTF-16 copy of it is made).
std::optional<PeerList> readPeerList(QByteArrayView utf8);
