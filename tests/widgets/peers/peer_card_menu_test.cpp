/*
 * Pins which entries a peer card's menu offers, and in which order, for each tab, platform and
 * account state. Each data row fills a PeerMenuInputs and lists the whole expected menu; one test
 * function passes the inputs to peerCardMenuEntries() and compares. No window or core is needed,
 * since the entries are worked out from the inputs alone.
 */
#include "support/test_support.h"

#include "widgets/peers/peer_card_menu.h"

using E = PeerMenuEntry;
// QTest keeps table cells by meta type, so addColumn() and QFETCH need both types known to Qt.
Q_DECLARE_METATYPE(QList<PeerMenuEntry>)
Q_DECLARE_METATYPE(PeerMenuInputs)

class PeerCardMenuTest : public QObject {
    Q_OBJECT
private slots:
    void entriesByKindPlatformAndState_data()
    {
        QTest::addColumn<PeerMenuInputs>("in");
        QTest::addColumn<QList<PeerMenuEntry>>("expected");
        // Sets only the tab and the platform; the other fields keep the defaults of
        // PeerMenuInputs, and the rows rely on those.
        auto inputs = [](int tab, const char *platform) {
            PeerMenuInputs in;
            in.tab = tab;
            in.platform = QString::fromLatin1(platform);
            return in;
        };
        {
            PeerMenuInputs in = inputs(0, "Windows"); // recent, not favourite, logged out, no password
            QTest::newRow("recent windows logged out")
                << in << QList<E>{E::connect, E::transferFile, E::tcpTunneling, E::forceAlwaysRelay, E::rdp,   E::createShortcut,
                                  E::divider, E::rename,       E::addFav,       E::divider,          E::remove};
        }
        {
            // Unlike the Windows row, rdp is gone; the three flags add forgetPassword and addToAb
            // and turn addFav into removeFav.
            PeerMenuInputs in = inputs(0, "Linux");
            in.isFavorite = true;
            in.hasPassword = true;
            in.loggedIn = true;
            QTest::newRow("recent linux favourite with password")
                << in << QList<E>{E::connect, E::transferFile,   E::tcpTunneling, E::forceAlwaysRelay, E::createShortcut, E::divider,
                                  E::rename,  E::forgetPassword, E::removeFav,    E::addToAb,          E::divider,        E::remove};
        }
        // Android loses tcpTunneling as well as rdp. removeFav is expected although isFavorite is
        // not set: the tab alone decides it.
        QTest::newRow("favourite android") << inputs(1, "Android")
                                           << QList<E>{E::connect, E::transferFile, E::forceAlwaysRelay, E::createShortcut, E::divider,
                                                       E::rename,  E::removeFav,    E::divider,          E::remove};
        // The one row with wol. It has no rename, and addFav follows createShortcut without a
        // divider.
        QTest::newRow("discovered other platform") << inputs(2, "Mac OS") << QList<E>{E::connect,          E::transferFile, E::tcpTunneling,
                                                                                      E::forceAlwaysRelay, E::wol,          E::createShortcut,
                                                                                      E::addFav,           E::divider,      E::remove};
        {
            // Without write access rename and remove go, and the dividers with them. addToAb comes
            // from canAddToOtherBook here; loggedIn is left unset.
            PeerMenuInputs in = inputs(3, "Windows");
            in.bookPersonal = false;
            in.bookWritable = false; // shared book, read-only
            in.canAddToOtherBook = true;
            QTest::newRow("address book read-only")
                << in << QList<E>{E::connect, E::transferFile, E::tcpTunneling, E::rdp, E::createShortcut, E::addToAb, E::existIn};
        }
        {
            // forgetPassword follows from the hash here, not from hasPassword, which stays unset;
            // editTag needs bookHasTags.
            PeerMenuInputs in = inputs(3, "Linux");
            in.bookPersonal = true;
            in.bookWritable = true;
            in.hash = "h";
            in.bookHasTags = true;
            QTest::newRow("personal book with hash and tags")
                << in << QList<E>{E::connect,        E::transferFile, E::tcpTunneling, E::createShortcut, E::divider, E::rename,
                                  E::forgetPassword, E::editTag,      E::existIn,      E::divider,        E::remove};
        }
        {
            // The same hash as in the personal book, but bookPersonal is left at its default, so
            // sharedPassword takes the place of forgetPassword.
            PeerMenuInputs in = inputs(3, "Linux");
            in.bookWritable = true;
            in.hash = "h"; // a shared book never offers "Forget Password"
            QTest::newRow("shared writable book") << in << QList<E>{E::connect, E::transferFile,   E::tcpTunneling, E::createShortcut, E::divider,
                                                                    E::rename,  E::sharedPassword, E::existIn,      E::divider,        E::remove};
        }
        {
            // Group cards can't be renamed or removed; being logged in adds only addToAb at the
            // end.
            PeerMenuInputs in = inputs(4, "Windows");
            in.loggedIn = true;
            QTest::newRow("group logged in") << in << QList<E>{E::connect, E::transferFile, E::tcpTunneling, E::rdp, E::createShortcut, E::addToAb};
        }
        QTest::newRow("group logged out") << inputs(4, "Android") << QList<E>{E::connect, E::transferFile, E::createShortcut};
    }
    void entriesByKindPlatformAndState()
    {
        QFETCH(PeerMenuInputs, in);
        QFETCH(QList<PeerMenuEntry>, expected);
        // The lists are compared element by element, so a moved entry or a doubled divider fails
        // too.
        QCOMPARE(peerCardMenuEntries(in), expected);
    }
};

TESSAVON_TEST_MAIN(PeerCardMenuTest)
#include "peer_card_menu_test.moc"
