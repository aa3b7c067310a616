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
// limit. This is QtTest's own loop of these versions with the limit scaled; other versions keep
// their own loop unscaled.
#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 6, 0) && defined(QTRY_IMPL) && defined(QTRY_LOOP_IMPL) && \
    defined(QTRY_TIMEOUT_DEBUG_IMPL)
#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout)                                                                  \
    const int qt_test_timeoutValue = scaledTimeout(timeout);                                      \
    const int qt_test_step = qt_test_timeoutValue < 350 ? qt_test_timeoutValue / 7 + 1 : 50;      \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) }                                  \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
#endif
