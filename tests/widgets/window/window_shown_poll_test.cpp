#include "support/test_support.h"

#include "base/periodic_immediate.h"
#include "widgets/window/window_shown_poll.h"

#include <QApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

// A poll that runs while its widget's window shows, whichever page of the window shows.
class WindowShownPollTest : public QObject {
    Q_OBJECT
private:
    static constexpr std::chrono::milliseconds kPeriod{1000};

    // Two turns of the event loop: a run due "on the next turn" has had its turn.
    static void letTurnsPass()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    void pollFollowsTheWindowNotThePage()
    {
        ManualPollClock clock;
        int runs = 0;
        QWidget window;
        auto *stack = new QStackedWidget(&window);
        (new QVBoxLayout(&window))->addWidget(stack);
        // Made before it is put into its window, as pages are.
        auto *page = new QWidget;
        auto *poll = new WindowShownPoll(
            page, kPeriod,
            [&runs]() -> Task<void> {
                ++runs;
                co_return;
            },
            &clock);
        stack->addWidget(page);
        auto *other = new QWidget;
        stack->addWidget(other);

        // A window that was never shown runs nothing.
        letTurnsPass();
        clock.advance(3 * kPeriod);
        QCOMPARE(runs, 0);
        QVERIFY(!poll->isActive());

        window.show();
        QTRY_COMPARE(runs, 1); // at once, not a period later
        QVERIFY(poll->isActive());
        clock.advance(kPeriod);
        QTRY_COMPARE(runs, 2);

        // Another page of the same window: the poll goes on.
        stack->setCurrentWidget(other);
        QVERIFY(!page->isVisible());
        clock.advance(kPeriod);
        QTRY_COMPARE(runs, 3);

        window.showMinimized();
        QTRY_VERIFY(!poll->isActive());
        clock.advance(3 * kPeriod);
        letTurnsPass();
        QCOMPARE(runs, 3);

        window.showNormal();
        QTRY_COMPARE(runs, 4);
        QVERIFY(poll->isActive());

        window.hide();
        QVERIFY(!poll->isActive());
        clock.advance(3 * kPeriod);
        letTurnsPass();
        QCOMPARE(runs, 4);

        window.show();
        QTRY_COMPARE(runs, 5);
        clock.advance(kPeriod);
        QTRY_COMPARE(runs, 6);

        poll->stop();
        QVERIFY(!poll->isActive());
        window.hide();
        window.show();
        clock.advance(3 * kPeriod);
        letTurnsPass();
        QCOMPARE(runs, 6);
    }

    // A page moved to another window follows that window.
    void pollFollowsThePageIntoAnotherWindow()
    {
        ManualPollClock clock;
        int runs = 0;
        QWidget first;
        QWidget second;
        (new QVBoxLayout(&first));
        (new QVBoxLayout(&second));
        auto *page = new QWidget(&first);
        first.layout()->addWidget(page);
        auto *poll = new WindowShownPoll(
            page, kPeriod,
            [&runs]() -> Task<void> {
                ++runs;
                co_return;
            },
            &clock);
        first.show();
        QTRY_COMPARE(runs, 1);

        second.layout()->addWidget(page); // into a window that is hidden
        first.hide();
        QVERIFY(!poll->isActive());
        first.show();
        clock.advance(3 * kPeriod);
        letTurnsPass();
        QCOMPARE(runs, 1);

        second.show();
        QTRY_COMPARE(runs, 2);
        first.hide();
        QVERIFY(poll->isActive());
    }
};

TESSAVON_TEST_MAIN(WindowShownPollTest)
#include "window_shown_poll_test.moc"
