#include "support/test_support.h"

#include "foundation/native/multi_window_facility.h"
#include "base/task.h"

#include <QApplication>

// Calls between windows: answered on a later turn, never re-entrantly, and failing cleanly.
class MultiWindowFacilityTest : public QObject {
    Q_OBJECT

    static Task<QString> outcome(MultiWindowFacility *facility, int target, QString method)
    {
        try {
            const QJsonValue none;
            const QJsonValue reply = co_await facility->invokeMethod(1, target, method, none);
            co_return QStringLiteral("reply:") + reply.toString();
        } catch (const MultiWindowError &e) {
            co_return QStringLiteral("error:") + QString::fromUtf8(e.what());
        } catch (const std::exception &e) {
            co_return QStringLiteral("failed:") + QString::fromUtf8(e.what());
        }
    }

private slots:
    void handlerRunsOnALaterTurnAndReplyComesBack()
    {
        MultiWindowFacility facility({});
        HostWindow main;
        facility.registerMainWindow(&main);
        bool ran = false;
        facility.setMethodHandler(0, [&ran](MultiWindowCall call) -> Task<QJsonValue> {
            ran = true;
            co_return call.method + QString::number(call.fromWindowId);
        });
        Task<QString> task = outcome(&facility, 0, QStringLiteral("ping"));
        QVERIFY(!ran);
        QCOMPARE(QCoro::waitFor(task), QStringLiteral("reply:ping1"));
        QVERIFY(ran);
    }

    void callsThatCannotBeAnsweredFail()
    {
        MultiWindowFacility facility({});
        HostWindow main;
        facility.registerMainWindow(&main);
        facility.setHandlerWait(std::chrono::milliseconds(200));
        QVERIFY(QCoro::waitFor(outcome(&facility, 7, QStringLiteral("x"))).startsWith(QStringLiteral("error:")));
        // A window that never listens.
        QVERIFY(QCoro::waitFor(outcome(&facility, 0, QStringLiteral("x"))).startsWith(QStringLiteral("error:")));
        facility.setMethodHandler(0, [](MultiWindowCall) -> Task<QJsonValue> {
            throw std::invalid_argument("bad argument");
            co_return QJsonValue();
        });
        QCOMPARE(QCoro::waitFor(outcome(&facility, 0, QStringLiteral("x"))), QStringLiteral("failed:bad argument"));
    }

    // A request sent right after creating a window used to fail while the window started.
    void callToAStartingWindowWaitsForItsHandler()
    {
        MultiWindowFacility facility({});
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        Task<QString> task = outcome(&facility, id, QStringLiteral("new_remote_desktop"));
        QTest::qWait(150);
        facility.setMethodHandler(id, [](MultiWindowCall call) -> Task<QJsonValue> { co_return call.method; });
        QCOMPARE(QCoro::waitFor(task), QStringLiteral("reply:new_remote_desktop"));
    }

    void createdWindowsStartThroughTheLauncher()
    {
        QList<QStringList> launched;
        MultiWindowFacility facility([&launched](const QStringList &args) { launched << args; });
        const int first = QCoro::waitFor(facility.createWindow(QStringLiteral("{\"type\":1}")));
        const int second = QCoro::waitFor(facility.createWindow(QString()));
        QTRY_COMPARE(launched.size(), 2);
        QCOMPARE(first, 1);
        QCOMPARE(second, 2);
        QCOMPARE(launched[0], (QStringList{QStringLiteral("multi_window"), QStringLiteral("1"), QStringLiteral("{\"type\":1}")}));
        QCOMPARE(facility.subWindowIds(), (QList<int>{1, 2}));
        QVERIFY(!facility.window(1)->isVisible());
        facility.close(1);
        QTRY_COMPARE(facility.subWindowIds(), QList<int>{2});
    }

    void preventCloseTurnsCloseIntoARequest()
    {
        MultiWindowFacility facility({});
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        facility.setPreventClose(id, true);
        QSignalSpy requests(facility.window(id), &HostWindow::closeRequested);
        facility.window(id)->close();
        QCOMPARE(requests.count(), 1);
        QVERIFY(facility.window(id)->isVisible());
    }

    // The facility's close deleted a prevent-close window behind its window events: the main
    // window kept the dead id and its next call to it failed.
    void closeOfAPreventCloseWindowIsOnlyARequest()
    {
        MultiWindowFacility facility({});
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        facility.setPreventClose(id, true);
        QSignalSpy requests(facility.window(id), &HostWindow::closeRequested);
        QSignalSpy closed(&facility, &MultiWindowFacility::windowClosed);
        facility.close(id);
        QCOMPARE(requests.count(), 1);
        QVERIFY(facility.window(id));
        // Closing for good switches prevent-close off first.
        facility.setPreventClose(id, false);
        facility.close(id);
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(!facility.window(id));
        QCOMPARE(requests.count(), 1);
    }

    // Showing a minimised window left it minimised: asking again for a peer whose window the
    // user had minimised brought nothing up.
    void showBringsAMinimisedWindowBack_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised before") << true;
    }
    void showBringsAMinimisedWindowBack()
    {
        QFETCH(bool, maximised);
        MultiWindowFacility facility({});
        const int id = QCoro::waitFor(facility.createWindow(QString()));
        facility.show(id);
        if (maximised)
            facility.maximize(id);
        facility.minimize(id);
        QTRY_VERIFY(facility.window(id)->isMinimized());
        facility.show(id);
        QTRY_VERIFY(!facility.window(id)->isMinimized());
        QVERIFY(facility.window(id)->isVisible());
        QCOMPARE(facility.isMaximized(id), maximised);
    }
};

TESSAVON_TEST_MAIN(MultiWindowFacilityTest)
#include "multi_window_facility_test.moc"
