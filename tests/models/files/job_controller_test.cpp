/*
 * Feeds a JobController hand-made events and reads the rows of its jobTable back. The tests share
 * one window, and its id counter keeps running from test to test, while make() hands out a
 * controller with an empty table. Calls to the core land in CoreTestApi, which init() clears, so a
 * test counts its own calls only. The usual path is to add or restore a job, take its id, send
 * events that carry this id as text, then check state, counters and status line. The listener test
 * needs no controller: it starts a wait and completes it by hand.
 */
#include "support/test_support.h"

#include "foundation/window_context.h"
#include "models/files/file_directory.h"
#include "models/files/job_controller.h"
#include "foundation/core_bridge.h"

#include <QJsonDocument>
#include <QUuid>

namespace {
// The name is the last part of the path, so "/home/demo/big" gives "big"; a path that ends in a
// slash would give an empty name.
Entry entry(const QString &path, qint64 size = 0)
{
    Entry e;
    e.path = path;
    e.name = path.section(QLatin1Char('/'), -1);
    e.size = size;
    return e;
}
// The values are text throughout, numbers included, so the controller has to parse "file_num" or
// "finished_size" itself, and a test can send it text that is no number.
QJsonObject evt(std::initializer_list<std::pair<const char *, QString>> kv)
{
    QJsonObject o;
    for (const auto &[k, v] : kv)
        o.insert(QLatin1String(k), v);
    return o;
}
} // namespace

// The job table: ids, the core's job events, the status lines and the result listener.
class JobControllerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;
    // Created once with the test object, so the controllers built here report the same session id.
    QUuid sid = QUuid::createUuid();

    // The table starts empty, but the id counter belongs to the shared window. A test therefore
    // uses the id that the add call returned, or the one in the row, and never assumes 1.
    std::unique_ptr<JobController> make()
    {
        return std::make_unique<JobController>(
            *window, [this] { return sid; }, [] { return nullptr; });
    }

