/*
 * Feeds transfer, remove, rename and create_dir events into a CmFileModel as JSON and checks the
 * rows, speeds and unread counts that come out. Each test starts with a fresh session holding one
 * connection, id 5, which is made current before the test body runs. Events enter through
 * onFileTransferLog(), and results are read back from that connection's job table and from its
 * Client record. The model's clock is replaced by a plain number, so speed depends on the values a
 * test sets and not on real time.
 */
#include "models/session/cm_file_model.h"

#include "models/session/chat_model.h"
#include "models/cm/server_model.h"
#include "support/session_fixture.h"
#include "support/client_record.h"
#include "support/printable.h"

#include <QtTest>

namespace {
// An event's payload travels as JSON text inside the outer object, not as a nested object, so each
// payload passes through here first.
QString json(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
// One progress value fills both finishedSize and transferred. The extra keys go in last, so they
// can add a flag such as "done" or replace a default.
QJsonObject job(qint64 total, qint64 finished, const QJsonObject &extra = {})
{
    QJsonObject o{{"connId", 5}, {"id", 1}, {"path", "/tmp/a"}, {"totalSize", total}, {"finishedSize", finished}, {"transferred", finished}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}
} // namespace

// The transfer log of incoming connections: rows per connection, states, speed, removals.
class CmFileModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;
    Session *windowSession = nullptr;
    // Milliseconds as the model sees them. The lambda set in init() reads this member at each
    // call, so assigning it moves the clock for the next event.
    qint64 now = 0;

    CmFileModel *model() { return windowSession->cmFileModel(); }
    // Dereferences the table unchecked, so it is valid only once init() has added connection 5.
    // The reference is to the live list: read it again after each event.
    QList<CmFileLog> &rows() { return model()->jobTable(5)->rows; }
    // Takes one job or an array of jobs; either way the "transfer" value is a string that the
    // model has to parse.
    void transfer(const QJsonValue &v)
    {
        model()->onFileTransferLog(QJsonObject{{"transfer", v.isArray() ? QString::fromUtf8(QJsonDocument(v.toArray()).toJson()) : json(v.toObject())}});
    }

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        // The core agrees with the list the test builds.
        CoreTestApi::instance().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        fx = std::make_unique<SessionFixture>(DesktopType::cm);
        windowSession = new Session(*fx->window, std::nullopt, fx->window.get());
        setWindowSession(*fx->window, windowSession);
        // Stopped before the connection is added, so that a poll doesn't interfere with the client
        // list built by hand here.
        windowSession->serverModel()->stopPolling();
        const QJsonObject client = clientRecord({.id = 5, .peerId = QStringLiteral("p"), .name = QStringLiteral("P"), .fileTransfer = true});
        windowSession->serverModel()->addConnection(QJsonObject{{"client", json(client)}});
        now = 0;
        model()->elapsedMs = [this] { return now; };
        model()->updateCurrentClientId(5);
        // Retries while events are processed, because the current table may not have switched yet
        // when updateCurrentClientId() returns.
        QTRY_COMPARE(model()->currentJobTable(), model()->jobTable(5));
    }
    void cleanup() { fx.reset(); }

