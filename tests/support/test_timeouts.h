#pragma once

// How long a test waits for what is bound to happen. A wait's limit only tells a hang from a
// slow run, it claims nothing about speed: a build that runs everything several times slower
// (the sanitizers) or runs on a heavily loaded machine is configured with a larger
// TESSAVON_TEST_TIMEOUT_FACTOR, which ctest hands to every test, and every limit grows with it.
// Every test program takes this header before its own code.
//
//     QTRY_VERIFY(done);                                  // scaled here, as every QTRY_* is
//     QVERIFY(spy.wait(scaledTimeout(10000)));
//     QVERIFY(QTest::qWaitFor([&] { return done; }, scaledTimeout(5000)));
//     QVERIFY(process.waitForFinished(scaledTimeout(30000)));

#include <QtGlobal>
#include <QtTest/qtestcase.h>

// And QCOMPARE's printing of the standard library's values, which must come before any test code.
#include "printable_std.h"

// The factor from the environment; 1 when unset or not a whole number above 1.
inline int testTimeoutFactor()
{
    static const int factor = [] {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue("TESSAVON_TEST_TIMEOUT_FACTOR", &ok);
        return ok && value > 1 ? value : 1;
    }();
    return factor;
}

// A limit in milliseconds for this run.
inline int scaledTimeout(int ms)
{
    return ms * testTimeoutFactor();
}

// QtTest's QTRY_* macros (their default limit of five seconds included) wait for the scaled
// limit. They are defined anew on QtTest's public API with the meaning and the rhythm QtTest
// gives them: one turn of the event loop, then waits of 50 ms (a seventh of a limit under
// 350 ms) while the condition does not hold and the limit has not passed; then the condition is
// checked once more and reported as QVERIFY or QCOMPARE do. The rhythm matters: a test that
// reads a state right after its condition came true sees what 50 ms of events made of it.
#include <QtTest/qtestsystem.h>

template <typename Condition>
void tessavonTryWait(Condition condition, int limit)
{
    const int step = limit < 350 ? limit / 7 + 1 : 50;
    if (!condition())
        QTest::qWait(0);
    for (int waited = 0; waited < limit && !QTest::currentTestFailed() && !condition(); waited += step)
        QTest::qWait(step);
}

#define TESSAVON_TRY_WAIT(condition, timeout) tessavonTryWait([&]() -> bool { return bool(condition); }, scaledTimeout(timeout))

#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                                                                      \
    do {                                                                                                                                             \
        TESSAVON_TRY_WAIT(expr, timeout);                                                                                                            \
        QVERIFY(expr);                                                                                                                               \
    } while (false)
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#undef QTRY_VERIFY2_WITH_TIMEOUT
#define QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, timeout)                                                                                  \
    do {                                                                                                                                             \
        TESSAVON_TRY_WAIT(expr, timeout);                                                                                                            \
        QVERIFY2(expr, messageExpression);                                                                                                           \
    } while (false)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, 5000)

#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(expr, expected, timeout)                                                                                           \
    do {                                                                                                                                             \
        TESSAVON_TRY_WAIT((expr) == (expected), timeout);                                                                                            \
        QCOMPARE(expr, expected);                                                                                                                    \
    } while (false)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 5000)

// And the ordered comparisons, QTRY_COMPARE_NE / _LT / _LE / _GT / _GE with their _WITH_TIMEOUT
// forms, which print both values as QCOMPARE_NE ... do.
#define TESSAVON_TRY_COMPARE_OP(left, right, op, opId, timeout)                                                                                      \
    do {                                                                                                                                             \
        TESSAVON_TRY_WAIT((left)op(right), timeout);                                                                                                 \
        QCOMPARE_OP_IMPL(left, right, op, opId);                                                                                                     \
    } while (false)
#undef QTRY_COMPARE_EQ_WITH_TIMEOUT
#define QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, timeout) TESSAVON_TRY_COMPARE_OP(left, right, ==, Equal, timeout)
#undef QTRY_COMPARE_NE_WITH_TIMEOUT
#define QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, timeout) TESSAVON_TRY_COMPARE_OP(left, right, !=, NotEqual, timeout)
#undef QTRY_COMPARE_LT_WITH_TIMEOUT
#define QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, timeout) TESSAVON_TRY_COMPARE_OP(left, right, <, LessThan, timeout)
#undef QTRY_COMPARE_LE_WITH_TIMEOUT
#define QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, timeout) TESSAVON_TRY_COMPARE_OP(left, right, <=, LessThanOrEqual, timeout)
#undef QTRY_COMPARE_GT_WITH_TIMEOUT
#define QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, timeout) TESSAVON_TRY_COMPARE_OP(left, right, >, GreaterThan, timeout)
#undef QTRY_COMPARE_GE_WITH_TIMEOUT
#define QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, timeout) TESSAVON_TRY_COMPARE_OP(left, right, >=, GreaterThanOrEqual, timeout)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, 5000)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, 5000)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, 5000)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, 5000)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, 5000)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, 5000)
