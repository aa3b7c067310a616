/*
 * Compares two ways of reading the cached groups, users and devices of an account:
 * readGroupCacheDirectly and readGroupCacheThroughADocument. Helpers build a cache text and turn a
 * reading's contents into one JSON object, so that two readings can be compared as a whole. Each
 * data row pairs a text with whether the direct reading should take it; the document reading
 * supplies the expected contents, which readGroupCache must match whichever way was open to it. A
 * second test reads 2000 devices directly and checks chosen values.
 */
#include "support/test_support.h"

#include "models/account/group_cache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The readings are all given this token, so a text built with another one stands for the cache of
// another login.
const QString kCacheToken = QStringLiteral("token-1");

// Everything the model takes from a reading, in a form QCOMPARE prints.
QJsonObject groupCacheForm(const GroupCacheContents &c)
{
    QJsonArray groups, users, peers;
    for (const DeviceGroupPayload &g : c.deviceGroups)
        groups.append(g.name);
    for (const UserPayload &u : c.users)
        users.append(QJsonArray{u.name, u.email, u.note, int(u.status)});
    for (const PeerPtr &p : c.peers)
        peers.append(p->toJson());
    // The flags and the error are part of the form, so two readings with equal lists still differ
    // if they disagree on one of these.
    return {{"groups", groups}, {"users", users}, {"peers", peers}, {"hasPeers", c.hasPeers}, {"foreign", c.foreign}, {"error", c.error}};
}

QJsonObject cachedDevice(int i)
{
    // The index decides the fields: 5 gives "Group 2", "host-5", id 700000005, "user1" and Linux.
    return {{"device_group_name", QStringLiteral("Group %1").arg(i % 3)},
            {"hostname", QStringLiteral("host-%1").arg(i)},
            {"id", QString::number(700000000 + i)},
            {"loginName", QStringLiteral("user%1").arg(i % 2)},
            {"platform", i % 2 ? "Linux" : "Windows"},
            {"username", "operator"}};
}

// The cache as the core hands it back: the token, then what the model wrote.
QString groupCacheText(const QString &token = kCacheToken, int devices = 3)
{
    QJsonArray peers;
    for (int i = 0; i < devices; ++i)
        peers.append(cachedDevice(i));
    // The token goes through an array to get JSON quoting and escaping: ["token-1"] loses its
    // brackets and leaves "token-1". The text is joined by hand because a QJsonObject would sort
    // its keys and put "users" after "peers".
    QByteArray text = "{\"access_token\":" + QJsonDocument(QJsonArray{token}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    text += ",\"device_groups\":[{\"name\":\"Group 0\"},{\"name\":\"B\\u00fcro \\\"Nord\\\"\"}],\"users\":[{\"name\":\"me\"},{\"name\":\"user1\"}],"
            "\"peers\":";
    text += QJsonDocument(peers).toJson(QJsonDocument::Compact);
    text += '}';
    return QString::fromUtf8(text);
}

} // namespace

