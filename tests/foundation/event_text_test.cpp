#include "support/test_support.h"

#include "foundation/event_text.h"

#include <QJsonDocument>

// The direct reading of long event texts (a folder listing of a hundred thousand entries
// arrives as one): it gives what the JSON reading gives, and leaves every other form to it.
class EventTextTest : public QObject {
    Q_OBJECT
private slots:
    void theDirectReadingMatchesTheJsonReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("direct"); // read directly; else left to the JSON reading
        QTest::newRow("a listing event")
            << "{\"name\":\"file_dir\",\"value\":\"{\\\"id\\\":0,\\\"path\\\":\\\"/a\\\",\\\"entries\\\":[]}\",\"is_local\":\"false\"}" << true;
        QTest::newRow("spaces between") << " {\n \"name\" : \"x\" ,\t\"value\":\"y\" }\r\n" << true;
        QTest::newRow("empty object") << "{}" << true;
        QTest::newRow("empty value") << "{\"value\":\"\"}" << true;
        QTest::newRow("every escape") << "{\"value\":\"q\\\"b\\\\s\\/f\\bf\\fn\\nr\\rt\\tu\\u00e9\\u4e2d\"}" << true;
        QTest::newRow("escaped pair") << "{\"value\":\"\\ud83d\\ude00 and \\uD83D\\uDE00\"}" << true;
        QTest::newRow("text beyond the basic plane as it is") << QStringLiteral("{\"value\":\"\U0001F600 \u00e9\"}") << true;
        QTest::newRow("a number") << "{\"name\":\"x\",\"size\":5}" << false;
        QTest::newRow("an object inside") << "{\"value\":{\"a\":\"b\"}}" << false;
        QTest::newRow("a key twice") << "{\"value\":\"a\",\"value\":\"b\"}" << false;
        QTest::newRow("lone high surrogate") << "{\"value\":\"\\ud83d x\"}" << false;
        QTest::newRow("lone low surrogate") << "{\"value\":\"\\ude00\"}" << false;
        QTest::newRow("text after the object") << "{\"value\":\"a\"} x" << false;
        QTest::newRow("not closed") << "{\"value\":\"a\"" << false;
        QTest::newRow("string not closed") << "{\"value\":\"a" << false;
        QTest::newRow("bad escape") << "{\"value\":\"\\q\"}" << false;
        QTest::newRow("short unicode escape") << "{\"value\":\"\\u00\"}" << false;
        QTest::newRow("raw control character") << QStringLiteral("{\"value\":\"a\tb\"}") << false;
        QTest::newRow("a list") << "[\"a\"]" << false;
        QTest::newRow("not JSON") << "nope" << false;
    }
    void theDirectReadingMatchesTheJsonReading()
    {
        QFETCH(QString, text);
        QFETCH(bool, direct);
        const std::optional<QJsonObject> read = readTextFieldsObject(text);
        QCOMPARE(read.has_value(), direct);
        if (read)
            QCOMPARE(*read, QJsonDocument::fromJson(text.toUtf8()).object());
        QString taken = text;
        taken.detach();
        QCOMPARE(takeTextFieldsObject(taken), read);
        if (!read)
            QCOMPARE(taken, text);
        // As a map: what the event handlers are given.
        QString takenForMap = text;
        takenForMap.detach();
        const std::optional<QVariantMap> map = takeTextFieldsMap(takenForMap);
        QCOMPARE(map.has_value(), direct);
        if (map)
            QCOMPARE(*map, QJsonDocument::fromJson(text.toUtf8()).object().toVariantMap());
        else
            QCOMPARE(takenForMap, text);
        // From UTF-8, as the core writes events: the same map.
        const QByteArray utf8 = text.toUtf8();
        QByteArray takenUtf8 = utf8;
        takenUtf8.detach();
        const std::optional<QVariantMap> mapUtf8 = takeUtf8TextFieldsMap(takenUtf8);
        QCOMPARE(mapUtf8.has_value(), direct);
        if (mapUtf8)
            QCOMPARE(*mapUtf8, QJsonDocument::fromJson(utf8).object().toVariantMap());
        else
            QCOMPARE(takenUtf8, utf8);
    }

    // A long value read from UTF-8 comes out as its UTF-8 bytes with every escape undone (an
    // escaped pair makes one four-byte character), taking over the text's buffer; the other
    // fields as texts.
    void aLongValueFromUtf8ComesOutAsItsBytes_data()
    {
        QTest::addColumn<QByteArray>("chunk"); // repeated inside the long value, as written
        QTest::newRow("plain") << QByteArray("{\\\"name\\\":\\\"f\\\"},");
        QTest::newRow("escapes of every kind") << QByteArray("q\\\"b\\\\s\\/f\\bf\\fn\\nr\\rt\\t");
        QTest::newRow("escaped characters") << QByteArray("\\u00e9\\u4e2d\\u0041\\ud83d\\ude00\\uD83D\\uDE00 ");
        QTest::newRow("raw characters") << QByteArray("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80 ");
    }
    void aLongValueFromUtf8ComesOutAsItsBytes()
    {
        QFETCH(QByteArray, chunk);
        // As a load event of peers: their ids (a long list too) before the far longer records.
        QByteArray ids;
        for (int i = 0; ids.size() < 80 * 1024; ++i)
            ids += QByteArray::number(100000000 + i) + ',';
        QByteArray text = "{\"ids\":\"" + ids + "\",\"name\":\"load_recent_peers\",\"peers\":\"";
        while (text.size() < 300 * 1024)
            text += chunk;
        text += "\",\"x\":\"1,2\"}";
        const QJsonObject expected = QJsonDocument::fromJson(text).object();
        QVERIFY(!expected.isEmpty());
        QByteArray taken = text;
        taken.detach();
        const char *const buffer = taken.constData();
        const std::optional<QVariantMap> map = takeUtf8TextFieldsMap(taken);
        QVERIFY(map);
        QVERIFY(taken.isEmpty());
        const QVariant peers = map->value(QStringLiteral("peers"));
        QCOMPARE(peers.metaType(), QMetaType::fromType<QByteArray>());
        QCOMPARE(peers.toByteArray(), expected.value(QStringLiteral("peers")).toString().toUtf8());
        QCOMPARE(peers.toByteArray().constData(), buffer); // the longest took the text's buffer
        QCOMPARE(map->value(QStringLiteral("ids")).toString(), expected.value(QStringLiteral("ids")).toString());
        QCOMPARE(map->value(QStringLiteral("name")).toString(), QStringLiteral("load_recent_peers"));
        QCOMPARE(map->value(QStringLiteral("x")).toString(), QStringLiteral("1,2"));
        QCOMPARE(map->size(), 4);
    }

    // A long value comes out whole, its escapes undone (the form a listing event takes), also
    // where it takes over the text's buffer; the fields around it as they were. A long value
    // that turns out to be followed by something else leaves the text as it was.
    void aLongEscapedValueComesOutWhole_data()
    {
        QTest::addColumn<bool>("numberAfter");
        QTest::newRow("texts only") << false;
        QTest::newRow("a number after the long value") << true;
    }
    void aLongEscapedValueComesOutWhole()
    {
        QFETCH(bool, numberAfter);
        QString value;
        for (int i = 0; i < 20000; ++i)
            value += QStringLiteral("{\"name\":\"f%1 \\\"q\\\" \u00e9 \U0001F600\"},").arg(i);
        QJsonObject event{{"a", ""}, {"name", "file_dir"}, {"value", value}, {"is_local", "false"}, {"other", QString(70000, u'x')}};
        if (numberAfter)
            event.insert(QStringLiteral("zz"), 5);
        const QString text = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
        const std::optional<QJsonObject> read = readTextFieldsObject(text);
        QString taken = text;
        taken.detach();
        const std::optional<QJsonObject> took = takeTextFieldsObject(taken);
        if (numberAfter) {
            QVERIFY(!read);
            QVERIFY(!took);
            QCOMPARE(taken, text);
            QString takenForMap = text;
            takenForMap.detach();
            QVERIFY(!takeTextFieldsMap(takenForMap));
            QCOMPARE(takenForMap, text);
            return;
        }
        QVERIFY(read);
        QCOMPARE(*read, event);
        QVERIFY(took);
        QCOMPARE(*took, event);
        QVERIFY(taken.isEmpty());
        QString takenForMap = text;
        takenForMap.detach();
        const std::optional<QVariantMap> map = takeTextFieldsMap(takenForMap);
        QVERIFY(map);
        QCOMPARE(*map, event.toVariantMap());
        QVERIFY(takenForMap.isEmpty());
    }
};

TESSAVON_TEST_MAIN(EventTextTest)
#include "event_text_test.moc"
