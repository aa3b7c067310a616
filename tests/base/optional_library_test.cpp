/*
 * Checks how OptionalLibrary looks up functions in a library that may be absent. One test goes
 * through a function that is there, a missing function and a missing library, each asked for twice
 * on the same object. The other has eight threads resolve the same function through one shared
 * object. Both need libz.so.1 on the machine that runs them.
 */
#include "support/test_support.h"

#include "base/optional_library.h"

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <vector>

// What a feature learns from a library it maps at its first use: the function, or why not.
class OptionalLibraryTest : public QObject {
    Q_OBJECT
private slots:
    void resolves_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<bool>("found");
        // The start of the message, not all of it, so further detail may follow.
        QTest::addColumn<QString>("error");
        QTest::newRow("present") << QByteArray("libz.so.1") << QByteArray("zlibVersion") << true << QString();
        QTest::newRow("no such function") << QByteArray("libz.so.1") << QByteArray("noSuchFunction") << false
                                          << QStringLiteral("libz.so.1 has no noSuchFunction");
        QTest::newRow("no such library") << QByteArray("libtessavon-missing.so.9") << QByteArray("zlibVersion") << false
                                         << QStringLiteral("libtessavon-missing.so.9 could not be loaded");
    }
    void resolves()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, function);
        QFETCH(bool, found);
        QFETCH(QString, error);
        OptionalLibrary library(file.constData());
        // Asked twice: a missing library stays missing, a present one keeps its answer.
        for (int i = 0; i < 2; ++i) {
            auto *address = library.function<const char *(*)()>(function.constData());
            QCOMPARE(address != nullptr, found);
            if (found) {
                // Calling through the address shows that it is the real function: zlib's version
                // string starts with its major number.
                QVERIFY(QByteArray(address()).startsWith("1."));
                QVERIFY(library.error().isEmpty());
            } else {
                QVERIFY2(library.error().startsWith(error), qPrintable(library.error()));
            }
        }
    }

    // Features on worker threads may ask at the same moment as the window's thread.
    void manyThreadsAtOnce()
    {
        OptionalLibrary library("libz.so.1");
        std::atomic<int> resolved{0};
        std::vector<QThread *> threads;
        for (int i = 0; i < 8; ++i)
            threads.push_back(QThread::create([&] {
                if (library.resolve("zlibVersion"))
                    ++resolved;
            }));
        // The threads are started in a loop of their own, after all were created, so that their
        // lookups fall close together.
        for (QThread *t : threads)
            t->start();
        for (QThread *t : threads) {
            // A QThread must have finished before it is deleted.
            QVERIFY(t->wait(QDeadlineTimer(scaledTimeout(10000))));
            delete t;
        }
        // Read after every thread has been joined, so the count is final.
        QCOMPARE(resolved.load(), 8);
    }
};

TESSAVON_TEST_MAIN(OptionalLibraryTest)
#include "optional_library_test.moc"
