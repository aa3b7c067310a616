/*
 * Checks that a task handed to runDetached, which nobody awaits, still reports its failure in the
 * log when it ends, and that source paths are told from the source tree's folder. A Gate keeps the
 * coroutine suspended until after runDetached has returned. Its open() then resumes the task on
 * the test's own stack, so the ending picked by the data row is reached before open() returns and
 * the log can be read straight after. The path test needs no coroutine and feeds pairs of file and
 * root to sourcePath.
 */
#include "support/test_support.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QApplication>
#include <QRegularExpression>
#include <coroutine>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace {

// Holds a task suspended until the test lets it go on, so the task is still running when the
// caller of runDetached has long returned.
struct Gate {
    std::coroutine_handle<> waiting;
    // The member is emptied before the task resumes, so the gate holds no handle to a frame that
    // may be gone when resume() returns. A task must be waiting here, as a null handle cannot be
    // resumed.
    void open() { std::exchange(waiting, nullptr).resume(); }
    // What the task awaits (the awaiting side may copy it: it only points at the gate).
    struct Passage {
        // Not owned: the gate has to live until the task has suspended, since the handle is
        // written through this pointer.
        Gate *gate;
        bool await_ready() const noexcept { return false; }
        // Returning void keeps the coroutine suspended and gives control back to whoever started
        // it.
        void await_suspend(std::coroutine_handle<> handle) const { gate->waiting = handle; }
        void await_resume() const noexcept {}
    };
    Passage passage() { return Passage{this}; }
};

enum class Ending { Value, StdException, OtherException };

// The frame keeps only a reference to the gate but its own copy of the ending, which is read after
// the resume.
Task<int> gatedTask(Gate &gate, Ending ending)
{
    co_await gate.passage();
    if (ending == Ending::StdException)
        throw std::runtime_error("no route to the server");
    // An int does not derive from std::exception, so there is no what() to quote and the expected
    // line stops at "failed".
    if (ending == Ending::OtherException)
        throw 42;
    co_return 7;
}

} // namespace

class DetachedTaskTest : public QObject {
    Q_OBJECT
private slots:
    void aFailureIsLoggedWhenTheTaskEndsLater_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected"); // a pattern of the one log line; empty: no line
        QTest::newRow("named, a standard exception")
            << int(Ending::StdException) << QStringLiteral("loading the book") << QStringLiteral("^loading the book failed: no route to the server$");
        // The pattern leaves the digits after the path open, so moving the call within the file
        // does not break the row.
        QTest::newRow("unnamed: the call's place names it")
            << int(Ending::StdException) << QString()
            << QStringLiteral("^the task started at tests/base/detached_task_test\\.cpp:\\d+ failed: no route to the server$");
        QTest::newRow("an exception of another type")
            << int(Ending::OtherException) << QStringLiteral("loading the book") << QStringLiteral("^loading the book failed$");
        QTest::newRow("a task that succeeds logs nothing") << int(Ending::Value) << QStringLiteral("loading the book") << QString();
    }

    // Covers tasks started without anyone awaiting them whose exceptions vanished unlogged.
    void aFailureIsLoggedWhenTheTaskEndsLater()
    {
        QFETCH(int, ending);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        LogCapture log;
        Gate gate;
        // Without a name the log line has to tell where this call stands, hence this test's own
        // path in the expected pattern.
        if (what.isEmpty())
            runDetached(gatedTask(gate, Ending(ending)));
        else
            runDetached(gatedTask(gate, Ending(ending)), what);
        // Has to hold before open() is called, which resumes this very handle.
        QVERIFY2(gate.waiting, "the task starts at once and waits at its gate");
        QVERIFY(log.lines().isEmpty());

        gate.open();
        const QStringList lines = log.lines();
        if (expected.isEmpty()) {
            QCOMPARE(lines, QStringList());
            return;
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY2(QRegularExpression(expected).match(lines.first()).hasMatch(), qPrintable(lines.first()));
    }

    // The place is told from the source tree's folder, whatever the folders above it are
    // called (a checkout under a folder named "src" was told from that folder on).
    void thePlaceIsToldFromTheSourceTree_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("told");
        QTest::newRow("a test") << "/home/ann/work/tessavon/tests/utils/a_test.cpp"
                                << "/home/ann/work/tessavon/"
                                << "tests/utils/a_test.cpp";
        QTest::newRow("a checkout under src") << "/home/ann/src/tessavon/tests/utils/a_test.cpp"
                                              << "/home/ann/src/tessavon/"
                                              << "tests/utils/a_test.cpp";
        // Cutting at the first "src" would give src/src/models/ab.cpp; taking the root off the
        // front leaves src/models/ab.cpp.
        QTest::newRow("a checkout named src") << "/home/ann/src/src/models/ab.cpp"
                                              << "/home/ann/src/"
                                              << "src/models/ab.cpp";
        QTest::newRow("the root without its slash") << "/b/tessavon/src/x.cpp"
                                                    << "/b/tessavon"
                                                    << "src/x.cpp";
        // The root is the start of this path as text but not a folder above the file, so the path
        // stays whole.
        QTest::newRow("a sibling folder of the same start") << "/b/tessavon2/src/x.cpp"
                                                            << "/b/tessavon"
                                                            << "/b/tessavon2/src/x.cpp";
        QTest::newRow("outside the tree") << "/usr/include/qcoro/task.h"
                                          << "/b/tessavon/"
                                          << "/usr/include/qcoro/task.h";
    }
    void thePlaceIsToldFromTheSourceTree()
    {
        QFETCH(QString, file);
        QFETCH(QString, root);
        QFETCH(QString, told);
        QCOMPARE(detached_task_detail::sourcePath(file, root), told);
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    DetachedTaskTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "detached_task_test.moc"
