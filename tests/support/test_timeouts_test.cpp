#include "support/test_support.h"

#include <QElapsedTimer>
#include <QTimer>

// ctest runs this test with a time-out factor of at least 3 (tests/CMakeLists.txt).
class TestTimeoutsTest : public QObject {
    Q_OBJECT
private slots:
    void theFactorReachesTheTest() { QVERIFY2(testTimeoutFactor() >= 3, "run through ctest, which sets the factor"); }

    void everyTryMacroWaitsTheScaledLimit_data()
    {
        QTest::addColumn<int>("macro");
        QTest::newRow("QTRY_VERIFY_WITH_TIMEOUT") << 0;
        QTest::newRow("QTRY_VERIFY2_WITH_TIMEOUT") << 1;
        QTest::newRow("QTRY_COMPARE_WITH_TIMEOUT") << 2;
        QTest::newRow("QTRY_COMPARE_EQ_WITH_TIMEOUT") << 3;
        QTest::newRow("QTRY_COMPARE_NE_WITH_TIMEOUT") << 4;
        QTest::newRow("QTRY_COMPARE_LT_WITH_TIMEOUT") << 5;
        QTest::newRow("QTRY_COMPARE_LE_WITH_TIMEOUT") << 6;
        QTest::newRow("QTRY_COMPARE_GT_WITH_TIMEOUT") << 7;
        QTest::newRow("QTRY_COMPARE_GE_WITH_TIMEOUT") << 8;
    }

    // The condition comes true only after twice the written limit: it is met within the scaled
    // limit (three times), and never by a wait that stops at the written one. A slow machine
    // cannot make this fail, only a limit that does not grow.
    void everyTryMacroWaitsTheScaledLimit()
    {
        QFETCH(int, macro);
        constexpr int limit = 100;
        QElapsedTimer clock;
        clock.start();
        const auto late = [&] { return clock.elapsed() > 2 * limit; };
        switch (macro) {
        case 0:
            QTRY_VERIFY_WITH_TIMEOUT(late(), limit);
            break;
        case 1:
            QTRY_VERIFY2_WITH_TIMEOUT(late(), "the limit did not grow", limit);
            break;
        case 2:
            QTRY_COMPARE_WITH_TIMEOUT(late(), true, limit);
            break;
        case 3:
            QTRY_COMPARE_EQ_WITH_TIMEOUT(late(), true, limit);
            break;
        case 4:
            QTRY_COMPARE_NE_WITH_TIMEOUT(late(), false, limit);
            break;
        case 5:
            QTRY_COMPARE_LT_WITH_TIMEOUT(2 * limit, clock.elapsed(), limit);
            break;
        case 6:
            QTRY_COMPARE_LE_WITH_TIMEOUT(2 * limit + 1, clock.elapsed(), limit);
            break;
        case 7:
            QTRY_COMPARE_GT_WITH_TIMEOUT(clock.elapsed(), 2 * limit, limit);
            break;
        default:
            QTRY_COMPARE_GE_WITH_TIMEOUT(clock.elapsed(), 2 * limit + 1, limit);
        }
    }

    // A condition that holds at once is checked without handling events first.
    void aConditionThatHoldsAtOnceDoesNotWait()
    {
        bool ran = false;
        QTimer::singleShot(0, this, [&] { ran = true; });
        QTRY_VERIFY(true);
        QTRY_COMPARE(1, 1);
        QVERIFY(!ran);
    }
};

TESSAVON_TEST_MAIN(TestTimeoutsTest)
#include "test_timeouts_test.moc"
