/*
 * Feeds links, JSON text and argument lists to the redaction functions and compares the result
 * with the exact text that may be logged. Rows from a data slot go to the slot of the same name,
 * while the argument lists stand in their own test. The value of a secret becomes *** and its name
 * and surroundings stay as they came, so a log line remains useful. JSON that cannot be parsed is
 * the exception: it is replaced as a whole.
 */
#include "foundation/log_redaction.h"
#include "support/test_support.h"

#include <QApplication>

// What may reach the log of links, arguments and JSON that can carry secrets.
class LogRedactionTest : public QObject {
    Q_OBJECT
private slots:
    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain password") << "tessavon://connect/1?password=s3cret"
                                        << "tessavon://connect/1?password=***";
        // A percent-encoded name is the same name to the receiver; it once reached the log in clear.
        QTest::newRow("percent-encoded name") << "tessavon://connect/1?pass%77ord=s3cret"
                                              << "tessavon://connect/1?pass%77ord=***";
        // %57 is "W", so the name reads PASSWORD: it is decoded and compared without regard to
        // case, but logged as written. An item without a value stays.
        QTest::newRow("encoded upper case") << "tessavon://1?PASS%57ORD=s3cret&relay"
                                            << "tessavon://1?PASS%57ORD=***&relay";
        QTest::newRow("connection token") << "tessavon://connect/1?connToken=tok&key=k"
                                          << "tessavon://connect/1?connToken=***&key=k";
        // %26 is an encoded '&' and belongs to the value. Decoding before splitting would end the
        // password at "a" and leave "b" in the log.
        QTest::newRow("second parameter") << "tessavon://1?key=k&password=a%26b"
                                          << "tessavon://1?key=k&password=***";
        QTest::newRow("fragment kept") << "tessavon://1?password=x#frag"
                                       << "tessavon://1?password=***#frag";
        QTest::newRow("no query") << "tessavon://connect/1"
                                  << "tessavon://connect/1";
        // The link reader ends an item at '&' only: the password below is "de;mo", and its
        // second half reached the log.
        QTest::newRow("password with a semicolon") << "tessavon://connection/new/1?password=de;mo&relay"
                                                   << "tessavon://connection/new/1?password=***&relay";
        // The name in front of '=' is "relay;token" as a whole, yet its last part is enough to
        // hide the value.
        QTest::newRow("secret after a semicolon") << "tessavon://1?relay;token=t&key=k"
                                                  << "tessavon://1?relay;token=***&key=k";
        QTest::newRow("harmless names") << "tessavon://1?relay=1&switch_uuid=u"
                                        << "tessavon://1?relay=1&switch_uuid=u";
    }
    void links()
    {
        QFETCH(QString, link);
        QFETCH(QString, logged);
        QCOMPARE(redactLink(link), logged);
    }

    void json_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        // Members stand in alphabetical order, the order QJsonObject writes them in, so the rows
        // hold even if the text is parsed and written anew.
        QTest::newRow("password member") << R"({"id":"1","password":"s"})"
                                         << R"({"id":"1","password":"***"})";
        QTest::newRow("connection token member") << R"({"connToken":"t","id":"1"})"
                                                 << R"({"connToken":"***","id":"1"})";
        // The search goes down through arrays and objects at any depth tried here.
        QTest::newRow("nested") << R"([{"a":{"access_token":"t"}}])"
                                << R"([{"a":{"access_token":"***"}}])";
        // A null holds no secret, and keeping it shows that no password was given.
        QTest::newRow("null stays null") << R"({"password":null})"
                                         << R"({"password":null})";
        // The closing brace is missing, so no member can be told apart and nothing of the text is
        // kept.
        QTest::newRow("broken JSON with a token") << R"({"connToken":"t")"
                                                  << "***";
    }
    void json()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(redactJsonText(text), logged);
    }

    void arguments()
    {
        // Two rules meet here: "--password" hides the argument after it, and a link inside the
        // list is redacted like a link on its own.
        const QStringList args{QStringLiteral("--connect"), QStringLiteral("1"), QStringLiteral("--password"), QStringLiteral("s3cret"),
                               QStringLiteral("tessavon://1?pass%77ord=x")};
        QCOMPARE(listText(redactArgs(args)), QStringLiteral("[--connect, 1, --password, ***, tessavon://1?pass%77ord=***]"));
        // Fault: the password given as "--password=s3cret" reached the log in clear.
        QCOMPARE(listText(redactArgs({QStringLiteral("--connect"), QStringLiteral("1"), QStringLiteral("--password=s3cret")})),
                 QStringLiteral("[--connect, 1, --password=***]"));
    }
};

TESSAVON_TEST_MAIN(LogRedactionTest)
#include "log_redaction_test.moc"
