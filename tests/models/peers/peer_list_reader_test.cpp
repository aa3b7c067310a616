#include "support/test_support.h"

#include "models/peers/peer.h"
#include "models/peers/peer_list_reader.h"
#include "models/peers/peers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// What the JSON reading makes of a list: every record in its full form, or none for a text
// it refuses.
std::optional<QList<QJsonObject>> readThroughADocument(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<QJsonObject> records;
    for (const QJsonValue &v : doc.array()) {
        if (!v.isObject())
            return std::nullopt;
        const std::optional<Peer> p = Peer::fromJson(v.toObject());
        if (!p)
            return std::nullopt;
        records << p->toJson();
    }
    return records;
}

QList<QJsonObject> fullForms(const PeerList &list)
{
    QList<QJsonObject> records;
    for (const PeerPtr &p : list)
        records << p->toJson();
    return records;
}

// A list as the core writes it: every key, in a document's order, texts that need escapes.
QString coreForm()
{
    QJsonArray list;
    const QStringList aliases{QString(), QStringLiteral("Büro \"Nord\" \\ 1"), QStringLiteral("\U0001F600 tab\there")};
    for (int i = 0; i < aliases.size(); ++i)
        list.append(QJsonObject{
            {"id", QString::number(100000000 + i)},
            {"hash", ""},
            {"password", ""},
            {"username", "operator"},
            {"hostname", QStringLiteral("host-%1").arg(i)},
            {"platform", "Linux"},
            {"alias", aliases.at(i)},
            {"tags", QJsonArray()},
            {"forceAlwaysRelay", i == 1 ? "true" : "false"},
            {"rdpPort", i == 2 ? "3390" : ""},
            {"rdpUsername", ""},
            {"loginName", ""},
            {"device_group_name", ""},
        });
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

} // namespace

