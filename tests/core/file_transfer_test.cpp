/*
 * Runs file transfers, removals and folder reads through a FileSession against simulated peers,
 * then checks the files on disk, the rows of the job table and the calls that CoreTestApi
 * recorded. The tests share one WindowContext and one temporary folder, so each opens its own
 * session and those that write locally use a subfolder of their own. The call record is shared
 * too, and a test that counts calls clears it first. Where the timing or content of a listing
 * matters, the core's read call is overridden to give no listing, and the test hands one in
 * through receiveFileDir. Work that goes on in the background is awaited with QTRY checks, because
 * it completes only while the event loop runs.
 */
#include "support/file_scenario.h"
#include "support/printable.h"
#include "support/test_support.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/overlay_key_state.h"
#include "foundation/window_context.h"
#include "models/shared/session_state.h"
#include "pages/file_transfer_dialogs.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/files/path_util.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>

namespace {

bool allDone(JobController *jc)
{
    // An empty table counts as not done. The loop below would pass on it, and a wait begun before
    // the first row appears would end at once.
    if (jc->jobTable.isEmpty())
        return false;
    // A row left in any state other than done keeps this false, so a stuck job fails the waiting
    // test by its time-out.
    for (const JobProgress &p : jc->jobTable)
        if (p.state != JobState::done)
            return false;
    return true;
}

} // namespace

// Transfers, removals and their questions against the stand-in's simulated peers.
class FileTransferTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;
    // Lives as long as the test object and is shared by all rows and tests, so folder names in it
    // must not clash, or files left by one test would turn up in another.
    QTemporaryDir localDir;