private slots:
    void initTestCase()
    {
        // The window must exist before make() dereferences it, and waitFor runs the event loop
        // until the bridge is initialised, so no test starts on a half-ready bridge.
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }
    // Qt Test runs this before each test function and each data row. Without it, calls recorded
    // earlier would break the checks that expect exactly one call.
    void init() { CoreTestApi::instance().clearCalls(); }

    void idsStartAtOneAndGrowAcrossModelsOfAWindow()
    {
        // A window of its own is needed here, as the ids of the shared one may already be in use.
        // The two direct next() calls take 1 and 2, so the jobs get 3 and 4 although they sit in
        // two controllers.
        WindowContext other(testServices(), DesktopType::fileTransfer, 2);
        QCOMPARE(JobID::of(other).next(), 1);
        QCOMPARE(JobID::of(other).next(), 2);
        JobController a(
            other, [this] { return sid; }, [] { return nullptr; });
        JobController b(
            other, [this] { return sid; }, [] { return nullptr; });
        QCOMPARE(a.addTransferJob(entry("/x"), false), 3);
        QCOMPARE(b.addDeleteFileJob(entry("/y"), false), 4);
    }

    void jobDoneOfAFolderRemoval()
    {
        auto jc = make();
        // With three files and a file_num that counts from 0, the events for 0 and 1 leave the
        // removal open and 2 completes it.
        const int id = jc->addDeleteDirJob(entry("/d"), false, 3);
        // An id without a row counts as finished: the answer is true, so a caller is not left
        // waiting for a job that is not in the table.
        QVERIFY(awaitTask(jc->jobDone(evt({{"id", "12345"}}))));
        QCOMPARE(awaitTask(jc->jobDone(evt({{"id", QString::number(id)}, {"file_num", "0"}}))), false);
        QCOMPARE(awaitTask(jc->jobDone(evt({{"id", QString::number(id)}, {"file_num", "1"}}))), false);
        QCOMPARE(jc->jobTable.at(0).state, JobState::none);
        QCOMPARE(awaitTask(jc->jobDone(evt({{"id", QString::number(id)}, {"file_num", "2"}}))), true);
        QCOMPARE(jc->jobTable.at(0).state, JobState::done);
        // A late event for an earlier file still answers true, but must not move fileNum back from
        // 2 to 1.
        QCOMPARE(awaitTask(jc->jobDone(evt({{"id", QString::number(id)}, {"file_num", "1"}}))), true);
        QCOMPARE(jc->jobTable.at(0).fileNum, 2);
    }

    void statusLines()
    {
        auto jc = make();
        const int id = jc->addTransferJob(entry("/big", 5 * 1024 * 1024), false);
        // Adding a job can move the rows in memory, so a reference into the table is used only
        // until the next add.
        JobProgress &p = jc->jobTable[0];
        p.fileCount = 10;
        // file_num 2 is the third file, hence "3/10", and 1048576 of 5242880 bytes reads as "1.00
        // MB / 5.00 MB".
        jc->tryUpdateJobProgress(
            evt({{"id", QString::number(id)}, {"file_num", "2"}, {"speed", "10.5"}, {"finished_size", QString::number(1024 * 1024)}}));
        QCOMPARE(p.getStatus(*window), QStringLiteral("3/10 files, 1.00 MB / 5.00 MB"));
        // The event for the last file, 9 of 0 to 9, ends the transfer. It carries no
        // finished_size, yet the line shows the full 5.00 MB and not the 1.00 MB reported before.
        awaitTask(jc->jobDone(evt({{"id", QString::number(id)}, {"file_num", "9"}, {"speed", "1"}})));
        QCOMPARE(p.getStatus(*window), QStringLiteral("Finished, 10/10 files, 5.00 MB"));

        const int skipped = jc->addTransferJob(entry("/s", 100), false);
        // "skipped" arrives as an error but closes the row as done, with the whole size of 100
        // counted as finished so that the progress is complete.
        jc->jobError(evt({{"id", QString::number(skipped)}, {"file_num", "0"}, {"err", "skipped"}}));
        JobProgress &s = jc->jobTable[1];
        QCOMPARE(s.state, JobState::done);
        QCOMPARE(s.finishedSize, 100);
        QVERIFY(s.getStatus(*window).startsWith(QStringLiteral("Skipped")));

        // A failed job says why (a folder removal once ended as "Error 0/0 files" alone).
        const int dir = jc->addDeleteDirJob(entry("/only-a-link", 0), true, 0);
        // The removal was added with a count of 0, so the line keeps its "0/0 files" and the
        // reason follows after a colon.
        jc->jobError(evt({{"id", QString::number(dir)}, {"file_num", "0"}, {"err", "the folder is not empty"}}));
        QVERIFY2(jc->jobTable.last().getStatus(*window).endsWith(QStringLiteral("0/0 files: the folder is not empty")),
                 qPrintable(jc->jobTable.last().getStatus(*window)));
        const int failed = jc->addTransferJob(entry("/f", 100), true);
        jc->jobError(evt({{"id", QString::number(failed)}, {"file_num", "0"}, {"err", "cannot open /f"}}));
        QVERIFY(jc->jobTable.last().getStatus(*window).endsWith(QStringLiteral(", cannot open /f")));

        // A malformed progress event changes nothing it could not read.
        const int before = int(jc->jobTable.size());
        // "x" cannot be read as an id, so no row matches and none may be added.
        jc->tryUpdateJobProgress(evt({{"id", "x"}}));
        QCOMPARE(jc->jobTable.size(), before);
    }

    // The core ends a cancelled transfer with a "cancelled" error: a row that the overwrite
    // question's Cancel had closed as done must not turn into an error.
    void theEndOfACancelledTransferLeavesItsRowAsItWas()
    {
        auto jc = make();
        const int id = jc->addTransferJob(entry("/c", 10), false);
        // Puts the row by hand into the state that the question's Cancel leaves behind.
        jc->jobTable[0].state = JobState::done;
        jc->jobError(evt({{"id", QString::number(id)}, {"file_num", "0"}, {"err", "cancelled"}}));
        QCOMPARE(jc->jobTable.at(0).state, JobState::done);
        QVERIFY(jc->jobTable.at(0).err.isEmpty());
    }

    // A transfer the core keeps after a failure (a full disk) waits as a job kept from an
    // earlier session does: paused, its destination partial, saying why; one the core does not
    // keep is an error as before. (A failed job offered a resume only after a restart.)
    void aFailedJobTheCoreKeepsWaitsForAResume_data()
    {
        // Text and not bool, as event values are text. The empty value stands for an event without
        // the key.
        QTest::addColumn<QString>("resumable");
        QTest::addColumn<bool>("waits");
        QTest::newRow("kept") << "true" << true;
        QTest::newRow("not kept") << "" << false;
    }
    void aFailedJobTheCoreKeepsWaitsForAResume()
    {
        QFETCH(QString, resumable);
        QFETCH(bool, waits);
        auto jc = make();
        const int id = jc->addTransferJob(entry("/home/demo/big", 100), true, QStringLiteral("/tmp/in/big"));
        QJsonObject e = evt({{"id", QString::number(id)}, {"file_num", "0"}, {"err", "cannot write /tmp/in/big/a.bin: No space left on device"}});
        // The key is left out entirely in the "not kept" row, which is how the controller sees a
        // failure without a resume.
        if (!resumable.isEmpty())
            e.insert(QStringLiteral("resumable"), resumable);
        jc->jobError(e);
        JobProgress &p = jc->jobTable[0];
        QCOMPARE(p.state, waits ? JobState::paused : JobState::error);
        // Only a kept job marks its destination as partial. The flag is part of the lookup: the
        // same path asked for with false is not partial in either row.
        QCOMPARE(jc->isPartialDestination(QStringLiteral("/tmp/in/big"), true), waits);
        QVERIFY(!jc->isPartialDestination(QStringLiteral("/tmp/in/big"), false));
        QVERIFY2(p.getStatus(*window).endsWith(QStringLiteral("No space left on device")), qPrintable(p.getStatus(*window)));
        if (waits) {
            // Resuming must also drop the old reason, or a running job would still show "No space
            // left on device".
            jc->resumeJob(id);
            QCOMPARE(jc->jobTable.at(0).state, JobState::inProgress);
            QVERIFY2(!jc->jobTable[0].getStatus(*window).contains(QStringLiteral("No space")), qPrintable(jc->jobTable[0].getStatus(*window)));
        }
    }

    // A restored job that fails once resumed, before its files were counted, says why and no
    // "0/0 files" (it used to say "Error, 0/0 files").
    void aResumedJobThatFailsSaysWhy()
    {
        auto jc = make();
        const QJsonObject value{{"remote", "/home/demo/gone"}, {"to", "/tmp/gone"}, {"show_hidden", false}, {"file_num", 0}, {"is_remote", true}};
        // The stored job is JSON text inside the "value" field of an outer object, so it has to be
        // serialised first and parsed a second time by loadLastJob.
        jc->loadLastJob(QJsonObject{{"value", QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact))}});
        // The stored record holds no id; the row gets a new one when it is loaded.
        const int id = jc->jobTable.at(0).id;
        jc->resumeJob(id);
        jc->jobError(evt({{"id", QString::number(id)}, {"file_num", "0"}, {"err", "no such file or directory: /home/demo/gone"}}));
        QCOMPARE(jc->jobTable[0].getStatus(*window), QStringLiteral("Error, no such file or directory: /home/demo/gone"));
    }

    void restoredJobIsPausedAndReRegistered()
    {
        auto jc = make();
        const QJsonObject value{{"remote", "/home/demo/a"}, {"to", "/tmp/a"}, {"show_hidden", true}, {"file_num", 2}, {"is_remote", true}};
        jc->loadLastJob(QJsonObject{{"value", QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact))}});
        QCOMPARE(jc->jobTable.size(), 1);
        JobProgress &p = jc->jobTable[0];
        QCOMPARE(p.state, JobState::paused);
        QCOMPARE(p.jobName, QStringLiteral("/home/demo/a"));
        QCOMPARE(p.getStatus(*window), QStringLiteral("0/0 files"));
        // The call to the core may arrive only after the event loop has run, so the check is
        // repeated until it holds or times out.
        QTRY_COMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_add_job")).size(), 1);
        const QJsonObject args = CoreTestApi::instance().callsOf(QStringLiteral("session_add_job")).at(0).value("args").toObject();
        QCOMPARE(args.value("path").toString(), QStringLiteral("/home/demo/a"));
        QCOMPARE(args.value("to").toString(), QStringLiteral("/tmp/a"));
        // The core must know the job by the id of the new row, as later events and the resume
        // refer to it. The file number 2 goes along, so the position in the job is not lost.
        QCOMPARE(args.value("actId").toInt(), p.id);
        QCOMPARE(args.value("fileNum").toInt(), 2);
        QCOMPARE(args.value("isRemote").toBool(), true);
        jc->resumeJob(p.id);
        QCOMPARE(p.state, JobState::inProgress);
        QTRY_COMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_resume_job")).size(), 1);
    }

    void resultListener()
    {
        JobResultListener l;
        // The first wait stays open while a second start() is tried: there is room for one waiter,
        // and the refused one must not disturb it.
        auto first = l.start();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(l.start()));
        // Completed before the first wait is awaited; the result has to stay with that wait until
        // it is read.
        l.complete(evt({{"id", "1"}}));
        QCOMPARE(awaitTask(std::move(first)).value("id").toString(), QStringLiteral("1"));
        // Nobody waits: a result is not kept.
        l.complete(evt({{"id", "2"}}));
        QElapsedTimer t;
        // Had the result with id 2 been kept, this wait would return at once and reach QFAIL. The
        // exception and the elapsed time together show that it really waited.
        t.start();
        try {
            awaitTask(l.start());
            QFAIL("the wait did not time out");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Time out"));
        }
        // Leaves 50 ms for a timer that fires slightly early.
        QCOMPARE_GE(t.elapsed(), JobResultListener::kTimeoutMs - 50);
    }
};

TESSAVON_TEST_MAIN(JobControllerTest)
#include "job_controller_test.moc"