// The lists of peers the core sends (a hundred thousand records make twelve megabytes) are
// read straight into records: they read as the JSON reading and Peer::fromJson read them, and
// every form the direct reading does not take is left to that reading.
class PeerListReaderTest : public QObject {
    Q_OBJECT
private slots:
    void aListReadsAsThroughADocument_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("direct"); // read directly; else left to the JSON reading
        QTest::newRow("the core's form") << coreForm() << true;
        QTest::newRow("the core's form, indented") << QString::fromUtf8(QJsonDocument::fromJson(coreForm().toUtf8()).toJson(QJsonDocument::Indented))
                                                   << true;
        QTest::newRow("no peers") << "[]" << true;
        QTest::newRow("spaces everywhere") << " [ { \"id\" : \"1\" ,\n\"tags\" : [ ] } ,\t{ } ]\r\n" << true;
        QTest::newRow("an empty record") << "[{}]" << true;
        QTest::newRow("texts null") << "[{\"id\":null,\"alias\":null,\"hash\":null}]" << true;
        QTest::newRow("tags with names") << "[{\"id\":\"1\",\"tags\":[\"a\",\"b \\\"c\\\"\"]}]" << true;
        QTest::newRow("tags of every kind") << "[{\"id\":\"1\",\"tags\":[{\"x\":[1,2.5]},\"b\",true,null,7]}]" << true;
        QTest::newRow("tags null") << "[{\"id\":\"1\",\"tags\":null}]" << true;
        QTest::newRow("relay as text") << "[{\"forceAlwaysRelay\":\"true\"},{\"forceAlwaysRelay\":\"yes\"}]" << true;
        QTest::newRow("relay as flag") << "[{\"forceAlwaysRelay\":true}]" << true;
        QTest::newRow("relay as list") << "[{\"forceAlwaysRelay\":[\"true\"]}]" << true;
        QTest::newRow("relay as number") << "[{\"forceAlwaysRelay\":1}]" << false;
        QTest::newRow("same server") << "[{\"same_server\":true},{\"same_server\":false},{\"same_server\":null}]" << true;
        QTest::newRow("same server as text") << "[{\"same_server\":\"true\"}]" << false;
        QTest::newRow("unknown keys") << "[{\"id\":\"1\",\"note\":\"n\",\"flag\":false,\"none\":null,\"list\":[{\"a\":\"b\"}]}]" << true;
        QTest::newRow("unknown record") << "[{\"id\":\"1\",\"info\":{\"os\":\"x\"}}]" << false;
        QTest::newRow("unknown number") << "[{\"id\":\"1\",\"size\":5}]" << false;
        QTest::newRow("a number for a text") << "[{\"id\":1}]" << false;
        QTest::newRow("a flag for a text") << "[{\"hostname\":true}]" << false;
        QTest::newRow("a text for the tags") << "[{\"tags\":\"a\"}]" << false;
        QTest::newRow("a key twice") << "[{\"id\":\"a\",\"id\":\"b\"}]" << false;
        QTest::newRow("an unknown key twice") << "[{\"note\":\"a\",\"note\":\"b\"}]" << true;
        QTest::newRow("not a record") << "[\"a\"]" << false;
        QTest::newRow("an object, not a list") << "{\"id\":\"a\"}" << false;
        QTest::newRow("text after the list") << "[] x" << false;
        QTest::newRow("not closed") << "[{\"id\":\"a\"}" << false;
        QTest::newRow("a string not closed") << "[{\"id\":\"a}]" << false;
        QTest::newRow("an escaped key") << "[{\"\\u0069d\":\"7\"}]" << true;
        QTest::newRow("every escape") << "[{\"alias\":\"q\\\"b\\\\s\\/f\\bf\\fn\\nr\\rt\\tu\\u00e9\"}]" << true;
        QTest::newRow("an escaped pair") << "[{\"alias\":\"\\ud83d\\ude00\"}]" << false;
        QTest::newRow("a bad escape") << "[{\"alias\":\"\\q\"}]" << false;
        QTest::newRow("a raw control character") << QStringLiteral("[{\"alias\":\"a\x01"
                                                                   "b\"}]")
                                                 << false;
        QTest::newRow("a misspelt literal") << "[{\"same_server\":tru}]" << false;
    }
    void aListReadsAsThroughADocument()
    {
        QFETCH(QString, text);
        QFETCH(bool, direct);
        const std::optional<QList<QJsonObject>> expected = readThroughADocument(text);
        const std::optional<PeerList> read = readPeerList(text);
        QCOMPARE(read.has_value(), direct);
        if (read) {
            QVERIFY(expected.has_value());
            QCOMPARE(fullForms(*read), *expected);
        }
        // The list the model takes: the same records, or none for a text the reading refuses.
        QCOMPARE(fullForms(Peers::decodePeers(text)), expected.value_or(QList<QJsonObject>{}));
        // The same from the UTF-8 bytes the core writes.
        const QByteArray utf8 = text.toUtf8();
        const std::optional<PeerList> readUtf8 = readPeerList(QByteArrayView(utf8));
        QCOMPARE(readUtf8.has_value(), direct);
        if (readUtf8)
            QCOMPARE(fullForms(*readUtf8), *expected);
        QCOMPARE(fullForms(Peers::decodePeers(utf8)), expected.value_or(QList<QJsonObject>{}));
    }

    // Bytes that are not UTF-8 read as they did when the whole text was made a QString first:
    // each bad sequence the replacement character, the rest of the list as it is.
    void bytesThatAreNotUtf8ReadAsTheirText_data()
    {
        QTest::addColumn<QByteArray>("utf8");
        QTest::newRow("a lone continuation byte") << QByteArray("[{\"id\":\"1\",\"alias\":\"a\x80"
                                                                "b\"}]");
        QTest::newRow("a sequence cut by the quote") << QByteArray("[{\"alias\":\"a\xe2\x82\",\"id\":\"2\"}]");
        QTest::newRow("a sequence cut by an escape") << QByteArray("[{\"alias\":\"a\xe2\x82\\u00e9\"}]");
        QTest::newRow("an overlong slash") << QByteArray("[{\"alias\":\"\xc0\xaf\"}]");
        QTest::newRow("in a tag") << QByteArray("[{\"id\":\"1\",\"tags\":[\"t\xff\"]}]");
        QTest::newRow("in a key") << QByteArray("[{\"i\xff"
                                                "d\":\"1\",\"id\":\"2\"}]");
        QTest::newRow("four bytes") << QByteArray("[{\"alias\":\"\xf0\x9f\x98\x80 ok\"}]");
    }
    void bytesThatAreNotUtf8ReadAsTheirText()
    {
        QFETCH(QByteArray, utf8);
        const PeerList expected = Peers::decodePeers(QString::fromUtf8(utf8));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(fullForms(Peers::decodePeers(utf8)), fullForms(expected));
    }

    // Records of one list share the texts that repeat (a hundred thousand records name a few
    // platforms and users), read directly as through a document.
    void repeatedTextsAreShared()
    {
        const std::optional<PeerList> read = readPeerList(coreForm());
        QVERIFY(read);
        QCOMPARE(read->size(), 3);
        QCOMPARE(read->at(0)->platform.constData(), read->at(2)->platform.constData());
        QCOMPARE(read->at(0)->username.constData(), read->at(1)->username.constData());
    }
};

TESSAVON_TEST_MAIN(PeerListReaderTest)
#include "peer_list_reader_test.moc"
