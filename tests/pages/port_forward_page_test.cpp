/*
 * Compares plain accept-or-refuse answers of the port filter and of PortForwardEntry::fromJson()
 * with a table of edge cases.
 */
#include "support/test_support.h"

#include "pages/port_forward_page.h"

#include <QJsonArray>

// The rules of the tunnel table that need no window: the port cells' filter and the stored
// triples.
class PortForwardPageTest : public QObject {
    Q_OBJECT
private slots:
    void portFilter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("highest") << "65535" << true;
        QTest::newRow("one above") << "65536" << false;
        QTest::newRow("leading zero") << "01" << false;
        QTest::newRow("sixth digit") << "123456" << false;
        QTest::newRow("letter") << "80a" << false;
        QTest::newRow("blank") << " 80" << false;
        // The last digit, 9, is above the last digit of 65535, yet the number is in range.
        // Comparing digit by digit would wrongly refuse it, and 65499 as well.
        QTest::newRow("65529") << "65529" << true;
        QTest::newRow("65499") << "65499" << true;
        QTest::newRow("sign") << "-1" << false;
    }
    void portFilter()
    {
        QFETCH(QString, text);
        QFETCH(bool, kept);
        QCOMPARE(PortForwardPage::isPortText(text), kept);
    }

    void storedTriples_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("triple") << QJsonValue(QJsonArray{8080, "localhost", 80}) << true;
        // Text is not converted: "8080" is refused where 8080 is accepted.
        QTest::newRow("port as text") << QJsonValue(QJsonArray{"8080", "localhost", 80}) << false;
        QTest::newRow("two items") << QJsonValue(QJsonArray{8080, "localhost"}) << false;
        QTest::newRow("not a list") << QJsonValue(QStringLiteral("8080")) << false;
    }
    void storedTriples()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, valid);
        // Only acceptance is checked, not the values read.
        QCOMPARE(PortForwardEntry::fromJson(value).has_value(), valid);
    }
};

// Runs with a QCoreApplication, so no test in this class may create a widget.
QTEST_GUILESS_MAIN(PortForwardPageTest)
#include "port_forward_page_test.moc"
