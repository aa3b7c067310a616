/*
 * Compares the jsonscan text scanner with Qt's JSON parser on the same bytes. The first test
 * rebuilds an object from the scanner's callbacks and expects what QJsonDocument reads; the second
 * feeds malformed text and expects a refusal with a reason; the third walks a list and checks key
 * matching and string decoding. The tests share no state and need no window or session, only byte
 * arrays.
 */
#include "support/test_support.h"

#include "json_scan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tvcore;

namespace {

// The value of a member's text, through a document.
QJsonValue parsed(QByteArrayView text)
{
    // QJsonDocument takes only an object or a list at the top, so a bare value such as 5 becomes
    // [5] and is read back as element 0. Text that does not parse gives an Undefined value, and
    // inserting that into a QJsonObject adds nothing, so a wrongly cut value shows up in the
    // comparison.
    QByteArray wrapped;
    wrapped.append('[').append(text).append(']');
    return QJsonDocument::fromJson(wrapped).array().at(0);
}

} // namespace

// The scenario is read by its top-level keys without a document of the whole (a scenario of a
// hundred thousand stored peers is twelve megabytes): each member's text must be exactly its
// value, whatever the strings inside it hold.
class ScenarioScanTest : public QObject {
    Q_OBJECT
private slots:
    void membersAreTheirValuesText_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The "]" and "}" inside strings must not end the list or the object around them.
        QTest::newRow("every kind of value") << QByteArray(
            "{\"a\":1,\"b\":-2.5e3,\"c\":true,\"d\":false,\"e\":null,\"f\":\"text\",\"g\":[1,[2,{\"x\":\"]\"}]],\"h\":{\"i\":{\"j\":\"}\"}}}");
        QTest::newRow("spaces everywhere") << QByteArray(" {\n \"a\" : [ 1 , 2 ] ,\t\"b\" : { } , \"c\" : \"\" }\r\n");
        // An even run of backslashes before a quote leaves it a closing one, an odd run escapes
        // it: b holds four and then ends, c's first string holds three and goes on past the quote.
        QTest::newRow("quotes and backslashes in strings")
            << QByteArray("{\"a\":\"say \\\"}\\\" and \\\\\",\"b\":\"\\\\\\\\\",\"c\":[\"\\\\\\\"\",{\"k\\\"ey\":\"v\"}],\"d\":\"end\\\\\"}");
        // The first key is written with an escape and decodes to peers, so raw key text alone
        // would not match the parser's.
        QTest::newRow("escaped keys") << QByteArray("{\"\\u0070eers\":{\"recent\":[]},\"x\\\"y\":1}");
        QTest::newRow("non-ASCII") << QByteArray("{\"name\":\"B\xc3\xbcro \xe2\x9c\x93\",\"list\":[\"\xf0\x9f\x98\x80\"]}");
        QTest::newRow("empty object") << QByteArray("{}");
    }
    void membersAreTheirValuesText()
    {
        QFETCH(QByteArray, text);
        const QJsonObject whole = QJsonDocument::fromJson(text).object();
        QJsonObject seen;
        const char *why = nullptr;
        QVERIFY(jsonscan::forEachMember(
            text,
            [&](QByteArrayView key, QByteArrayView value) {
                // The key arrives as raw JSON text and is decoded here, so that it equals the key
                // the parser stored.
                const std::optional<QString> name = jsonscan::stringText(key);
                if (name)
                    seen.insert(*name, parsed(value));
                return name.has_value();
            },
            &why));
        QCOMPARE(why, nullptr);
        QCOMPARE(seen, whole);
    }

    void aBrokenObjectIsSaidToBe_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a list") << QByteArray("[1]");
        QTest::newRow("not closed") << QByteArray("{\"a\":1");
        // The last brace belongs to the open string and does not close the object.
        QTest::newRow("a string not closed") << QByteArray("{\"a\":\"b}");
        QTest::newRow("a list not closed") << QByteArray("{\"a\":[1,2}");
        QTest::newRow("no colon") << QByteArray("{\"a\" 1}");
        QTest::newRow("no comma") << QByteArray("{\"a\":1 \"b\":2}");
        QTest::newRow("a key not a string") << QByteArray("{a:1}");
        QTest::newRow("no value") << QByteArray("{\"a\":}");
        // The object itself is complete here; what fails is the x after it, while the white space
        // after the object in the test above is accepted.
        QTest::newRow("text after it") << QByteArray("{\"a\":1} x");
        QTest::newRow("empty") << QByteArray();
    }
    void aBrokenObjectIsSaidToBe()
    {
        QFETCH(QByteArray, text);
        const char *why = nullptr;
        // The callback accepts whatever it is given, so a false result can come only from the
        // scanner.
        QVERIFY(!jsonscan::forEachMember(
            text, [](QByteArrayView, QByteArrayView) { return true; }, &why));
        QVERIFY(why);
    }

    // The stored peers' lists are walked element by element, and a member found by its name
    // however the key is written.
    void elementsAndKeys()
    {
        const QByteArray list = "[{\"id\":\"1\",\"online\":true}, \"x\" ,[{\"id\":\"]\"}],{\"\\u0069d\":\"2\"}]";
        QList<QJsonValue> elements;
        QVERIFY(jsonscan::forEachElement(list, [&](QByteArrayView v) {
            elements << parsed(v);
            return true;
        }));
        QList<QJsonValue> expected;
        for (const QJsonValue &v : QJsonDocument::fromJson(list).array())
            expected << v;
        // Fixes the count as well, so that two equally empty lists could not pass.
        QCOMPARE(expected.size(), 4);
        QCOMPARE(elements, expected);
        QVERIFY(jsonscan::keyIs("\"id\"", QLatin1StringView("id")));
        QVERIFY(jsonscan::keyIs("\"\\u0069d\"", QLatin1StringView("id")));
        QVERIFY(!jsonscan::keyIs("\"ids\"", QLatin1StringView("id")));
        // The raw key decodes to i followed by a quote, so a match on the first letter is not
        // enough.
        QVERIFY(!jsonscan::keyIs("\"i\\\"\"", QLatin1StringView("i")));
        QCOMPARE(jsonscan::stringText("\"a\\\"b\""), std::optional<QString>(QStringLiteral("a\"b")));
        // An empty string is still a value, unlike the number 5 below, which is no string and
        // gives nullopt.
        QCOMPARE(jsonscan::stringText("\"\""), std::optional<QString>(QString()));
        QCOMPARE(jsonscan::stringText("5"), std::nullopt);
    }
};

TESSAVON_TEST_MAIN(ScenarioScanTest)
#include "scenario_scan_test.moc"
