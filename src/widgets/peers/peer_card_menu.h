#pragma once

#include <QList>
#include <QString>

// The entries a peer card's menu can hold.
enum class PeerMenuEntry {
    connect,
    transferFile,
    tcpTunneling,
    forceAlwaysRelay,
    rdp,
    wol,
    createShortcut,
    divider,
    rename,
    forgetPassword,
    addFav,
    removeFav,
    addToAb,
    remove,
    editTag,
    sharedPassword,
    existIn,
};

// What the menu of a card depends on, read when the menu opens.
struct PeerMenuInputs {
    int tab = 0; // PeerTabIndex
    QString platform;
    bool isFavorite = false;  // recent and discovered cards
    bool hasPassword = false; // a remembered password (recent and favourite cards)
    bool loggedIn = false;
    // Address-book cards: the current book and the peer in it.
    bool bookWritable = false;
    bool bookPersonal = false;
    bool bookHasTags = false;
    QString hash;
    // A writable book other than the one on show exists.
    bool canAddToOtherBook = false;
};

// The entries of a card's menu, in order, for its kind and state.
QList<PeerMenuEntry> peerCardMenuEntries(const PeerMenuInputs &in);
// The translation key of an entry's label (dividers have none).
QString peerMenuEntryLabel(PeerMenuEntry entry);
