#pragma once

// How a test file's main comes to be. Built alone, TESSAVON_TEST_ENTRY(TestClass) opens the
// program's main(). Built into the program of its folder (TESSAVON_GROUPED_TESTS), it opens a
// function of the file's own instead and registers it under the file's name; that program's
// main (test_main.cpp) runs the test named by its first argument, so `folder_tests name
// [QtTest arguments]` behaves as the test's own program did.
//
//     TESSAVON_TEST_ENTRY(MyTest)
//     {
//         prepareTestEnvironment();
//         QApplication app(argc, argv);
//         MyTest tc;
//         return QTest::qExec(&tc, argc, argv);
//     }

namespace testentry {
using Function = int (*)(int argc, char **argv);
// Registers `function` under the base name of `sourceFile` ("chat_model_test"); true.
bool add(const char *sourceFile, Function function);
// The test registered under `name`, or null.
Function find(const char *name);
// Every registered name, sorted, one a line.
void list(void (*print)(const char *name));
} // namespace testentry

#ifdef TESSAVON_GROUPED_TESTS
#define TESSAVON_TEST_ENTRY(TestClass)                                                                                                               \
    static int tessavonTestEntry_##TestClass(int argc, char **argv);                                                                                 \
    [[maybe_unused]] static const bool tessavonTestAdded_##TestClass = testentry::add(__FILE__, &tessavonTestEntry_##TestClass);                     \
    static int tessavonTestEntry_##TestClass(int argc, char **argv)

// QtTest's own QTEST_MAIN and QTEST_GUILESS_MAIN register the same way (the folder's programs
// take this header before anything else, so these stand when a test file uses them).
#ifndef TESSAVON_NO_TEST_ENTRY
#include <QtTest/qtest.h>
#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                                                          \
    TESSAVON_TEST_ENTRY(TestObject)                                                                                                                  \
    {                                                                                                                                                \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                                                           \
        __VA_ARGS__                                                                                                                                  \
        TestObject tc;                                                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                                                                        \
    }
#endif
#else
#define TESSAVON_TEST_ENTRY(TestClass) int main(int argc, char **argv)
#endif
