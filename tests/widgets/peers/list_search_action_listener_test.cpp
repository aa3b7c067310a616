/*
 * Checks type-ahead search in a list, first its text buffer alone and then the widget that feeds
 * it. The buffer test replaces the clock with a variable, so pauses are exact and nothing sleeps.
 * The widget test sends real key events and reads the order of the callbacks from one log.
 */
#include "support/test_support.h"

#include "widgets/peers/list_search_action_listener.h"

#include <QApplication>
#include <QLabel>

class ListSearchActionListenerTest : public QObject {
    Q_OBJECT
private slots:
    void buffer_data()
    {
        // Each step: "<ms after start>:<text>" -> expected action and buffer.
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("same letter twice gives search then next") << QStringList{"100:a", "200:a"} << QStringList{"search:a", "next:a"};
        QTest::newRow("two letters build the text") << QStringList{"100:a", "200:b"} << QStringList{"search:a", "search:ab"};
        // The third key repeats the first letter, but the buffer is "ab" by then, so "a" is
        // appended instead of asking for the next match.
        QTest::newRow("next only for the whole buffer") << QStringList{"100:a", "200:b", "300:a"} << QStringList{"search:a", "search:ab", "search:aba"};
        QTest::newRow("upper case after the pause restarts lower-cased") << QStringList{"100:a", "1700:B"} << QStringList{"search:a", "search:b"};
        QTest::newRow("1500 ms exactly is still within") << QStringList{"100:a", "1600:b"} << QStringList{"search:a", "search:ab"};
        // The gap is 1601 - 100 = 1501 ms, one more than the row above allows, so "a" is dropped.
        QTest::newRow("1501 ms restarts") << QStringList{"100:a", "1601:b"} << QStringList{"search:a", "search:b"};
    }
    void buffer()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, expected);
        qint64 now = 0;
        TimeoutStringBuffer buf([&now] { return now; });
        QStringList got;
        for (const QString &step : inputs) {
            // The buffer reads the time through the lambda, so the clock must be set before
            // input() is called.
            now = step.section(':', 0, 0).toLongLong();
            const auto action = buf.input(step.section(':', 1));
            got << (action == ListSearchAction::next ? QStringLiteral("next:") : QStringLiteral("search:")) + buf.buffer();
        }
        QCOMPARE(got, expected);
    }

    void keysWithCharactersDriveTheCallbacks()
    {
        QStringList log;
        ListSearchActionListener listener(
            new QLabel("list"), [&log](const QString &t) { log << "next:" + t; }, [&log](const QString &t) { log << "search:" + t; });
        listener.show();
        QTest::keyClick(&listener, Qt::Key_D, {}, 0);
        QTest::keyClick(&listener, Qt::Key_D, {}, 0);
        QTest::keyClick(&listener, Qt::Key_Shift); // no character: ignored
        QTest::keyClick(&listener, Qt::Key_O);
        QCOMPARE(log, (QStringList{"search:d", "next:d", "search:do"}));
    }
};

TESSAVON_TEST_MAIN(ListSearchActionListenerTest)
#include "list_search_action_listener_test.moc"