private slots:
    void initTestCase()
    {
        // Qt Test runs this slot once, before the first test. The window cannot be built in a
        // member initializer without running ahead of the test set-up, so it is held by pointer.
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        // waitFor runs an event loop until the coroutine ends, so no test starts with a bridge
        // that is still initialising.
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }

    void aFolderTreeGoesBothWaysByteForByte_data()
    {
        // The column names must match the QFETCH names in the test of the same name without
        // "_data". String literals streamed into a row are stored as QString, which is why the
        // columns have that type.
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("peerFolder");
        QTest::newRow("linux peer") << FileScenario::kLinuxPeer << "home/demo";
        QTest::newRow("windows peer") << FileScenario::kWindowsPeer << "Users/demo";
    }
    void aFolderTreeGoesBothWaysByteForByte()
    {
        QFETCH(QString, peer);
        QFETCH(QString, peerFolder);
        // peerFolder has no leading slash because it is joined to the peer's root on disk here.
        // The root already stands for "/" or the drive, so the same test body serves both peers.
        const QString peerHome = FileScenario::peerRoot(peer.toLatin1().constData()) + QLatin1Char('/') + peerFolder;
        const QString tree = peerHome + QStringLiteral("/tree");
        FileScenario::write(tree + QStringLiteral("/a.txt"), "alpha");
        // The length 3 is given because the literal starts with a NUL byte, and a length taken
        // from the string would be 0. The file is 300003 bytes, and its name and folder bring in a
        // space and non-ASCII letters.
        FileScenario::write(tree + QString::fromUtf8("/sub dir/Bücher ü.bin"), QByteArray(300000, 'x') + QByteArray("\0\1\2", 3));
        FileScenario::write(tree + QStringLiteral("/.hidden/h.txt"), "hidden");
        // Folders without files get their own case: a transfer that made folders only as parents
        // of the files it writes would lose these two.
        QDir().mkpath(tree + QStringLiteral("/empty/inner empty"));
        const QString down = localDir.filePath(peer + QStringLiteral("-down"));
        QDir().mkpath(down);

        FileSession s(*window, peer);
        // The peer's pane has no path until its first listing arrives. Acting earlier would find
        // neither entries nor the peer's options, such as isWindows checked next.
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        QCOMPARE(s.remote()->options().isWindows, peer == QLatin1String(FileScenario::kWindowsPeer));
        // Hidden entries go too when the destination pane shows them.
        s.local()->toggleShowHidden();
        // The destination has to be open before sending, because directoryData() below is taken
        // from the local pane as it stands at that moment.
        awaitTask(s.local()->openDirectory(down));
        QTRY_COMPARE(s.local()->directory().path, down);
        // entryNamed gives an entry with an empty name when the pane lists no such name, so this
        // waits for the entry that is sent next.
        QTRY_VERIFY(!FileScenario::entryNamed(s.remote(), QStringLiteral("tree")).name.isEmpty());

        // The flag is false when the peer's pane sends down and true when the local pane sends up.
        // The last argument describes the pane that receives.
        awaitTask(s.remote()->sendFiles({FileScenario::entryNamed(s.remote(), QStringLiteral("tree"))}, false, s.local()->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(allDone(s.model->jobController()), 10000);
        // The comparison is retried for up to 5 seconds, so the files may settle a little after
        // the row turns to done.
        QTRY_COMPARE_WITH_TIMEOUT(FileScenario::snapshot(down + QStringLiteral("/tree")), FileScenario::snapshot(tree), 5000);

        // And back up, under another name, into the peer's home.
        QVERIFY(QDir(down).rename(QStringLiteral("tree"), QStringLiteral("tree back")));
        // The rename was made on disk behind the pane's back. Without a refresh the listing would
        // still say "tree", and entryNamed would find no "tree back".
        awaitTask(s.local()->refresh());
        // The peer's pane is now the destination, so its own setting decides whether .hidden goes
        // along; the one switched on earlier belongs to the local pane.
        s.remote()->toggleShowHidden();
        QTRY_VERIFY(s.remote()->options().showHidden);
        awaitTask(s.local()->sendFiles({FileScenario::entryNamed(s.local(), QStringLiteral("tree back"))}, true, s.remote()->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(allDone(s.model->jobController()), 10000);
        // Compared with the first source rather than the downloaded copy, so a loss in either
        // direction shows.
        QTRY_COMPARE_WITH_TIMEOUT(FileScenario::snapshot(peerHome + QStringLiteral("/tree back")), FileScenario::snapshot(tree), 5000);
    }

    void overwriteQuestionsWithDoThisForAllConflicts_data()
    {
        // The value is the object name of the button to click. It also goes into the folder names,
        // so the three rows do not see each other's files.
        QTest::addColumn<QString>("choice");
        QTest::newRow("OK overwrites them all") << "overwriteOk";
        QTest::newRow("Skip keeps them all") << "overwriteSkip";
        QTest::newRow("Cancel cancels the job") << "overwriteCancel";
    }
    void overwriteQuestionsWithDoThisForAllConflicts()
    {
        QFETCH(QString, choice);
        const QString peerHome = FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo");
        const QString src = peerHome + QStringLiteral("/conflicts-") + choice;
        const QString dest = localDir.filePath(QStringLiteral("conflicts-") + choice);
        // The sent folder lands inside the destination under its own name, so the old files sit
        // one level deeper: for Skip, dest is conflicts-overwriteSkip and the file is
        // conflicts-overwriteSkip/conflicts-overwriteSkip/1.txt. Placed directly in dest they
        // would cause no conflict.
        for (const char *n : {"1.txt", "2.txt", "3.txt"}) {
            FileScenario::write(src + QLatin1Char('/') + QLatin1String(n), "new contents");
            FileScenario::write(dest + QStringLiteral("/conflicts-") + choice + QLatin1Char('/') + QLatin1String(n), "old");
        }
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        awaitTask(s.local()->openDirectory(dest));
        QTRY_VERIFY(!FileScenario::entryNamed(s.remote(), QStringLiteral("conflicts-") + choice).name.isEmpty());
        // Counts the questions put to the user. The spy has to exist before the transfer starts,
        // or the first question could be missed.
        QSignalSpy shown(s.model, &FileModel::confirmDialogShown);
        CoreTestApi::instance().clearCalls();
        // Started without waiting, so the test can go on and answer the question that the transfer
        // brings up.
        runDetached(
            s.remote()->sendFiles({FileScenario::entryNamed(s.remote(), QStringLiteral("conflicts-") + choice)}, false, s.local()->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(s.button(QStringLiteral("overwriteOk")), 5000);
        auto *box = s.overlay.findChild<QCheckBox *>(QStringLiteral("overwriteRememberBox"));
        QVERIFY(box);
        // The box is ticked before the click because the click ends the dialog, and the answer
        // carries the box's state at that point.
        box->setChecked(true);
        s.button(choice)->click();
        const QString base = dest + QStringLiteral("/conflicts-") + choice;
        if (choice == QLatin1String("overwriteCancel")) {
            QTRY_COMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_cancel_job")).size(), 1);
            // A cancelled job also ends as done, so the state alone cannot tell it from a finished
            // one; the status text checked below can.
            QTRY_COMPARE(s.model->jobController()->jobTable.at(0).state, JobState::done);
            QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("session_set_confirm_override_file")).isEmpty());
            // The row says what happened: nothing was copied.
            QCOMPARE(s.model->jobController()->jobTable[0].getStatus(*window), QStringLiteral("Cancelled, 0/3 files"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(allDone(s.model->jobController()), 5000);
            // The contents tell the two choices apart: a skipped file keeps "old", an overwritten
            // one holds "new contents".
            const QByteArray expected = choice == QLatin1String("overwriteOk") ? QByteArray("new contents") : QByteArray("old");
            for (const char *n : {"1.txt", "2.txt", "3.txt"}) {
                QFile f(base + QLatin1Char('/') + QLatin1String(n));
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(f.readAll(), expected);
            }
            // The row says what happened: every file skipped reads so, not "Finished".
            const QString status = s.model->jobController()->jobTable[0].getStatus(*window);
            // Only the start of the text is fixed, since more may follow the count. Skipped files
            // count as handled, so both outcomes read 3/3.
            QVERIFY2(status.startsWith(choice == QLatin1String("overwriteOk") ? QStringLiteral("Finished, 3/3 files")
                                                                              : QStringLiteral("Skipped, 3/3 files")),
                     qPrintable(status));
            const auto answers = CoreTestApi::instance().callsOf(QStringLiteral("session_set_confirm_override_file"));
            QVERIFY(!answers.isEmpty());
            // The number of answers is left open, but each one sent, including those given without
            // a question, must carry the same choice and the remember flag.
            for (const QJsonObject &a : answers) {
                QCOMPARE(a.value("args").toObject().value("needOverride").toBool(), choice == QLatin1String("overwriteOk"));
                QCOMPARE(a.value("args").toObject().value("remember").toBool(), true);
            }
        }
        // One question for the whole burst.
        QCOMPARE(shown.size(), 1);
    }

    // The question queue: a remembered answer lasts only while conflicts keep coming; "Cancel"
    // of a job without a row sends nothing; an id that is not a number is answered as 0.
    void overwriteQueueRules()
    {
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        QSignalSpy shown(s.model, &FileModel::confirmDialogShown);
        // Builds the event the core would send for a conflict. Numbers and flags are strings in
        // it, so the receiving code has to parse them, and that is what the id "abc" tries out.
        auto conflict = [](const QString &id) {
            return QJsonObject{{"name", "override_file_confirm"}, {"id", id}, {"file_num", "0"}, {"read_path", "/tmp/x"}, {"is_upload", "false"},
                               {"is_identical", "true"}};
        };
        CoreTestApi::instance().clearCalls();
        s.model->postOverrideFileConfirm(conflict(QStringLiteral("abc")));
        QTRY_VERIFY_WITH_TIMEOUT(s.button(QStringLiteral("overwriteOk")), 5000);
        // The tip is there because the event says is_identical is "true".
        QVERIFY(s.overlay.findChild<QWidget *>(QStringLiteral("identicalTip")));
        s.overlay.findChild<QCheckBox *>(QStringLiteral("overwriteRememberBox"))->setChecked(true);
        s.button(QStringLiteral("overwriteOk"))->click();
        // The answer goes out although no transfer was started in this session: OK needs no row in
        // the job table, unlike Cancel further down.
        QTRY_COMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_set_confirm_override_file")).size(), 1);
        const QJsonObject args = CoreTestApi::instance().callsOf(QStringLiteral("session_set_confirm_override_file")).at(0).value("args").toObject();
        QCOMPARE(args.value("actId").toInt(), 0);
        QCOMPARE(args.value("remember").toBool(), true);
        // The queue ran dry: the next conflict is asked again.
        QTRY_VERIFY(s.model->evtLoop().isWaiting());
        // Remember was ticked on the first question, so a second question shows that the answer
        // was forgotten. The wait above matters: a conflict posted before the queue is idle would
        // belong to the same burst and be answered without asking.
        s.model->postOverrideFileConfirm(conflict(QStringLiteral("999")));
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, 5000);
        QTRY_VERIFY(s.button(QStringLiteral("overwriteCancel")));
        s.button(QStringLiteral("overwriteCancel"))->click();
        QTRY_VERIFY(s.model->evtLoop().isWaiting());
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("session_cancel_job")).isEmpty());
        // Still one answer, the first. Cancelling the conflict with id 999 sent neither a cancel
        // call nor an overwrite answer.
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_set_confirm_override_file")).size(), 1);
    }

    // A transfer cut by the end of its session comes back paused in the next one and ends
    // with the same bytes.
    void aCutTransferResumesInTheNextSession()
    {
        const QString local = localDir.filePath(QStringLiteral("resume"));
        QByteArray big(8 * 1024 * 1024, '\0');
        // Marks the start of each 4096-byte block with its number, so data resumed at a wrong
        // offset is noticed. The 8 MiB hold 2048 blocks, and the byte repeats after 256 of them,
        // that is after 1 MiB.
        for (int i = 0; i < big.size(); i += 4096)
            big[i] = char(i / 4096);
        FileScenario::write(local + QStringLiteral("/big.bin"), big);
        const QString peerHome = FileScenario::peerRoot(FileScenario::kSlowPeer) + QStringLiteral("/home/demo");
        {
            // The inner scope is what cuts the transfer: the session is destroyed at its closing
            // brace while the job is still running.
            FileSession s(*window, FileScenario::kSlowPeer);
            QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
            awaitTask(s.local()->openDirectory(local));
            runDetached(s.local()->sendFiles({FileScenario::entryNamed(s.local(), QStringLiteral("big.bin"))}, true, s.remote()->directoryData()));
            // Waits until some bytes have gone over, so the cut falls inside the file and there is
            // something to resume. The check for an empty table comes first because at(0) must not
            // be called on one.
            QTRY_VERIFY_WITH_TIMEOUT(!s.model->jobController()->jobTable.isEmpty() && s.model->jobController()->jobTable.at(0).finishedSize > 0, 5000);
            QCOMPARE(s.model->jobController()->jobTable.at(0).state, JobState::inProgress);
        }
        QTRY_VERIFY(CoreTestApi::instance().log().contains(QStringLiteral("kept for the next session")));
        // Shows that the cut came before the end. QFileInfo reports size 0 for a file that does
        // not exist, so partial data held under another name passes as well.
        QCOMPARE_LT(QFileInfo(peerHome + QStringLiteral("/big.bin")).size(), big.size());

        FileSession again(*window, FileScenario::kSlowPeer);
        // The test sends nothing in this session, so the single row can only be the job kept from
        // the one before.
        QTRY_COMPARE_WITH_TIMEOUT(again.model->jobController()->jobTable.size(), 1, 5000);
        // A copy, not a reference: the table changes while the job runs, and the id is still
        // needed for the resume.
        const JobProgress restored = again.model->jobController()->jobTable.at(0);
        QCOMPARE(restored.state, JobState::paused);
        QCOMPARE(restored.jobName, local + QStringLiteral("/big.bin"));
        again.model->jobController()->resumeJob(restored.id);
        QTRY_VERIFY_WITH_TIMEOUT(allDone(again.model->jobController()), 10000);
        QFile f(peerHome + QStringLiteral("/big.bin"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The whole file is compared, so bytes repeated or left out where the two parts meet would
        // show.
        QCOMPARE(f.readAll(), big);
    }

    // Removing a folder of three files: three questions titled (1/3) to (3/3); "Do this for
    // all conflicts" with OK at the first removes the rest without asking, then the folder.
    void removingAFolderAsksPerFileOrForAll()
    {
        // One of the three files lies in a subfolder, so the total in the title is right only if
        // the folder was read with everything below it.
        const QString base = localDir.filePath(QStringLiteral("remove-all"));
        for (const char *n : {"a.txt", "b.txt", "sub/c.txt"})
            FileScenario::write(base + QStringLiteral("/three/") + QLatin1String(n), "x");
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        awaitTask(s.local()->openDirectory(base));
        CoreTestApi::instance().clearCalls();
        // Runs detached because the removal goes on only after its question is answered, which
        // happens further down in this function.
        runDetached(s.local()->removeAction({FileScenario::entryNamed(s.local(), QStringLiteral("three"))}, true));
        QTRY_VERIFY_WITH_TIMEOUT(s.button(QStringLiteral("OK")), 5000);
        auto *title = s.overlay.findChild<QLabel *>(QStringLiteral("dialogTitle"));
        QVERIFY(title);
        QVERIFY2(title->text().endsWith(QStringLiteral("(1/3)")), qPrintable(title->text()));
        s.overlay.findChild<QCheckBox *>(QStringLiteral("removeRememberBox"))->setChecked(true);
        s.button(QStringLiteral("OK"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(base + QStringLiteral("/three")), 8000);
        // One click, yet three calls: the remembered answer is applied file by file, and the
        // folders are removed once they are empty.
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_remove_file")).size(), 3);
        // getJob turns a job id into its row index, and the row is then read afresh on each retry.
        const int row = s.model->jobController()->getJob(s.model->jobController()->jobTable.last().id);
        QTRY_COMPARE(s.model->jobController()->jobTable.at(row).state, JobState::done);
        QCOMPARE(s.model->jobController()->jobTable.at(row).type, JobType::deleteDir);
    }

    // A removal listing that names files outside the folder (or another folder) reaches
    // only the files that lie inside the folder being removed.
    void aRemovalListingCannotWidenTheRemoval()
    {
        // victim2 is chosen because its path begins with the text of victim's path. A plain
        // comparison of string beginnings would take base/victim2/keep.txt for a file inside
        // base/victim.
        const QString base = localDir.filePath(QStringLiteral("removal"));
        FileScenario::write(base + QStringLiteral("/victim/inside.txt"), "in");
        FileScenario::write(base + QStringLiteral("/outside.txt"), "keep me");
        FileScenario::write(base + QStringLiteral("/victim2/keep.txt"), "keep me too");
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        awaitTask(s.local()->openDirectory(base));
        const Entry victim = FileScenario::entryNamed(s.local(), QStringLiteral("victim"));
        QVERIFY(victim.isDirectory());
        CoreTestApi::instance().clearCalls();
        // The core's own answer to the removal read is replaced by a hostile one.
        CoreTestApi::instance().override(QStringLiteral("session_read_dir_to_remove_recursive"), QStringLiteral("[0,null]"));
        // The id that the removal read will get, worked out from the window's counter. It must be
        // taken before removeAction draws it, and no other job may draw an id in between.
        const int readId = JobID::of(*window).value + 1;
        runDetached(s.local()->removeAction({victim}, true));
        // The listing below may be handed in only once the read is registered; before that there
        // is nothing for its id to match.
        QTRY_COMPARE(s.model->fileFetcher()->pendingRemovalReads(), 1);
        // The path given is the parent of the folder being removed, so the match rests on the id.
        // Taken from victim, "../outside.txt" leads to base/outside.txt and the absolute name to
        // victim2; only inside.txt stays within.
        const QJsonObject listing{
            {"id", readId},
            {"path", base},
            {"entries", QJsonArray{QJsonObject{{"entry_type", 4}, {"modified_time", 0}, {"name", "../outside.txt"}, {"size", 1}},
                                   QJsonObject{{"entry_type", 4}, {"modified_time", 0}, {"name", base + "/victim2/keep.txt"}, {"size", 1}},
                                   QJsonObject{{"entry_type", 4}, {"modified_time", 0}, {"name", "inside.txt"}, {"size", 1}}}}};
        s.model->receiveFileDir(QJsonObject{{"name", "file_dir"}, {"value", QString::fromUtf8(QJsonDocument(listing).toJson())}, {"is_local", "true"}});
        // One question, for the one file inside the folder.
        QTRY_VERIFY_WITH_TIMEOUT(s.button(QStringLiteral("OK")), 5000);
        s.button(QStringLiteral("OK"))->click();
        // The folder itself goes too, because inside.txt was the only file it really held.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(base + QStringLiteral("/victim")), 5000);
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/outside.txt")));
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/victim2/keep.txt")));
        const auto removes = CoreTestApi::instance().callsOf(QStringLiteral("session_remove_file"));
        QCOMPARE(removes.size(), 1);
        // The name was resolved against the folder being removed. Joined to the listing's own path
        // it would have been base/inside.txt.
        QCOMPARE(removes.at(0).value("args").toObject().value("path").toString(), base + QStringLiteral("/victim/inside.txt"));
    }

    // "Go to home" on the peer's pane while an older read is still out: the peer's home
    // listing (asked for with the empty path) ends the home read and stays shown, whichever
    // of the two listings arrives first; a second "go to home" right after is not refused.
    void theHomeListingWinsOverAnOlderOne_data()
    {
        QTest::addColumn<bool>("olderFirst");
        QTest::newRow("older listing first") << true;
        QTest::newRow("home listing first") << false;
    }
    void theHomeListingWinsOverAnOlderOne()
    {
        QFETCH(bool, olderFirst);
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        // The counts of 1 and 2 checked below hold only if the session's own first reads have
        // ended.
        QTRY_COMPARE(s.model->fileFetcher()->pendingReads(), 0);
        const QString home = QStringLiteral("/home/demo");
        // The id is 0 in every answer, so a listing finds its read by path. Its single entry has a
        // name of its own, which lets shows() tell which listing the pane displays.
        const auto answer = [&s](const QString &path, const QString &name) {
            const QJsonObject listing{
                {"id", 0}, {"path", path}, {"entries", QJsonArray{QJsonObject{{"entry_type", 4}, {"modified_time", 0}, {"name", name}, {"size", 1}}}}};
            s.model->receiveFileDir(
                QJsonObject{{"name", "file_dir"}, {"value", QString::fromUtf8(QJsonDocument(listing).toJson())}, {"is_local", "false"}});
        };
        const auto shows = [&s](const QString &name) {
            const QList<Entry> &entries = s.remote()->directory().entries;
            return entries.size() == 1 && entries.at(0).name == name;
        };
        // The core takes every read but answers none: the test hands in the answers, in the
        // order of the row.
        CoreTestApi::instance().override(QStringLiteral("session_read_remote_dir"), QStringLiteral("[0,null]"), 3);
        // The override above covers three reads: this one, the first home read and the second. The
        // task is kept so that its end can be checked later.
        auto older = s.remote()->openDirectory(QStringLiteral("/home/demo/older"));
        QTRY_COMPARE(s.model->fileFetcher()->pendingReads(), 1);
        s.remote()->goToHomeDirectory();
        QTRY_COMPARE(s.model->fileFetcher()->pendingReads(), 2);
        if (olderFirst)
            answer(QStringLiteral("/home/demo/older"), QStringLiteral("older.txt"));
        // The home read was asked for with the empty path but is answered with /home/demo, so
        // comparing the two paths as they are would leave it pending.
        answer(home, QStringLiteral("home.txt"));
        if (!olderFirst)
            answer(QStringLiteral("/home/demo/older"), QStringLiteral("older.txt"));
        QTRY_VERIFY(shows(QStringLiteral("home.txt")));
        // The home read ended with its listing, not by its time-out.
        QCOMPARE(s.model->fileFetcher()->pendingReads(), 0);
        // The older read completes in both orders, even though its listing is not the one shown;
        // whoever waits for it is not left hanging.
        QTRY_VERIFY(older.isReady());
        QCOMPARE(s.remote()->directory().path, home);
        QCOMPARE(s.remote()->homePath(), home);

        s.remote()->goToHomeDirectory();
        // A first home read that was still registered would make this one fail as a second read of
        // the same path, and the count would not go back to 1.
        QTRY_COMPARE(s.model->fileFetcher()->pendingReads(), 1);
        answer(home, QStringLiteral("again.txt"));
        QTRY_VERIFY(shows(QStringLiteral("again.txt")));
        QCOMPARE(s.model->fileFetcher()->pendingReads(), 0);
        QCOMPARE(s.remote()->homePath(), home);
    }

    // The listing of a folder the user has left (it answered late) did replace the folder
    // asked for since; a large one is read and sorted off the GUI thread and shown alike.
    void aListingOfAFolderLeftMeanwhileIsDropped_data()
    {
        QTest::addColumn<int>("entries");
        QTest::newRow("small") << 3;
        QTest::newRow("large") << 5000;
    }
    void aListingOfAFolderLeftMeanwhileIsDropped()
    {
        QFETCH(int, entries);
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        QTRY_COMPARE(s.model->fileFetcher()->pendingReads(), 0);
        const auto answer = [&s, entries](const QString &path) {
            QJsonArray list;
            // Entries are listed last name first, f00002, f00001, f00000 for three, so the order
            // checked below must come from the pane's sorting. Five digits with leading zeros make
            // the order by name equal the order by number.
            for (int i = entries - 1; i >= 0; --i)
                list.append(QJsonObject{
                    {"entry_type", 4}, {"modified_time", 0}, {"name", QStringLiteral("f%1.txt").arg(i, 5, 10, QLatin1Char('0'))}, {"size", i}});
            const QJsonObject listing{{"id", 0}, {"path", path}, {"entries", list}};
            s.model->receiveFileDir(
                QJsonObject{{"name", "file_dir"}, {"value", QString::fromUtf8(QJsonDocument(listing).toJson())}, {"is_local", "false"}});
        };
        CoreTestApi::instance().override(QStringLiteral("session_read_remote_dir"), QStringLiteral("[0,null]"), 2);
        auto left = s.remote()->openDirectory(QStringLiteral("/home/demo/left"));
        QTRY_COMPARE(s.model->fileFetcher()->pendingReads(), 1);
        auto wanted = s.remote()->openDirectory(QStringLiteral("/home/demo/wanted"));
        QTRY_COMPARE(s.model->fileFetcher()->pendingReads(), 2);
        // The folder asked for last is answered first. If the latest listing to arrive simply won,
        // the one for "left" would replace it.
        answer(QStringLiteral("/home/demo/wanted"));
        answer(QStringLiteral("/home/demo/left"));
        // Both tasks have to end, the dropped one included. This also waits for a large listing to
        // be processed before the pane is looked at.
        QTRY_VERIFY(left.isReady() && wanted.isReady());
        QCOMPARE(s.remote()->directory().path, QStringLiteral("/home/demo/wanted"));
        // Shown sorted by name, every entry with its path.
        const QList<Entry> &shown = s.remote()->directory().entries;
        QCOMPARE(shown.size(), entries);
        QCOMPARE(shown.first().name, QStringLiteral("f00000.txt"));
        // The listing carries bare names, so the path is put together from folder and name: with
        // 5000 entries the last one is /home/demo/wanted/f04999.txt.
        QCOMPARE(shown.last().path, QStringLiteral("/home/demo/wanted/f%1.txt").arg(entries - 1, 5, 10, QLatin1Char('0')));
    }

    // Remote reads: a second read of a pending path fails at once, an unanswered read fails
    // after 2 s, and an answer after that changes nothing.
    void remoteReadsAreMatchedByPathAndTimeOut()
    {
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        const QString shown = s.remote()->directory().path;
        CoreTestApi::instance().override(QStringLiteral("session_read_remote_dir"), QStringLiteral("[0,null]"), 2);
        // The task starts running when it is created and is held here without being awaited, so
        // that its path stays pending for the second read.
        auto first = s.model->fileFetcher()->fetchDirectory(QStringLiteral("/home/demo/x"), false, false);
        QTRY_COMPARE(s.model->fileFetcher()->pendingReads(), 1);
        try {
            // awaitTask rethrows what the task threw, so the refusal arrives here as an exception.
            // If none came, QFAIL would end the test.
            awaitTask(s.model->fileFetcher()->fetchDirectory(QStringLiteral("/home/demo/x"), false, false));
            QFAIL("a second read of a pending path was accepted");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Failed to registerReadTask, already have same read job"));
        }
        QElapsedTimer t;
        t.start();
        try {
            awaitTask(std::move(first));
            QFAIL("an unanswered read completed");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Failed to read dir, timeout"));
        }
        // The time-out also takes the read off the pending list, otherwise the path could not be
        // read again.
        QCOMPARE(s.model->fileFetcher()->pendingReads(), 0);
        // This answer comes when no read is waiting for its path, so the pane must keep the folder
        // it showed at the start.
        const QJsonObject late{{"id", 0}, {"path", "/home/demo/x"}, {"entries", QJsonArray()}};
        s.model->receiveFileDir(QJsonObject{{"name", "file_dir"}, {"value", QString::fromUtf8(QJsonDocument(late).toJson())}, {"is_local", "false"}});
        QCOMPARE(s.remote()->directory().path, shown);
    }

    // Covers an answered read's listing being kept alive by its time-out timer (and freed by
    // the timer's turn on the GUI thread, 2 s later): the listing handed over is the only copy.
    void anAnsweredReadKeepsNoCopyOfItsListing()
    {
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        CoreTestApi::instance().override(QStringLiteral("session_read_remote_dir"), QStringLiteral("[0,null]"), 1);
        auto read = s.model->fileFetcher()->fetchDirectory(QStringLiteral("/home/demo/kept"), false, false);
        QTRY_COMPARE(s.model->fileFetcher()->pendingReads(), 1);
        QJsonArray entries;
        for (int i = 0; i < 3; ++i)
            entries.append(QJsonObject{{"entry_type", 4}, {"modified_time", 1700000000}, {"name", QStringLiteral("f%1").arg(i)}, {"size", 1}});
        const QJsonObject listing{{"id", 0}, {"path", "/home/demo/kept"}, {"entries", entries}};
        s.model->receiveFileDir(QJsonObject{{"name", "file_dir"}, {"value", QString::fromUtf8(QJsonDocument(listing).toJson())}, {"is_local", "false"}});
        // The task is moved in and its result kept in a single variable; a second QList sharing
        // the entries here would spoil the check that follows.
        FileDirectory got = awaitTask(std::move(read));
        QCOMPARE(got.entries.size(), 3);
        // QList copies share their data until one is changed, and isDetached() is true only while
        // nobody else shares it. A listing still held by a timer would make this false.
        QVERIFY(got.entries.isDetached());
    }

    // A read still waiting when its session goes ends with an error: its time-out timer went
    // with the file model, and the waiting task used to stay suspended for good (a leak).
    void aReadPendingWhenTheSessionGoesEndsWithAnError()
    {
        // Held by pointer so that the session can be ended in the middle of the test while the
        // task, owned by the test, lives on.
        auto s = std::make_unique<FileSession>(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s->remote()->directory().path.isEmpty(), 5000);
        CoreTestApi::instance().override(QStringLiteral("session_read_remote_dir"), QStringLiteral("[0,null]"), 1);
        auto pending = s->model->fileFetcher()->fetchDirectory(QStringLiteral("/home/demo/gone"), false, false);
        QTRY_COMPARE(s->model->fileFetcher()->pendingReads(), 1);
        s.reset();
        // The wait comes before awaitTask so that a task left suspended fails here by time-out
        // instead of blocking the test for good.
        QTRY_VERIFY(pending.isReady());
        try {
            awaitTask(std::move(pending));
            QFAIL("a read of a gone session completed");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("the file model is gone"));
        }
    }

    // The pane's history: back after a refresh of the same folder shows the one before it; on
    // a Windows pane "/C:" asks for "C:\" and up from a drive's root lists the drives.
    void historyAndWindowsPaths()
    {
        // The folder on disk is Users/demo below the peer's root; the pane shows the same folder
        // as C:\Users\demo.
        const QString home = FileScenario::peerRoot(FileScenario::kWindowsPeer) + QStringLiteral("/Users/demo");
        QDir().mkpath(home + QStringLiteral("/a"));
        FileSession s(*window, FileScenario::kWindowsPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("C:\\Users\\demo"), 5000);
        awaitTask(s.remote()->openDirectory(QStringLiteral("C:\\Users\\demo\\a")));
        QCOMPARE(s.remote()->directory().path, QStringLiteral("C:\\Users\\demo\\a"));
        // The pane has visited demo and then demo\a. If the refresh added demo\a to the history
        // once more, going back would show demo\a again instead of demo.
        awaitTask(s.remote()->refresh());
        s.remote()->goBack();
        QTRY_COMPARE(s.remote()->directory().path, QStringLiteral("C:\\Users\\demo"));

        CoreTestApi::instance().clearCalls();
        awaitTask(s.remote()->openDirectory(QStringLiteral("/C:")));
        // Looks at the path that was sent to the core, not only at the one shown, so the change
        // from "/C:" to "C:\" is known to happen before the request.
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("session_read_remote_dir")).last().value("args").toObject().value("path").toString(),
                 QStringLiteral("C:\\"));
        QCOMPARE(s.remote()->directory().path, QStringLiteral("C:\\"));
        s.remote()->goToParentDirectory();
        // The step up is not awaited, so the result is polled. Above a drive's root the pane shows
        // "/", whose entries are drives; this peer has one.
        QTRY_COMPARE(s.remote()->directory().path, QStringLiteral("/"));
        QCOMPARE(s.remote()->directory().entries.size(), 1);
        QVERIFY(s.remote()->directory().entries.at(0).isDrive());
    }

    // A name the peer lists that would climb out of the destination is never sent.
    void aPeerNameThatClimbsOutIsNotSent()
    {
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        awaitTask(s.local()->openDirectory(localDir.path()));
        CoreTestApi::instance().clearCalls();
        Entry evil;
        evil.name = QStringLiteral("..");
        evil.path = QStringLiteral("/home/demo/..");
        evil.entryType = 1;
        Entry slash;
        // The path looks harmless and only the name climbs: joined to the destination, a/../../b
        // goes into a, back out, then above the destination to b.
        slash.name = QStringLiteral("a/../../b");
        slash.path = QStringLiteral("/home/demo/x");
        // The send is awaited to its end, so the empty call record below is not just a matter of
        // looking too early.
        awaitTask(s.remote()->sendFiles({evil, slash}, false, s.local()->directoryData()));
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("session_send_files")).isEmpty());
        // No row appears either: the entries are turned down before a job is made of them.
        QVERIFY(s.model->jobController()->jobTable.isEmpty());
    }

    void peerPathsOutsideItsFolderAreRefused()
    {
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 5000);
        // Capturing has to start before the call, or the refusal could be logged before anyone
        // listens.
        LogCapture log;
        const int id = JobID::of(*window).next();
        // Calls the binding directly, past the panes and their own checks, so the refusal has to
        // come from the core's side. Two of the three steps up cancel demo and home; the third
        // leaves the peer's root.
        awaitTask(window->coreBridge().binding().sessionCreateDir(s.session->sessionId, id, QStringLiteral("/home/demo/../../../escape"), true));
        QTRY_VERIFY(log.contains(QStringLiteral("path is outside the shared folder")));
        // The folder is looked for at both levels above the peers' roots, so the test does not
        // rest on the log line alone.
        QVERIFY(!QFileInfo::exists(FileScenario::dir().filePath(QStringLiteral("escape"))));
        QVERIFY(!QFileInfo::exists(FileScenario::dir().filePath(QStringLiteral("peers/escape"))));
    }
};

TESSAVON_FILE_TEST_MAIN(FileTransferTest)
#include "file_transfer_test.moc"
