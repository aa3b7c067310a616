/*
 * Compares the ordered JSON writer with Qt's own: a single text must be escaped just as
 * QJsonDocument does it and parse back unchanged, and an object must keep the order in which its
 * pairs were given.
 */
#include "support/test_support.h"

#include "foundation/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

// Texts are written by the ordered writer itself: each must read back as the text it was and
// come out as the JSON document writer writes it.
class OrderedJsonTest : public QObject {
    Q_OBJECT
private slots:
    void textsAreWrittenAsTheDocumentWriterDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("My address book");
        QTest::newRow("quote and backslash") << QStringLiteral("a \"b\" \\c\\");
        QTest::newRow("named controls") << QStringLiteral("\b\f\n\r\t");
        QTest::newRow("other controls") << QString::fromUtf16(u"\u0001\u001f\u007f");
        QTest::newRow("beyond ASCII") << QString::fromUtf16(u"Grüße 東京 🚀");
        QTest::newRow("slash") << QStringLiteral("a/b </script>");
    }
    void textsAreWrittenAsTheDocumentWriterDoes()
    {
        QFETCH(QString, text);
        const QString written = jsonValueText(text);
        // The text is wrapped in an array to make a document of it, and mid() then cuts the two
        // brackets off: ["My"] is 6 bytes, and the 4 from index 1 are the quoted text.
        const QByteArray document = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        QCOMPARE(written, QString::fromUtf8(document.mid(1, document.size() - 2)));
        QCOMPARE(QJsonDocument::fromJson(QStringLiteral("[%1]").arg(written).toUtf8()).array().first().toString(), text);
    }

    void objectsKeepTheirKeyOrder()
    {
        // The keys are deliberately out of alphabetical order, because a QJsonObject would sort
        // them to a, m, z.
        QCOMPARE(orderedJsonObject({{QStringLiteral("z"), 1}, {QStringLiteral("a"), QStringLiteral("x\"")}, {QStringLiteral("m"), QJsonArray{true}}}),
                 QStringLiteral("{\"z\":1,\"a\":\"x\\\"\",\"m\":[true]}"));
    }
};

TESSAVON_TEST_MAIN(OrderedJsonTest)
#include "ordered_json_test.moc"
