/*
 * Runs peer lists through sorting, text search, a predicate filter and the tag filter, and
 * compares what comes out. The list tests build small lists from text rows with make() and compare
 * the ids in the result, so both the choice and the order of the peers count. The match over
 * copied rows is held against the match over the records themselves, which therefore serves as its
 * reference. Tag matching needs no list and is checked on plain tag names.
 */
#include "support/test_support.h"

#include "models/peers/peer_search.h"
#include "models/peers/peer_tab_model.h"

namespace {

// Rows may be short: value() gives an empty string for a missing column, so {"b"} makes an offline
// peer with an id and nothing else.
PeerList make(const QList<QStringList> &rows) // id, alias, username, hostname, online("1")
{
    PeerList list;
    for (const QStringList &r : rows) {
        auto p = std::make_shared<Peer>();
        p->id = r.value(0);
        p->alias = r.value(1);
        p->username = r.value(2);
        p->hostname = r.value(3);
        p->online = r.value(4) == "1";
        list << p;
    }
    return list;
}

} // namespace

class PeerSearchTest : public QObject {
    Q_OBJECT
private slots:
    void sorting_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("keepOrder");
        QTest::addColumn<QStringList>("expected");
        // ids 3, 1, 2 with aliases a, B, c; hosts a, B, c; users z, y, x; online 2 only
        QTest::newRow("remote id: by alias, case-sensitive") << PeerSortType::remoteId << false << QStringList{"1", "3", "2"};
        // Ignoring case gives a, B, c. A case-sensitive order would put B first and give 1, 3, 2,
        // as in the row above.
        QTest::newRow("remote host: case-insensitive") << PeerSortType::remoteHost << false << QStringList{"3", "1", "2"};
        QTest::newRow("username") << PeerSortType::username << false << QStringList{"2", "1", "3"};
        // Only 2 is online and moves to the front; 3 and 1 stay in the order they were given.
        QTest::newRow("status: online first") << PeerSortType::status << false << QStringList{"2", "3", "1"};
        QTest::newRow("recent keeps the core's order") << PeerSortType::remoteHost << true << QStringList{"3", "1", "2"};
        // The result equals that of the remoteId key, which goes by alias (B, a, c). Ordering by
        // the ids themselves would give 1, 2, 3.
        QTest::newRow("unknown key sorts by id") << QString("bogus") << false << QStringList{"1", "3", "2"};
    }
    void sorting()
    {
        QFETCH(QString, key);
        QFETCH(bool, keepOrder);
        QFETCH(QStringList, expected);
        PeerList list = make({{"3", "a", "z", "a"}, {"1", "B", "y", "B"}, {"2", "c", "x", "c", "1"}});
        const PeerMatchResult r = matchPeers(QString(), key, list, keepOrder);
        QCOMPARE(peerIds(r.peers), expected);
        // The flag must be set just when the key is not one of the known values, here for "bogus".
        QCOMPARE(r.sortKeyRepaired, !PeerSortType::values.contains(key));
    }

    void searching_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("spaces only match all") << "   " << QStringList{"111", "222", "333", "444"};
        QTest::newRow("capitals match host inside a name") << "LAPTOP" << QStringList{"222"};
        QTest::newRow("alias") << "büro" << QStringList{"111"};
        // Lower-casing has to cover Ü as well as the ASCII letters, or this would miss "Büro-PC".
        QTest::newRow("alias in capitals, non-ASCII") << "BÜRO" << QStringList{"111"};
        QTest::newRow("id") << "33" << QStringList{"333"};
        QTest::newRow("user name") << "jörg" << QStringList{"444"};
        // The blanks are cut off before matching, which is also why a text of blanks alone matches
        // all four peers.
        QTest::newRow("blanks around") << "  ann " << QStringList{"222"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void searching()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        PeerList list = make({{"111", "Büro-PC", "", ""}, {"222", "", "ann", "lena-laptop"}, {"333", "", "", ""}, {"444", "", "Jörg", "nas"}});
        // keepOrder is true, so the hits come in the order of the rows and the expected ids don't
        // depend on sorting.
        const PeerMatchResult r = matchPeers(text, PeerSortType::remoteId, list, true);
        QCOMPARE(peerIds(r.peers), expected);
    }

    // The worker's match over copied fields gives what the match over the records gives, and
    // hands back the new order of the whole list only when the sort changed it.
    void rowsMatchLikeRecords_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("keepOrder");
        QTest::addColumn<QString>("text");
        // The unknown key is added so that the repaired sort key is compared between the two
        // matches too.
        for (const QString &key : PeerSortType::values + QStringList{"bogus"})
            for (const QString &text : {QString(), QString("LAPTOP"), QString("  3 ")}) {
                QTest::addRow("%s, search '%s'", qPrintable(key), qPrintable(text)) << key << false << text;
                QTest::addRow("%s kept, search '%s'", qPrintable(key), qPrintable(text)) << key << true << text;
            }
    }
    void rowsMatchLikeRecords()
    {
        QFETCH(QString, key);
        QFETCH(bool, keepOrder);
        QFETCH(QString, text);
        const QList<QStringList> rows{{"3", "a", "z", "a"}, {"1", "B", "y", "my-laptop"}, {"2", "c", "x", "c", "1"}, {"13", "", "w", "Laptop", "1"}};
        PeerList records = make(rows);
        // Taken before the match, because matchPeers() may sort the list it is given in place.
        const QStringList before = peerIds(records);
        const PeerMatchResult expected = matchPeers(text, key, records, keepOrder);
        // A second set of records from the same rows: the first may be reordered by now, and the
        // pointer check at the end needs records of its own.
        PeerList copied = make(rows);
        std::vector<PeerMatchRow> matchRows;
        for (const PeerPtr &p : copied)
            matchRows.push_back(PeerMatchRow::of(p));
        PeerList reordered;
        const PeerMatchResult got = matchPeerRows(text, key, std::move(matchRows), keepOrder, &reordered);
        QCOMPARE(peerIds(got.peers), peerIds(expected.peers));
        QCOMPARE(got.sortKeyRepaired, expected.sortKeyRepaired);
        // An empty list means the order did not change. By user name (w, x, y, z) the ids 3, 1, 2,
        // 13 become 13, 2, 1, 3, so that order must be handed back.
        QCOMPARE(peerIds(reordered), peerIds(records) == before ? QStringList() : peerIds(records));
        // The records handed back are the ones given.
        for (const PeerPtr &p : got.peers)
            QVERIFY(copied.contains(p));
    }

    void filterWorksOnACopy()
    {
        PeerList list = make({{"b"}, {"a"}, {"c"}});
        // The aliases are empty here, so the ids decide and the result is a, b.
        const PeerMatchResult r = matchPeers(QString(), PeerSortType::remoteId, list, false, [](const Peer &p) { return p.id != "c"; });
        QCOMPARE(peerIds(r.peers), (QStringList{"a", "b"}));
        // With a filter the caller's list must keep both the refused c and its old order, although
        // the result is sorted.
        QCOMPARE(peerIds(list), (QStringList{"b", "a", "c"}));
    }

    void tagFilter_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<bool>("intersection");
        QTest::addColumn<bool>("hit");
        QTest::newRow("nothing selected") << QStringList{} << QStringList{"x"} << false << true;
        // "Untagged" stands for peers without tags, and in a union it is enough by itself: the
        // missing A does not matter.
        QTest::newRow("untagged and A: untagged peer") << QStringList{"Untagged", "A"} << QStringList{} << false << true;
        QTest::newRow("untagged and A: peer tagged B") << QStringList{"Untagged", "A"} << QStringList{"B"} << false << false;
        QTest::newRow("only untagged: tagged peer") << QStringList{"Untagged"} << QStringList{"A"} << false << false;
        QTest::newRow("union") << QStringList{"A", "B"} << QStringList{"B"} << false << true;
        QTest::newRow("intersection misses one") << QStringList{"A", "B"} << QStringList{"B"} << true << false;
        // Every selected tag must be present, in whatever order; the extra C does no harm.
        QTest::newRow("intersection has all") << QStringList{"A", "B"} << QStringList{"B", "A", "C"} << true << true;
    }
    void tagFilter()
    {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, tags);
        QFETCH(bool, intersection);
        QFETCH(bool, hit);
        QCOMPARE(hitTag(selected, tags, intersection), hit);
    }
};

TESSAVON_TEST_MAIN(PeerSearchTest)
#include "peer_search_test.moc"
