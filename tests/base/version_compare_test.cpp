/*
 * Checks the order that compareDottedVersions gives two dotted versions, as exactly -1, 0 or 1.
 * Each row is compared in both directions.
 */
#include "base/version_compare.h"

#include "support/test_support.h"

#include <QtTest>

// Peers are told apart by their version: an old one lacks what a newer one offers.
class VersionCompareTest : public QObject {
    Q_OBJECT
private slots:
    void ordersPartByPart_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("equal") << "1.2.0"
                               << "1.2.0" << 0;
        // As text "1.2.10" would sort before "1.2.9", since '1' is less than '9'; as numbers 10 is
        // above 9.
        QTest::newRow("numbers, not text") << "1.2.10"
                                           << "1.2.9" << 1;
        QTest::newRow("older minor") << "1.1.9"
                                     << "1.2.0" << -1;
        QTest::newRow("missing part counts as 0") << "1.2"
                                                  << "1.2.0" << 0;
        QTest::newRow("longer is newer") << "1.2.0.1"
                                         << "1.2" << 1;
        // Only the odd part becomes 0; the 5 behind it still counts.
        QTest::newRow("non-numeric part counts as 0") << "1.x.5"
                                                      << "1.0.5" << 0;
        QTest::newRow("empty before any") << ""
                                          << "0.0.1" << -1;
    }
    void ordersPartByPart()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(compareDottedVersions(a, b), order);
        // Swapping the two must flip the sign, and equal versions stay at 0.
        QCOMPARE(compareDottedVersions(b, a), -order);
    }
};

TESSAVON_TEST_MAIN(VersionCompareTest)
#include "version_compare_test.moc"