// The device-group cache of tens of thousands of devices is read straight into records: what
// that reading gives is what the JSON reading gives, and every text it does not take is left to
// that reading.
class GroupCacheTest : public QObject {
    Q_OBJECT
private slots:
    void aCacheReadsAsThroughADocument_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("direct"); // read directly; else left to the JSON reading
        const QString program = groupCacheText();
        QTest::newRow("the program's form") << program << true;
        QTest::newRow("indented, its keys sorted (the devices not last)")
            << QString::fromUtf8(QJsonDocument::fromJson(program.toUtf8()).toJson(QJsonDocument::Indented)) << false;
        QTest::newRow("spaces between the members") << QString(program).replace(",\"users\"", " ,\n\"users\"").append(" \n") << true;
        QTest::newRow("another login's cache") << groupCacheText(QStringLiteral("token-2")) << true;
        QTest::newRow("no devices") << groupCacheText(kCacheToken, 0) << true;
        QTest::newRow("the token alone") << "{\"access_token\":\"token-1\"}" << true;
        QTest::newRow("no token") << "{\"device_groups\":[],\"users\":[],\"peers\":[]}" << true;
        QTest::newRow("empty") << "{}" << true;
        QTest::newRow("a token that is not a text") << "{\"access_token\":1,\"peers\":[]}" << false;
        QTest::newRow("the devices not last") << "{\"access_token\":\"token-1\",\"peers\":[{\"id\":\"1\"}],\"users\":[{\"name\":\"u\"}]}" << false;
        QTest::newRow("a user with more than a name")
            << "{\"access_token\":\"token-1\",\"users\":[{\"name\":\"u\",\"status\":0}],\"peers\":[{\"id\":\"1\"}]}" << false;
        QTest::newRow("a group without a name") << "{\"access_token\":\"token-1\",\"device_groups\":[{}],\"peers\":[]}" << false;
        QTest::newRow("a group name that is not a text")
            << "{\"access_token\":\"token-1\",\"device_groups\":[{\"name\":5}],\"peers\":[{\"id\":\"1\"}]}" << false;
        // The bad entry stands between two good ones: the text must be given up as a whole even
        // though its first device is valid.
        QTest::newRow("a device that is not a record") << "{\"access_token\":\"token-1\",\"peers\":[{\"id\":\"1\"},7,{\"id\":\"3\"}]}" << false;
        QTest::newRow("a device with a number for a text")
            << "{\"access_token\":\"token-1\",\"peers\":[{\"id\":\"1\"},{\"id\":2},{\"id\":\"3\"}]}" << false;
        QTest::newRow("devices that are not a list") << "{\"access_token\":\"token-1\",\"users\":[{\"name\":\"u\"}],\"peers\":null}" << false;
        // The two values differ and only the second is the token asked for, so it matters which
        // one a reading takes.
        QTest::newRow("a key twice") << "{\"access_token\":\"token-2\",\"access_token\":\"token-1\",\"peers\":[]}" << false;
        QTest::newRow("an unknown key") << "{\"access_token\":\"token-1\",\"note\":\"x\",\"peers\":[]}" << false;
        QTest::newRow("text after the object") << program + "x" << false;
        QTest::newRow("not closed") << program.chopped(1) << false;
        QTest::newRow("a list") << "[]" << false;
        QTest::newRow("nothing") << "" << false;
    }
    void aCacheReadsAsThroughADocument()
    {
        QFETCH(QString, text);
        QFETCH(bool, direct);
        const GroupCacheContents expected = readGroupCacheThroughADocument(text, kCacheToken);
        const std::optional<GroupCacheContents> read = readGroupCacheDirectly(text, kCacheToken);
        // Fails both ways: for a text wrongly declined and for one taken that belongs to the JSON
        // reading.
        QCOMPARE(read.has_value(), direct);
        if (read)
            QCOMPARE(groupCacheForm(*read), groupCacheForm(expected));
        // Checked for the declined texts too, where the result has to come from the JSON reading.
        QCOMPARE(groupCacheForm(readGroupCache(text, kCacheToken)), groupCacheForm(expected));
    }

    // The program's own cache is read the direct way, whole: tens of thousands of devices.
    void theProgramsCacheIsReadWhole()
    {
        // value() throws if the direct reading declines the text, so this test cannot pass by way
        // of the JSON reading.
        const GroupCacheContents read = readGroupCacheDirectly(groupCacheText(kCacheToken, 2000), kCacheToken).value();
        QCOMPARE(read.peers.size(), 2000);
        QCOMPARE(read.peers.last()->hostname, QStringLiteral("host-1999"));
        QCOMPARE(read.users.size(), 2);
        QCOMPARE(read.deviceGroups.at(1).name, QStringLiteral("Büro \"Nord\""));
        QVERIFY(read.error.isEmpty() && !read.foreign && read.hasPeers);
    }
};

TESSAVON_TEST_MAIN(GroupCacheTest)
#include "group_cache_test.moc"
