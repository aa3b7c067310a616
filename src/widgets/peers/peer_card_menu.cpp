/*
 * Decides which entries a card's menu holds and gives the label key of each. The list is built by
 * appending in display order: a common start, then a block picked by the tab, with conditions read
 * from the inputs alone. The same inputs therefore give the same menu.
 */
#include "widgets/peers/peer_card_menu.h"

QList<PeerMenuEntry> peerCardMenuEntries(const PeerMenuInputs &in)
{
    using E = PeerMenuEntry;
    // Both tests are exact and case-sensitive: an empty or other platform gets tunneling but no
    // RDP entry.
    const bool android = in.platform == QLatin1String("Android");
    const bool windows = in.platform == QLatin1String("Windows");
    QList<E> m{E::connect, E::transferFile};
    if (!android)
        m << E::tcpTunneling;
    switch (in.tab) {
    case 0:
    case 1:
        m << E::forceAlwaysRelay;
        if (windows)
            m << E::rdp;
        m << E::createShortcut << E::divider << E::rename;
        if (in.hasPassword)
            m << E::forgetPassword;
        // On tab 1 the entry is removeFav even if isFavorite is false; tab 0 goes by the flag.
        m << ((in.tab == 1 || in.isFavorite) ? E::removeFav : E::addFav);
        if (in.loggedIn)
            m << E::addToAb;
        m << E::divider << E::remove;
        break;
    case 2:
        m << E::forceAlwaysRelay;
        if (windows)
            m << E::rdp;
        // A Windows peer here, neither favourite nor logged in, gets after the common three:
        // relay, rdp, wol, shortcut, addFav, divider, remove.
        m << E::wol << E::createShortcut << (in.isFavorite ? E::removeFav : E::addFav);
        if (in.loggedIn)
            m << E::addToAb;
        m << E::divider << E::remove;
        break;
    case 3:
        if (windows)
            m << E::rdp;
        m << E::createShortcut;
        // Entries that change the book need write access. A personal book offers to forget a
        // password only if a hash is present, while other books offer a shared password instead.
        if (in.bookWritable) {
            m << E::divider << E::rename;
            if (in.bookPersonal && !in.hash.isEmpty())
                m << E::forgetPassword;
            if (!in.bookPersonal)
                m << E::sharedPassword;
            if (in.bookHasTags)
                m << E::editTag;
        }
        if (in.canAddToOtherBook)
            m << E::addToAb;
        m << E::existIn;
        // Kept apart from the block above so that addToAb and existIn, which a read-only book can
        // show too, come before the delete entry.
        if (in.bookWritable)
            m << E::divider << E::remove;
        break;
    default:
        if (windows)
            m << E::rdp;
        m << E::createShortcut;
        if (in.loggedIn)
            m << E::addToAb;
        break;
    }
    return m;
}

QString peerMenuEntryLabel(PeerMenuEntry entry)
{
    // There is no default case, so a compiler that checks switches over enums can report an entry
    // without a label.
    switch (entry) {
    case PeerMenuEntry::connect:
        return QStringLiteral("Connect");
    case PeerMenuEntry::transferFile:
        return QStringLiteral("Transfer file");
    case PeerMenuEntry::tcpTunneling:
        return QStringLiteral("TCP tunneling");
    case PeerMenuEntry::forceAlwaysRelay:
        return QStringLiteral("Always connect via relay");
    case PeerMenuEntry::rdp:
        return QStringLiteral("RDP");
    case PeerMenuEntry::wol:
        return QStringLiteral("WOL");
    case PeerMenuEntry::createShortcut:
        return QStringLiteral("Create desktop shortcut");
    case PeerMenuEntry::divider:
        return {};
    case PeerMenuEntry::rename:
        return QStringLiteral("Rename");
    case PeerMenuEntry::forgetPassword:
        return QStringLiteral("Forget Password");
    case PeerMenuEntry::addFav:
        return QStringLiteral("Add to Favorites");
    case PeerMenuEntry::removeFav:
        return QStringLiteral("Remove from Favorites");
    case PeerMenuEntry::addToAb:
        return QStringLiteral("Add to address book");
    case PeerMenuEntry::remove:
        return QStringLiteral("Delete");
    case PeerMenuEntry::editTag:
        return QStringLiteral("Edit Tag");
    case PeerMenuEntry::sharedPassword:
        return QStringLiteral("Set shared password");
    case PeerMenuEntry::existIn:
        return QStringLiteral("Exist in");
    }
    return {};
}