    void transferStates_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("finished");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("storedFinished");
        QTest::addColumn<QString>("shown");
        // 150 of 100 is stored as 100: the finished size is capped at the total, and reaching the
        // total is enough for done without a flag.
        QTest::newRow("over the total") << qint64(100) << qint64(150) << QJsonObject{} << int(JobState::done) << qint64(100) << "Finished";
        QTest::newRow("nothing yet") << qint64(100) << qint64(0) << QJsonObject{} << int(JobState::none) << qint64(0) << "Waiting";
        QTest::newRow("running") << qint64(1000) << qint64(250) << QJsonObject{} << int(JobState::inProgress) << qint64(250) << "Transfer file";
        // Cancelled and skipped jobs share JobState::done with finished ones; the shown text is
        // what tells them apart. Their finished size stays at 10 and is not raised to the total.
        QTest::newRow("cancelled") << qint64(100) << qint64(10) << QJsonObject{{"cancel", true}} << int(JobState::done) << qint64(10) << "Skipped";
        QTest::newRow("skipped") << qint64(100) << qint64(10) << QJsonObject{{"error", "skipped"}} << int(JobState::done) << qint64(10) << "Skipped";
        QTest::newRow("error") << qint64(100) << qint64(10) << QJsonObject{{"error", "disk full"}} << int(JobState::error) << qint64(10) << "Error";
        QTest::newRow("done flag") << qint64(100) << qint64(10) << QJsonObject{{"done", true}} << int(JobState::done) << qint64(10) << "Finished";
    }
    void transferStates()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, finished);
        QFETCH(QJsonObject, extra);
        QFETCH(int, state);
        QFETCH(qint64, storedFinished);
        QFETCH(QString, shown);
        transfer(job(total, finished, extra));
        QCOMPARE(rows().size(), 1);
        // The enum travels through the data table as int, so both sides are compared as int.
        QCOMPARE(int(rows()[0].state), state);
        QCOMPARE(rows()[0].finishedSize, storedFinished);
        QCOMPARE(rows()[0].display(*fx->window), shown);
    }

    // The second event has the same id and no error key. It updates the existing row: the state is
    // worked out anew, while the stored error text stays.
    void anErrorRowGoesBackToRunningWithItsText()
    {
        transfer(job(100, 10, QJsonObject{{"error", "net"}}));
        transfer(job(100, 20));
        QCOMPARE(rows()[0].state, JobState::inProgress);
        QCOMPARE(rows()[0].error, QStringLiteral("net"));
    }

    // Speed is the growth of transferred bytes over a window of at least 1000 ms. At 1000 the
    // window gives 900 - 0, counted from zero and not from the first event's 100; at 2000 it gives
    // 2000 - 900 = 1100. The events at 300 and 1300 fall inside a window and leave the speed as it
    // was.
    void speedUpdatesOncePerSecondWindow()
    {
        transfer(job(10000, 100));
        QCOMPARE(rows()[0].speed, 0.0); // the first event never updates the speed
        now = 300;
        transfer(job(10000, 400));
        QCOMPARE(rows()[0].speed, 0.0);
        now = 1000;
        transfer(job(10000, 900));
        QCOMPARE(rows()[0].speed, 900.0);
        now = 1300;
        transfer(job(10000, 1200));
        QCOMPARE(rows()[0].speed, 900.0);
        now = 2000;
        transfer(job(10000, 2000));
        QCOMPARE(rows()[0].speed, 1100.0);
    }

    void listsOfJobsAndBadInput()
    {
        LogCapture log;
        // The second job has its id as the string "2" and lacks path and finishedSize, yet it
        // still makes a row with the number 2 as id.
        transfer(QJsonArray{job(10, 1), QJsonObject{{"connId", 5}, {"id", "2"}, {"totalSize", 5}}});
        QCOMPARE(rows().size(), 2);
        QCOMPARE(rows()[1].id, 2);
        // A value of another type drops the event.
        transfer(QJsonObject{{"connId", 5}, {"id", 3}, {"totalSize", "big"}});
        QCOMPARE(rows().size(), 2);
        QVERIFY(log.contains(QStringLiteral("onFileTransferLog:")));
        // No table for the connection: dropped.
        transfer(QJsonObject{{"connId", 77}, {"id", 1}});
        QVERIFY(log.contains(QStringLiteral("jobTable should not be null")));
    }

    // Both separators mark a child: "/d/a" and "/d\b" lie under "/d", while "/dx/c" merely starts
    // with the same letters and must survive. The three removals share id 1 and still make three
    // rows, so removals are not merged by id.
    void removingAFolderTakesItsChildRows()
    {
        Client *c = windowSession->serverModel()->clientById(5);
        QVERIFY(c);
        for (const char *p : {"/d/a", "/d\\b", "/dx/c"})
            model()->onFileTransferLog(QJsonObject{{"remove", json(QJsonObject{{"connId", 5}, {"id", 1}, {"path", p}})}});
        QCOMPARE(rows().size(), 3);
        QCOMPARE(c->unreadChatMessageCount->value(), 3);
        // With "dir" set, the child rows go first and the folder's own row is then appended, which
        // is why it comes after "/dx/c". The unread count drops with the rows taken away.
        model()->onFileTransferLog(QJsonObject{{"remove", json(QJsonObject{{"connId", 5}, {"id", 9}, {"path", "/d"}, {"dir", true}})}});
        QCOMPARE(rows().size(), 2);
        QCOMPARE(rows()[0].fileName, QStringLiteral("/dx/c"));
        QCOMPARE(rows()[1].fileName, QStringLiteral("/d"));
        QCOMPARE(rows()[1].action, CmFileAction::remove);
        QCOMPARE(c->unreadChatMessageCount->value(), 2); // 3 - 2 + 1
    }

    // A rename event without an id gets 0, and old path and new name are joined into one fileName.
    // A new folder has no progress to follow, so its row is done from the start.
    void renameAndNewFolderRows()
    {
        model()->onFileTransferLog(QJsonObject{{"rename", json(QJsonObject{{"connId", 5}, {"path", "/a.txt"}, {"newName", "b.txt"}})}});
        model()->onFileTransferLog(QJsonObject{{"create_dir", json(QJsonObject{{"connId", 5}, {"id", 4}, {"path", "/new"}})}});
        QCOMPARE(rows().size(), 2);
        QCOMPARE(rows()[0].id, 0);
        QCOMPARE(rows()[0].fileName, QStringLiteral("/a.txt -> b.txt"));
        QCOMPARE(rows()[0].action, CmFileAction::rename);
        QCOMPARE(rows()[1].action, CmFileAction::createDir);
        QCOMPARE(rows()[1].state, JobState::done);
    }

    // The first toggle opens the side page and the second closes it. The event that arrived while
    // it was open is not counted afterwards, so the count ends at 1 and not 2.
    void noUnreadWhileTheSidePageShowsTheConnection()
    {
        Client *c = windowSession->serverModel()->clientById(5);
        QVERIFY(c);
        awaitTask(windowSession->chatModel()->toggleCMSidePage());
        model()->onFileTransferLog(QJsonObject{{"create_dir", json(QJsonObject{{"connId", 5}, {"id", 4}, {"path", "/new"}})}});
        QCOMPARE(c->unreadChatMessageCount->value(), 0);
        awaitTask(windowSession->chatModel()->toggleCMSidePage());
        model()->onFileTransferLog(QJsonObject{{"create_dir", json(QJsonObject{{"connId", 5}, {"id", 5}, {"path", "/new2"}})}});
        QCOMPARE(c->unreadChatMessageCount->value(), 1);
    }
};

TESSAVON_TEST_MAIN(CmFileModelTest)
#include "cm_file_model_test.moc"
#include "models/session/session.h"
