/*
 * Cuts file transfers short by ending their session, opens a new session to the same peer and
 * checks on disk what the resumed jobs leave. Both ends lie on this machine, so a test writes the
 * source, reads the destination and changes either directly, while the sessions do the copying.
 * Most tests follow one order: write the source, start the job, wait until bytes arrive, let the
 * session go out of scope, wait for the log to say the job was kept, then open the next session
 * and resume. One window context serves all the sessions, and the job store, the log, the umask
 * and the hold on transfers outlast a test, so rows use their own folders and guards undo what
 * they set. The last tests check permissions and size changes within a single session.
 */
#include "support/crash_image.h"
#include "support/file_scenario.h"
#include "support/printable.h"
#include "support/test_support.h"

#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "models/session/session.h"
#include "models/files/file_model.h"
#include "tessavon_impl.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <sys/stat.h>

namespace resume {

// The bytes depend on the offset, the 4096-byte block and the salt, so a piece from the wrong
// place or the wrong file shows up in a comparison. With salt 'a' (97) byte 0 is 97 * 31 = 3007,
// which is 191 modulo 256, and byte 4096 is 222. The block term comes round again after 256
// blocks, so bytes exactly 1 MiB apart are equal.
QByteArray numbered(qsizetype size, char salt)
{
    // The buffer starts uninitialized because the loop below writes each of its bytes.
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i / 4096 + salt) * 31 + i);
    // Two salts give different bytes at every offset unless their difference is a multiple of 256:
    // 'b' and 'n' are 12 apart, and 12 * 31 = 372 leaves 116 modulo 256.
    return out;
}

// A file that cannot be opened reads as empty, the same as a file with no bytes. Comparing with
// non-empty expected bytes therefore also fails when the file is missing.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ended means neither waiting, running nor paused, so a job that failed counts as ended too.
// Callers that need success check for the done state afterwards.
bool allEnded(JobController *jc)
{
    // An empty table is not an end: a wait that starts before the job has its row must go on
    // waiting rather than pass at once.
    if (jc->jobTable.isEmpty())
        return false;
    for (const JobProgress &p : jc->jobTable)
        if (p.state == JobState::inProgress || p.state == JobState::none || p.state == JobState::paused)
            return false;
    // Reached only with at least one job in the table and none of them still open.
    return true;
}

// The jobs as a failed wait reports them: state (0 waiting, 1 in progress, 2 done, 3 error,
// 4 paused), bytes done of all, and the error.
QString jobsSeen(JobController *jc)
{
    // Gives one line per job, so that a wait that times out shows how far each one got.
    QStringList jobs;
    for (const JobProgress &p : jc->jobTable)
        jobs << QStringLiteral("job %1 (%2): state %3, %4 of %5 bytes, error \"%6\"")
                    .arg(QString::number(p.id), p.jobName, QString::number(int(p.state)), QString::number(p.finishedSize),
                         QString::number(p.totalSize), p.err);
    // An empty table gets words of its own, which tells a job that never appeared from one that
    // stalled.
    return jobs.isEmpty() ? QStringLiteral("no job") : jobs.join(u'\n');
}

// The environment variable is read at each call, and an unset one would leave a path directly
// under the root folder.
QString dataPath(const QString &name)
{
    return qEnvironmentVariable("TESSAVON_DATA_DIR") + QLatin1Char('/') + name;
}

// The jobs kept for a peer, as stored.
QJsonArray keptJobs(const char *peer)
{
    // A missing file gives an empty array, and so does a peer with no entry or with an entry that
    // is not an array. A size of 0 therefore means that no list of jobs is kept for the peer, not
    // that the store was found and read.
    QFile f(dataPath(QStringLiteral("file_transfer_last_jobs.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String(peer)).toArray();
}

} // namespace resume

// Transfers kept from a session that ended and resumed in the next, with the peer's folder
// changed meanwhile; a file that changes size in its copy; the permissions of what arrives.
class FileTransferResumeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;
    // Shared by all the tests and removed with its contents when the test object goes, which is
    // why each row works in a subfolder named by its own tag.
    QTemporaryDir localDir;
    // Counts the rows of the size test, which have no text column to build a folder name from.
    int sizeRow = 0;

    // The peer's home as a real path on this disk. The session shows the same folder as
    // /home/demo, so paths given to openDirectory use that form, and direct reads and writes use
    // this one.
    static QString slowHome() { return FileScenario::peerRoot(FileScenario::kSlowPeer) + QStringLiteral("/home/demo"); }
    static QString linuxHome() { return FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo"); }

private slots:
    // Qt Test runs this once before the first test, so every session below can rely on the window
    // being there.
    void initTestCase()
    {
        // The context is made first and its bridge initialized to the end before any session is
        // built on it.
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }

    // A folder job cut inside its second file; the first file is then deleted on the peer (or
    // another file added before it): the resumed job goes on with the file it was in by its name,
    // not by its old position, and ends with every byte (it used to call itself finished with
    // the second file cut short).
    void aResumedFolderJobGoesOnByNameNotByPosition_data()
    {
        // Each row runs the test once, with these values fetched by column name.
        QTest::addColumn<bool>("receive");
        QTest::addColumn<QString>("change"); // what changes in the source folder while the job is kept
        QTest::newRow("receive, the first file deleted") << true << "delete";
        QTest::newRow("receive, a file added before") << true << "add";
        QTest::newRow("send, the first file deleted") << false << "delete";
        QTest::newRow("send, a file added before") << false << "add";
    }
    // The kept job has to find b.bin again in a folder whose listing has shifted. The test ends
    // the session while b.bin is being copied, changes the folder, resumes in a second session and
    // compares whole files.
    void aResumedFolderJobGoesOnByNameNotByPosition()
    {
        QFETCH(bool, receive);
        QFETCH(QString, change);
        // Gives each row its own folders, such as rs-recv-delete, so files left by one row cannot
        // pass for the results of another.
        const QString tag = QStringLiteral("rs-%1-%2").arg(receive ? QStringLiteral("recv") : QStringLiteral("send"), change);
        const QString localParent = localDir.filePath(tag);
        QDir().mkpath(localParent);
        QDir().mkpath(slowHome() + QStringLiteral("/") + tag);
        // Source and destination are disk paths that swap sides with the direction, so the checks
        // further down read the same both ways.
        const QString source = (receive ? slowHome() + QStringLiteral("/") + tag : localParent) + QStringLiteral("/rs");
        const QString destination = (receive ? localParent : slowHome() + QStringLiteral("/") + tag) + QStringLiteral("/rs");
        // The first file is small so that it is soon over, and the second large enough for the
        // session to end while it is still being copied.
        const QByteArray a = resume::numbered(512 * 1024, 'a'), b = resume::numbered(6 * 1024 * 1024, 'b');
        FileScenario::write(source + QStringLiteral("/a.bin"), a);
        FileScenario::write(source + QStringLiteral("/b.bin"), b);
        // Counted before the transfer, so the wait after the session needs a new log entry and is
        // not satisfied by one from an earlier row.
        const qsizetype keptBefore = CoreTestApi::instance().log().count(QStringLiteral("kept for the next session"));
        {
            // The session lives only in this block. Leaving the block with the job still running
            // is what cuts it.
            FileSession s(*window, FileScenario::kSlowPeer);
            // The peer's first folder must have been shown before another is opened, as that is
            // the sign that the connection is up.
            QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
            awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + tag));
            awaitTask(s.local()->openDirectory(localParent));
            // Both panes must show the new folders before the entry is looked up and the target's
            // directory data is taken, or the job could be made from the folders shown before.
            QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + tag, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localParent, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + tag, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localParent, 10000);
            FileController *from = receive ? s.remote() : s.local();
            FileController *to = receive ? s.local() : s.remote();
            // The entry is waited for as well as the path; an empty name means that the listing
            // does not hold it yet.
            QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(from, QStringLiteral("rs")).name.isEmpty(), 10000);
            // The middle argument tells the side the files come from: true when the local pane
            // sends, false when the peer does.
            awaitTask(from->sendFiles({FileScenario::entryNamed(from, QStringLiteral("rs"))}, !receive, to->directoryData()));
            // Inside b.bin (4 MiB/s: it takes about a second and a half).
            QTRY_COMPARE_GT_WITH_TIMEOUT(QFileInfo(destination + QStringLiteral("/b.bin")).size(), 0, 10000);
            // The job must still be running here. Had it ended already, nothing would be kept and
            // the rest would test nothing.
            QCOMPARE(s.model->jobController()->jobTable.last().state, JobState::inProgress);
        }
        // The session's end alone does not show that the job is stored, so the source stays as it
        // is until the log says so.
        QTRY_COMPARE_GT_WITH_TIMEOUT(CoreTestApi::instance().log().count(QStringLiteral("kept for the next session")), keptBefore, 10000);
        // Confirms that the cut fell inside the file, so the resume has bytes left to bring.
        QCOMPARE_LT(QFileInfo(destination + QStringLiteral("/b.bin")).size(), b.size());
        // Either change moves b.bin in a listing by name: without a.bin it goes from second to
        // first, and with 0-first.bin, which sorts before a.bin, from second to third.
        if (change == QLatin1String("delete"))
            QVERIFY(QFile::remove(source + QStringLiteral("/a.bin")));
        else
            FileScenario::write(source + QStringLiteral("/0-first.bin"), "added");

        // The new session gets its row from the store; nothing has been sent in it.
        FileSession again(*window, FileScenario::kSlowPeer);
        QTRY_COMPARE_WITH_TIMEOUT(again.model->jobController()->jobTable.size(), 1, 10000);
        // A copy, so the id and state stay as they were read while the resumed job updates its
        // row.
        const JobProgress restored = again.model->jobController()->jobTable.at(0);
        QCOMPARE(restored.state, JobState::paused);
        // A restored job waits as paused and goes on only when told to.
        again.model->jobController()->resumeJob(restored.id);
        QTRY_VERIFY2_WITH_TIMEOUT(resume::allEnded(again.model->jobController()), qPrintable(resume::jobsSeen(again.model->jobController())), 15000);
        const JobProgress ended = again.model->jobController()->jobTable.at(0);
        // Checked apart from the wait, because a job that ended with an error satisfies the wait
        // as well.
        QVERIFY2(ended.state == JobState::done, qPrintable(ended.err));
        QCOMPARE(resume::contents(destination + QStringLiteral("/b.bin")), b);
        // In the delete row the source no longer has a.bin, yet the copy that arrived before the
        // cut must still be there, whole.
        QCOMPARE(resume::contents(destination + QStringLiteral("/a.bin")), a);
        // The file added while the job was kept belongs to the folder by now and has to arrive
        // with the rest.
        if (change == QLatin1String("add"))
            QCOMPARE(resume::contents(destination + QStringLiteral("/0-first.bin")), QByteArray("added"));
    }

    // Two transfers to one peer cut by the end of their session: both are kept, both come back
    // paused with their destinations marked partial, and each ends with every byte (the
    // second used to replace the first in the store, its file left cut with no row).
    void everyCutJobOfAPeerIsKept_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::newRow("receive") << true;
        QTest::newRow("send") << false;
    }
    // Runs two jobs at once in one session, ends it and follows both through the store, the
    // restored rows and the resume, so that neither can hide the other's loss.
    void everyCutJobOfAPeerIsKept()
    {
        QFETCH(bool, receive);
        const QString tag = receive ? QStringLiteral("both-recv") : QStringLiteral("both-send");
        const QString localParent = localDir.filePath(tag);
        const QString peerParent = slowHome() + QStringLiteral("/") + tag;
        QDir().mkpath(localParent);
        QDir().mkpath(peerParent);
        const QString from = receive ? peerParent : localParent, into = receive ? localParent : peerParent;
        // Different sizes and salts, so a job resumed with the other's file or offset cannot give
        // the right bytes.
        const QByteArray one = resume::numbered(6 * 1024 * 1024, '1'), two = resume::numbered(5 * 1024 * 1024, '2');
        // Each file has a folder of its own, and the two folders are sent as two entries, which
        // makes two jobs.
        FileScenario::write(from + QStringLiteral("/one/a.bin"), one);
        FileScenario::write(from + QStringLiteral("/two/b.bin"), two);
        const qsizetype keptBefore = CoreTestApi::instance().log().count(QStringLiteral("kept for the next session"));
        {
            FileSession s(*window, FileScenario::kSlowPeer);
            QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
            awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + tag));
            awaitTask(s.local()->openDirectory(localParent));
            QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + tag, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localParent, 10000);
            FileController *source = receive ? s.remote() : s.local();
            FileController *target = receive ? s.local() : s.remote();
            QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(source, QStringLiteral("two")).name.isEmpty(), 10000);
            awaitTask(
                source->sendFiles({FileScenario::entryNamed(source, QStringLiteral("one")), FileScenario::entryNamed(source, QStringLiteral("two"))},
                                  !receive, target->directoryData()));
            // Both files must have begun to arrive, so that each job is cut inside its file and
            // neither is still waiting its turn.
            QTRY_VERIFY_WITH_TIMEOUT(
                QFileInfo(into + QStringLiteral("/one/a.bin")).size() > 0 && QFileInfo(into + QStringLiteral("/two/b.bin")).size() > 0, 10000);
        }
        // Exactly two new entries: one would mean a lost job, and three a job kept twice.
        QTRY_COMPARE_WITH_TIMEOUT(CoreTestApi::instance().log().count(QStringLiteral("kept for the next session")), keptBefore + 2, 10000);
        QCOMPARE_LT(QFileInfo(into + QStringLiteral("/one/a.bin")).size(), one.size());
        QCOMPARE_LT(QFileInfo(into + QStringLiteral("/two/b.bin")).size(), two.size());

        FileSession again(*window, FileScenario::kSlowPeer);
        JobController *jobs = again.model->jobController();
        QTRY_COMPARE_WITH_TIMEOUT(jobs->jobTable.size(), 2, 10000);
        // The destination as the session names it. For a send this is the peer's own path, not its
        // place on this disk.
        const QString shownInto = receive ? localParent : QStringLiteral("/home/demo/") + tag;
        for (const QString &name : {QStringLiteral("one"), QStringLiteral("two")})
            QVERIFY2(jobs->isPartialDestination(shownInto + QLatin1Char('/') + name, receive), qPrintable(name));
        // Loops over a copy of the table, so that changes resumeJob makes to the table cannot
        // disturb the iteration.
        for (const JobProgress &p : QList<JobProgress>(jobs->jobTable)) {
            QCOMPARE(p.state, JobState::paused);
            jobs->resumeJob(p.id);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(resume::allEnded(jobs), qPrintable(resume::jobsSeen(jobs)), 20000);
        // Both rows are still in the table after they end, and each must have succeeded by itself.
        for (const JobProgress &p : jobs->jobTable)
            QVERIFY2(p.state == JobState::done, qPrintable(p.jobName + QStringLiteral(": ") + p.err));
        QCOMPARE(resume::contents(into + QStringLiteral("/one/a.bin")), one);
        QCOMPARE(resume::contents(into + QStringLiteral("/two/b.bin")), two);
        // A finished job leaves the store; otherwise the next session to this peer would offer it
        // again.
        QCOMPARE(resume::keptJobs(FileScenario::kSlowPeer).size(), 0);
    }

    // A transfer is kept from its start, with the file it is in: what a crash leaves on disk
    // (taken inside b.bin, the program then gone) offers it in the next session with its
    // destination marked partial, and Resume finishes it byte for byte. Only an orderly end
    // used to keep a job: the cut file stayed under its name with nothing to mark it.
    void aTransferCutByACrashIsOffered_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::newRow("receive") << true;
        QTest::newRow("send") << false;
    }
    // Builds the state after a crash without killing the program. It copies the destination and
    // the store while the transfer stands still, lets the session end in the ordinary way, then
    // puts the copies back over what that end wrote.
    void aTransferCutByACrashIsOffered()
    {
        QFETCH(bool, receive);
        const QString tag = receive ? QStringLiteral("crash-recv") : QStringLiteral("crash-send");
        const QString localParent = localDir.filePath(tag);
        const QString peerParent = slowHome() + QStringLiteral("/") + tag;
        QDir().mkpath(localParent);
        QDir().mkpath(peerParent);
        const QString from = receive ? peerParent : localParent, into = receive ? localParent : peerParent;
        // The small a.bin is complete before the hold is seen inside b.bin, so the resume meets
        // one finished and one cut file.
        const QByteArray a = "a small file, whole before the crash", b = resume::numbered(6 * 1024 * 1024, 'c');
        FileScenario::write(from + QStringLiteral("/rs/a.bin"), a);
        FileScenario::write(from + QStringLiteral("/rs/b.bin"), b);
        const qsizetype keptBefore = CoreTestApi::instance().log().count(QStringLiteral("kept for the next session"));
        // Set before the session opens, so the transfer is sure to stop in the file and cannot run
        // past the point where the image is taken.
        CoreTestApi::instance().hold(QStringLiteral("transfer_in_file"), true);
        // A failed check returns from the test at once, and this guard then lifts the hold so that
        // it does not stall the tests that follow. After a normal run it lifts it a second time,
        // which changes nothing.
        auto release = qScopeGuard([] { CoreTestApi::instance().hold(QStringLiteral("transfer_in_file"), false); });
        // Declared outside the block because the image is taken during the session and restored
        // after it; it stays empty until then.
        std::optional<CrashImage> crash;
        {
            FileSession s(*window, FileScenario::kSlowPeer);
            QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
            awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + tag));
            awaitTask(s.local()->openDirectory(localParent));
            QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + tag, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localParent, 10000);
            FileController *source = receive ? s.remote() : s.local();
            FileController *target = receive ? s.local() : s.remote();
            QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(source, QStringLiteral("rs")).name.isEmpty(), 10000);
            awaitTask(source->sendFiles({FileScenario::entryNamed(source, QStringLiteral("rs"))}, !receive, target->directoryData()));
            // Held inside b.bin after its first step: nothing is written until it is let go.
            QTRY_COMPARE_GT_WITH_TIMEOUT(QFileInfo(into + QStringLiteral("/rs/b.bin")).size(), 0, 10000);
            // The three paths belong to one moment: the files that arrived, the list of kept jobs
            // and the folder of journals. Leaving one out would mix the state at the crash with
            // that of the orderly end.
            crash.emplace(QStringList{into, resume::dataPath(QStringLiteral("file_transfer_last_jobs.json")),
                                      resume::dataPath(QStringLiteral("file_transfer_jobs"))});
        }
        // Lifted before the wait, as a transfer still held could keep the ended session from
        // finishing its work.
        CoreTestApi::instance().hold(QStringLiteral("transfer_in_file"), false);
        // The orderly end has to finish writing the store before the image goes back, or its later
        // write would replace the restored state.
        QTRY_COMPARE_GT_WITH_TIMEOUT(CoreTestApi::instance().log().count(QStringLiteral("kept for the next session")), keptBefore, 10000);
        crash->restore();
        // Checks the restored file: b.bin is again as short as it was when the image was taken.
        QCOMPARE_LT(QFileInfo(into + QStringLiteral("/rs/b.bin")).size(), b.size());

        FileSession again(*window, FileScenario::kSlowPeer);
        JobController *jobs = again.model->jobController();
        // The only source for this row is the store as it stood in mid-transfer, since the record
        // of the orderly end has been overwritten.
        QTRY_COMPARE_WITH_TIMEOUT(jobs->jobTable.size(), 1, 10000);
        QCOMPARE(jobs->jobTable.at(0).state, JobState::paused);
        QVERIFY(jobs->isPartialDestination((receive ? localParent : QStringLiteral("/home/demo/") + tag) + QStringLiteral("/rs"), receive));
        jobs->resumeJob(jobs->jobTable.at(0).id);
        QTRY_VERIFY2_WITH_TIMEOUT(resume::allEnded(jobs), qPrintable(resume::jobsSeen(jobs)), 20000);
        QVERIFY2(jobs->jobTable.at(0).state == JobState::done, qPrintable(jobs->jobTable.at(0).err));
        QCOMPARE(resume::contents(into + QStringLiteral("/rs/a.bin")), a);
        QCOMPARE(resume::contents(into + QStringLiteral("/rs/b.bin")), b);
    }

    // The x of a restored, paused row removes the file the job had partly written, as it does
    // for a running job, and the job is no longer kept (the cut file stayed under its name).
    void cancellingARestoredJobRemovesItsPartialFile()
    {
        // The file is sent by itself and not in a folder, so the destination of the job is the
        // partial file.
        const QString tag = QStringLiteral("cancel-restored");
        const QString localParent = localDir.filePath(tag);
        QDir().mkpath(localParent);
        // Only a receive is tested here, so the source lies on the peer and the partial file on
        // the local side.
        FileScenario::write(slowHome() + QStringLiteral("/") + tag + QStringLiteral("/big.bin"), resume::numbered(6 * 1024 * 1024, 'x'));
        const QString arriving = localParent + QStringLiteral("/big.bin");
        const qsizetype keptBefore = CoreTestApi::instance().log().count(QStringLiteral("kept for the next session"));
        {
            FileSession s(*window, FileScenario::kSlowPeer);
            QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
            awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + tag));
            awaitTask(s.local()->openDirectory(localParent));
            QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + tag, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localParent, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(s.remote(), QStringLiteral("big.bin")).name.isEmpty(), 10000);
            awaitTask(s.remote()->sendFiles({FileScenario::entryNamed(s.remote(), QStringLiteral("big.bin"))}, false, s.local()->directoryData()));
            // The file information is built anew at each try, because a QFileInfo object may cache
            // the size it read first.
            QTRY_COMPARE_GT_WITH_TIMEOUT(QFileInfo(arriving).size(), 0, 10000);
        }
        QTRY_COMPARE_GT_WITH_TIMEOUT(CoreTestApi::instance().log().count(QStringLiteral("kept for the next session")), keptBefore, 10000);
        // The partial file must exist before the cancel; otherwise the check for its removal would
        // pass without anything having been removed.
        QVERIFY2(QFileInfo::exists(arriving), qPrintable(arriving));

        FileSession again(*window, FileScenario::kSlowPeer);
        JobController *jobs = again.model->jobController();
        QTRY_COMPARE_WITH_TIMEOUT(jobs->jobTable.size(), 1, 10000);
        QCOMPARE(jobs->jobTable.at(0).state, JobState::paused);
        // Read while the row is still in the table, as both calls below need it.
        const int id = jobs->jobTable.at(0).id;
        // What the row's x does.
        jobs->removeRow(jobs->getJob(id));
        // The cancel goes by the id and comes after the row's removal, so the clean-up must not
        // depend on the row still being listed.
        awaitTask(jobs->cancelJob(id));
        // Waited for, since the file may go a little after the cancel returns. A failure tells how
        // many bytes were left.
        QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(arriving), qPrintable(QStringLiteral("%1 bytes left").arg(QFileInfo(arriving).size())), 5000);
        // Without this the cancelled job would come back as a paused row in the next session.
        QCOMPARE(resume::keptJobs(FileScenario::kSlowPeer).size(), 0);
    }

    // A job cut inside b.bin whose source is then replaced (other bytes of the same, a larger or
    // a smaller size) or only touched: the resume spliced the old file's start and the new
    // file's end and called itself finished. The file starts again from its first byte; a
    // file that had arrived before it and changed since is sent again; a job kept without
    // what the file was (an older version's) starts the file again too, never splices.
    void aResumeNeverSplicesAChangedFile_data()
    {
        // Two directions times six changes give twelve rows, with names such as "receive,
        // replaced, same size".
        QTest::addColumn<bool>("receive");
        QTest::addColumn<QString>("change");
        for (const bool receive : {true, false}) {
            const char *way = receive ? "receive" : "send";
            QTest::addRow("%s, replaced, same size", way) << receive << "same";
            QTest::addRow("%s, replaced, larger", way) << receive << "larger";
            QTest::addRow("%s, replaced, smaller", way) << receive << "smaller";
            QTest::addRow("%s, touched only", way) << receive << "touch";
            QTest::addRow("%s, the file before replaced", way) << receive << "before";
            QTest::addRow("%s, kept without the time", way) << receive << "unstamped";
        }
    }
    // Cuts the job well inside b.bin, changes the source or the stored record, then resumes. Two
    // things show a splice: the size of b.bin while the transfer is held, which tells where the
    // copy began, and the bytes at the end.
    void aResumeNeverSplicesAChangedFile()
    {
        QFETCH(bool, receive);
        QFETCH(QString, change);
        const QString tag = QStringLiteral("splice-%1-%2").arg(receive ? QStringLiteral("recv") : QStringLiteral("send"), change);
        const QString localParent = localDir.filePath(tag);
        QDir().mkpath(localParent);
        QDir().mkpath(slowHome() + QStringLiteral("/") + tag);
        const QString source = (receive ? slowHome() + QStringLiteral("/") + tag : localParent) + QStringLiteral("/rs");
        const QString destination = (receive ? localParent : slowHome() + QStringLiteral("/") + tag) + QStringLiteral("/rs");
        // Not constant: when a source file is replaced, its variable takes the new bytes too, so
        // the final comparisons always expect what the source holds then.
        QByteArray a = resume::numbered(512 * 1024, 'a'), b = resume::numbered(6 * 1024 * 1024, 'b');
        FileScenario::write(source + QStringLiteral("/a.bin"), a);
        FileScenario::write(source + QStringLiteral("/b.bin"), b);
        const qsizetype keptBefore = CoreTestApi::instance().log().count(QStringLiteral("kept for the next session"));
        // The size of the destination at the cut, which later tells a fresh start from a
        // continuation.
        qint64 cutAt = 0;
        {
            FileSession s(*window, FileScenario::kSlowPeer);
            QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
            awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + tag));
            awaitTask(s.local()->openDirectory(localParent));
            QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + tag, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localParent, 10000);
            FileController *from = receive ? s.remote() : s.local();
            FileController *to = receive ? s.local() : s.remote();
            QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(from, QStringLiteral("rs")).name.isEmpty(), 10000);
            awaitTask(from->sendFiles({FileScenario::entryNamed(from, QStringLiteral("rs"))}, !receive, to->directoryData()));
            // Well inside b.bin: more than the first step of the resumed copy.
            QTRY_COMPARE_GT_WITH_TIMEOUT(QFileInfo(destination + QStringLiteral("/b.bin")).size(), 1024 * 1024, 10000);
        }
        QTRY_COMPARE_GT_WITH_TIMEOUT(CoreTestApi::instance().log().count(QStringLiteral("kept for the next session")), keptBefore, 10000);
        // Read only after the job was kept, when the ended session no longer adds to the file.
        cutAt = QFileInfo(destination + QStringLiteral("/b.bin")).size();
        // The lower bound matters for the check at the hold: with over 1 MiB there, the first step
        // of a restarted copy stays below the cut.
        QVERIFY2(cutAt > 1024 * 1024 && cutAt < b.size(), qPrintable(QStringLiteral("cut at %1 of %2").arg(cutAt).arg(b.size())));
        // a.bin had arrived whole, so the row that replaces it tests a finished file and not a cut
        // one.
        QCOMPARE(resume::contents(destination + QStringLiteral("/a.bin")), a);

        // The change at the pause point.
        const auto replace = [](const QString &path, const QByteArray &with) {
            // Taken before the rename, as afterwards the name leads to the new file and its time.
            const QDateTime was = QFileInfo(path).lastModified();
            // The new bytes are written under another name and renamed over the old one, so the
            // name changes at once to a different file rather than the old file being rewritten.
            FileScenario::write(path + QStringLiteral(".new"), with);
            QCOMPARE(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()), 0);
            // With an older time, as a copy that keeps its source's time has.
            QFile f(path);
            QVERIFY2(f.open(QIODevice::ReadWrite), qPrintable(f.fileName() + QStringLiteral(": ") + f.errorString()));
            // Two hours back. A check that only asked whether the source is newer than before
            // would miss this change.
            QVERIFY2(f.setFileTime(was.addSecs(-7200), QFileDevice::FileModificationTime),
                     qPrintable(f.fileName() + QStringLiteral(": ") + f.errorString()));
        };
        // The argument also assigns b, so the expected bytes change along with the file. The size
        // is taken from the old b before the assignment, which keeps the length equal and leaves
        // only the content and the time to differ.
        if (change == QLatin1String("same"))
            replace(source + QStringLiteral("/b.bin"), b = resume::numbered(b.size(), 'n'));
        else if (change == QLatin1String("larger"))
            replace(source + QStringLiteral("/b.bin"), b = resume::numbered(b.size() + 1024 * 1024, 'n'));
        else if (change == QLatin1String("smaller"))
            replace(source + QStringLiteral("/b.bin"), b = resume::numbered(cutAt + 300 * 1024, 'n'));
        else if (change == QLatin1String("before"))
            replace(source + QStringLiteral("/a.bin"), a = resume::numbered(a.size(), 'm'));
        // The bytes stay the same and only the time moves an hour ahead. The copy must start again
        // here too, as the time alone cannot tell that the content is unchanged.
        if (change == QLatin1String("touch")) {
            QFile f(source + QStringLiteral("/b.bin"));
            QVERIFY2(f.open(QIODevice::ReadWrite), qPrintable(f.fileName() + QStringLiteral(": ") + f.errorString()));
            // Moves the time forward, where the replaced files go backward, so both directions are
            // covered.
            QVERIFY2(f.setFileTime(QFileInfo(f).lastModified().addSecs(3600), QFileDevice::FileModificationTime),
                     qPrintable(f.fileName() + QStringLiteral(": ") + f.errorString()));
        }
        if (change == QLatin1String("unstamped")) {
            // As an older version kept it, one job for the peer: where it was cut, not what the
            // file was, nor a journal.
            QFile kept(qEnvironmentVariable("TESSAVON_DATA_DIR") + QStringLiteral("/file_transfer_last_jobs.json"));
            QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(kept.fileName() + QStringLiteral(": ") + kept.errorString()));
            // The whole store is read and written back, so entries of other peers are kept as they
            // were.
            QJsonObject all = QJsonDocument::fromJson(kept.readAll()).object();
            kept.close();
            const QJsonArray jobs = all.value(QLatin1String(FileScenario::kSlowPeer)).toArray();
            QVERIFY2(jobs.size() == 1, qPrintable(QJsonDocument(all).toJson()));
            QJsonObject job = jobs.at(0).toObject();
            // The journal is named after the job's key, so it has to be removed while the key can
            // still be read from the record.
            QVERIFY(QFile::remove(qEnvironmentVariable("TESSAVON_DATA_DIR") + QStringLiteral("/file_transfer_jobs/") +
                                  job.value(QStringLiteral("key")).toString() + QStringLiteral(".journal")));
            job.remove(QStringLiteral("key"));
            // Leaves the name b.bin as the only mention of a file, with nothing about a.bin.
            job.insert(QStringLiteral("file_names"), QJsonArray{QStringLiteral("b.bin")});
            // The peer's value becomes the job object itself instead of an array with one job in
            // it, so reading this form is tested as well.
            all.insert(QLatin1String(FileScenario::kSlowPeer), job);
            // Opened again with truncation, so that a shorter text does not leave the end of the
            // old one behind it.
            QVERIFY2(kept.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(kept.fileName() + QStringLiteral(": ") + kept.errorString()));
            kept.write(QJsonDocument(all).toJson());
        }

        // Opened only after the source and the store were changed, since it reads the kept jobs
        // when it starts.
        FileSession again(*window, FileScenario::kSlowPeer);
        QTRY_COMPARE_WITH_TIMEOUT(again.model->jobController()->jobTable.size(), 1, 10000);
        const JobProgress restored = again.model->jobController()->jobTable.at(0);
        QCOMPARE(restored.state, JobState::paused);
        // Held once inside the file it goes on with: b.bin starts again from its first byte
        // (a resume would hold past the bytes that were there).
        const bool bAgain = change != QLatin1String("before");
        // Set after the session is up and before the resume, so that the first step inside a file
        // is the one it catches.
        CoreTestApi::instance().hold(QStringLiteral("transfer_in_file"), bAgain);
        auto release = qScopeGuard([] { CoreTestApi::instance().hold(QStringLiteral("transfer_in_file"), false); });
        again.model->jobController()->resumeJob(restored.id);
        if (change == QLatin1String("unstamped")) {
            // Nor what had arrived: the file before it is asked about (kept here).
            QTRY_VERIFY_WITH_TIMEOUT(again.button(QStringLiteral("overwriteSkip")), 10000);
            // Skipping leaves the a.bin that arrived earlier, which the last comparison still
            // expects whole.
            again.button(QStringLiteral("overwriteSkip"))->click();
        }
        if (bAgain) {
            // Until the resumed copy touches the file, its size is still cutAt, so a different
            // size is the sign that writing has begun.
            QTRY_COMPARE_NE_WITH_TIMEOUT(QFileInfo(destination + QStringLiteral("/b.bin")).size(), cutAt, 10000);
            const qint64 atHold = QFileInfo(destination + QStringLiteral("/b.bin")).size();
            // A copy started again is shorter than the old one at this point, while one that went
            // on would be longer. With a cut at 2 MiB, a continuation would show more than 2097152
            // bytes.
            QVERIFY2(atHold < cutAt, qPrintable(QStringLiteral("%1 bytes there at the hold, %2 at the cut").arg(atHold).arg(cutAt)));
        }
        CoreTestApi::instance().hold(QStringLiteral("transfer_in_file"), false);
        QTRY_VERIFY2_WITH_TIMEOUT(resume::allEnded(again.model->jobController()), qPrintable(resume::jobsSeen(again.model->jobController())), 20000);
        const JobProgress ended = again.model->jobController()->jobTable.at(0);
        QVERIFY2(ended.state == JobState::done, qPrintable(ended.err));
        // With b set to the new content, old bytes left anywhere in the file make this fail,
        // because the two patterns differ at every offset.
        QCOMPARE(resume::contents(destination + QStringLiteral("/b.bin")), b);
        // In the row that replaced a.bin this expects the new bytes, so the finished file must
        // have been sent again.
        QCOMPARE(resume::contents(destination + QStringLiteral("/a.bin")), a);
    }

    // A file a resumed job goes on with keeps the permissions it was made with where the umask
    // of the resuming program is wider: it is never more open than when it was made.
    void aResumedFileIsNeverMoreOpenThanWhenMade()
    {
        // Makes the file under a strict umask in the first session and resumes it under a wider
        // one, so the mode at the end tells which of the two decided it.
        const QString tag = QStringLiteral("resume-mode");
        const QString localParent = localDir.filePath(tag);
        QDir().mkpath(localParent);
        const QString source = slowHome() + QStringLiteral("/") + tag + QStringLiteral("/rs");
        const QString destination = localParent + QStringLiteral("/rs");
        const QByteArray b = resume::numbered(6 * 1024 * 1024, 'p');
        FileScenario::write(source + QStringLiteral("/b.bin"), b);
        // The source is open to group and others, so that the umask alone narrows the copy.
        QCOMPARE(::chmod(QFile::encodeName(source + QStringLiteral("/b.bin")).constData(), 0755), 0);
        const qsizetype keptBefore = CoreTestApi::instance().log().count(QStringLiteral("kept for the next session"));
        {
            // The file is made under this mask: 0755 less 077 gives 0700.
            const mode_t before = ::umask(077);
            // Declared before the session and so destroyed after it: the strict mask holds until
            // the session is gone.
            auto restore = qScopeGuard([before] { ::umask(before); });
            FileSession s(*window, FileScenario::kSlowPeer);
            QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
            awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + tag));
            awaitTask(s.local()->openDirectory(localParent));
            QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + tag, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localParent, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(s.remote(), QStringLiteral("rs")).name.isEmpty(), 10000);
            awaitTask(s.remote()->sendFiles({FileScenario::entryNamed(s.remote(), QStringLiteral("rs"))}, false, s.local()->directoryData()));
            QTRY_COMPARE_GT_WITH_TIMEOUT(QFileInfo(destination + QStringLiteral("/b.bin")).size(), 0, 10000);
        }
        QTRY_COMPARE_GT_WITH_TIMEOUT(CoreTestApi::instance().log().count(QStringLiteral("kept for the next session")), keptBefore, 10000);
        // A mode worked out afresh under this mask would be 0755 less 002, which is 0755, and so
        // differs from the 0700 the file was made with.
        const mode_t before = ::umask(002);
        // The umask belongs to the whole process, so it is put back even when a check ends the
        // test early.
        auto restore = qScopeGuard([before] { ::umask(before); });
        FileSession again(*window, FileScenario::kSlowPeer);
        QTRY_COMPARE_WITH_TIMEOUT(again.model->jobController()->jobTable.size(), 1, 10000);
        again.model->jobController()->resumeJob(again.model->jobController()->jobTable.at(0).id);
        QTRY_VERIFY2_WITH_TIMEOUT(resume::allEnded(again.model->jobController()), qPrintable(resume::jobsSeen(again.model->jobController())), 20000);
        QVERIFY2(again.model->jobController()->jobTable.at(0).state == JobState::done, qPrintable(again.model->jobController()->jobTable.at(0).err));
        QCOMPARE(resume::contents(destination + QStringLiteral("/b.bin")), b);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(destination + QStringLiteral("/b.bin")).constData(), &st), 0);
        // Masking with 07777 drops the file type and keeps the permission and special bits.
        // Comparing octal text makes a failure readable as modes.
        QCOMPARE(QString::number(st.st_mode & 07777, 8), QStringLiteral("700"));
    }

    // What arrives gets its source's permission bits less the umask, never set-user-id,
    // set-group-id or sticky (a 4777 file arrived as -rwsrwxrwx, a 0666 one world-writable
    // under umask 022, a 0600 one readable by all). Both ways.
    void receivedFilesGetTheUsersPermissions_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expected");
        // The expected mode is the source's lower nine bits with the mask's bits cleared: 04777
        // loses its set-user-id bit and becomes 0777, and clearing 022 gives 0755.
        for (const bool receive : {true, false}) {
            const char *way = receive ? "receive" : "send";
            QTest::addRow("%s, 4777 under 022", way) << receive << 04777 << 022 << 0755;
            QTest::addRow("%s, 0666 under 022", way) << receive << 0666 << 022 << 0644;
            QTest::addRow("%s, 7777 under 077", way) << receive << 07777 << 077 << 0700;
            // A wider mask must not add anything: 0600 under 002 stays 0600, with no access for
            // group or others.
            QTest::addRow("%s, 0600 under 002", way) << receive << 0600 << 002 << 0600;
            QTest::addRow("%s, 0600 under 022", way) << receive << 0600 << 022 << 0600;
            QTest::addRow("%s, 0640 under 002", way) << receive << 0640 << 002 << 0640;
            // The source's mode here is 02710, so the set-group-id bit has to go while 0710 stays,
            // as 022 takes nothing from it.
            QTest::addRow("%s, 0710 under 022", way) << receive << 02710 << 022 << 0710;
            QTest::addRow("%s, 0100 under 022", way) << receive << 0100 << 022 << 0100;
            QTest::addRow("%s, 0444 under 022", way) << receive << 0444 << 022 << 0444;
        }
    }
    // Sends one file by itself and one inside a folder, because the two arrive through different
    // jobs and both must get the expected mode.
    void receivedFilesGetTheUsersPermissions()
    {
        QFETCH(bool, receive);
        QFETCH(int, mode);
        QFETCH(int, mask);
        QFETCH(int, expected);
        // Set before the session opens, so whatever the transfer creates falls under this mask.
        const mode_t before = ::umask(mode_t(mask));
        auto restore = qScopeGuard([before] { ::umask(before); });
        // Mode and mask are written in octal, as in perm-1-4777-22, which keeps the rows for 0600
        // under 002 and under 022 in separate folders.
        const QString tag = QStringLiteral("perm-%1-%2-%3").arg(receive ? 1 : 0).arg(mode, 0, 8).arg(mask, 0, 8);
        const QString inTag = tag + QStringLiteral("-in");
        // The files in `tag` on the sending side, sent into `inTag` on the other.
        const QString sourceFolder = receive ? linuxHome() + QStringLiteral("/") + tag : localDir.filePath(tag);
        const QString arrived = receive ? localDir.filePath(inTag) : linuxHome() + QStringLiteral("/") + inTag;
        QDir().mkpath(sourceFolder);
        QDir().mkpath(arrived);
        for (const QString &rel : {QStringLiteral("tool"), QStringLiteral("box/tool")}) {
            FileScenario::write(sourceFolder + QStringLiteral("/") + rel, "#!/bin/sh\n");
            // An explicit chmod, since the mode of a newly made file would be cut by the umask,
            // while chmod sets exactly these bits.
            QCOMPARE(::chmod(QFile::encodeName(sourceFolder + QStringLiteral("/") + rel).constData(), mode_t(mode)), 0);
        }
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        // The peer's pane shows the source folder on a receive and the arrival folder on a send;
        // the local pane shows the other one.
        awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + (receive ? tag : inTag)));
        awaitTask(s.local()->openDirectory(localDir.filePath(receive ? inTag : tag)));
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + (receive ? tag : inTag), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localDir.filePath(receive ? inTag : tag), 10000);
        FileController *from = receive ? s.remote() : s.local();
        FileController *to = receive ? s.local() : s.remote();
        // Waiting for box is enough for both entries, as tool lies in the same folder and comes
        // with the same listing.
        QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(from, QStringLiteral("box")).name.isEmpty(), 10000);
        awaitTask(from->sendFiles({FileScenario::entryNamed(from, QStringLiteral("tool")), FileScenario::entryNamed(from, QStringLiteral("box"))},
                                  !receive, to->directoryData()));
        // The count is part of the condition: with only the first job listed and ended, the second
        // could still be to come.
        QTRY_VERIFY2_WITH_TIMEOUT(s.model->jobController()->jobTable.size() == 2 && resume::allEnded(s.model->jobController()),
                                  qPrintable(resume::jobsSeen(s.model->jobController())), 10000);
        for (const QString &rel : {QStringLiteral("tool"), QStringLiteral("box/tool")}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(arrived + QStringLiteral("/") + rel).constData(), &st), 0);
            // Compares the special bits too, so one that survived the transfer shows as a fourth
            // digit.
            QCOMPARE(QString::number(st.st_mode & 07777, 8), QString::number(expected, 8));
        }
    }

    // A folder that arrives gets its source folder's permission bits less the umask, never
    // set-user-id, set-group-id or sticky, as a file does (it was made 0777 less the umask: a
    // 0755 folder arrived 0777 under umask 000). One its owner may not write still gets its
    // files. Both ways.
    void receivedFoldersGetTheirSourcesPermissions_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("expected");
        // The same rule as for files: 02770 under no mask gives 0770, and 01777 under 022 loses
        // the sticky bit and the write bits of group and others, which leaves 0755.
        for (const bool receive : {true, false}) {
            const char *way = receive ? "receive" : "send";
            QTest::addRow("%s, 0755 under 000", way) << receive << 0755 << 0 << 0755;
            QTest::addRow("%s, 2770 under 000", way) << receive << 02770 << 0 << 0770;
            QTest::addRow("%s, 1777 under 022", way) << receive << 01777 << 022 << 0755;
            QTest::addRow("%s, 0700 under 002", way) << receive << 0700 << 002 << 0700;
            // With 0555 the owner may not write either, so the file inside must arrive although
            // its folder ends up closed to new entries.
            QTest::addRow("%s, 0555 under 022", way) << receive << 0555 << 022 << 0555;
        }
    }
    void receivedFoldersGetTheirSourcesPermissions()
    {
        QFETCH(bool, receive);
        QFETCH(int, mode);
        QFETCH(int, mask);
        QFETCH(int, expected);
        const QString tag = QStringLiteral("dirperm-%1-%2-%3").arg(receive ? 1 : 0).arg(mode, 0, 8).arg(mask, 0, 8);
        const QString inTag = tag + QStringLiteral("-in");
        const QString sourceFolder = receive ? linuxHome() + QStringLiteral("/") + tag : localDir.filePath(tag);
        const QString arrived = receive ? localDir.filePath(inTag) : linuxHome() + QStringLiteral("/") + inTag;
        QDir().mkpath(arrived);
        // Written before the modes are set, because a folder with mode 0555 would not let its
        // owner add anything to it.
        FileScenario::write(sourceFolder + QStringLiteral("/box/sub/f.txt"), "inside");
        // The outer folder comes first. Its new mode must still let the owner pass through to
        // box/sub, which holds as each mode in the rows has the owner's execute bit.
        const QStringList folders{QStringLiteral("box"), QStringLiteral("box/sub")};
        for (const QString &rel : folders)
            QCOMPARE(::chmod(QFile::encodeName(sourceFolder + QStringLiteral("/") + rel).constData(), mode_t(mode)), 0);
        // What cannot be written is left as it can be cleaned up.
        auto writable = qScopeGuard([&] {
            for (const QString &root : {sourceFolder, arrived})
                for (const QString &rel : folders)
                    ::chmod(QFile::encodeName(root + QStringLiteral("/") + rel).constData(), 0700);
        });
        // Set after the source was built, so it affects the arriving folders but not the ones
        // prepared here.
        const mode_t before = ::umask(mode_t(mask));
        auto restore = qScopeGuard([before] { ::umask(before); });
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + (receive ? tag : inTag)));
        awaitTask(s.local()->openDirectory(localDir.filePath(receive ? inTag : tag)));
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + (receive ? tag : inTag), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localDir.filePath(receive ? inTag : tag), 10000);
        FileController *from = receive ? s.remote() : s.local();
        FileController *to = receive ? s.local() : s.remote();
        QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(from, QStringLiteral("box")).name.isEmpty(), 10000);
        awaitTask(from->sendFiles({FileScenario::entryNamed(from, QStringLiteral("box"))}, !receive, to->directoryData()));
        // One folder is one job, its subfolder included.
        QTRY_VERIFY2_WITH_TIMEOUT(s.model->jobController()->jobTable.size() == 1 && resume::allEnded(s.model->jobController()),
                                  qPrintable(resume::jobsSeen(s.model->jobController())), 10000);
        // Success is required before the modes are looked at, so a folder left behind by a failed
        // job is not judged.
        QVERIFY2(s.model->jobController()->jobTable.at(0).state == JobState::done, qPrintable(s.model->jobController()->jobTable.at(0).err));
        QCOMPARE(resume::contents(arrived + QStringLiteral("/box/sub/f.txt")), QByteArray("inside"));
        // The nested folder is checked as well as the one that was sent, since each has a source
        // mode of its own to follow.
        for (const QString &rel : folders) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(arrived + QStringLiteral("/") + rel).constData(), &st), 0);
            QVERIFY2((st.st_mode & 07777) == mode_t(expected), qPrintable(QStringLiteral("%1: %2").arg(rel, QString::number(st.st_mode & 07777, 8))));
        }
    }

    // A file that changes size while it is copied: the job copies what it listed and no more,
    // names the file and does not call itself done.
    void aFileThatChangesSizeInItsCopyIsNamed_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<bool>("grows");
        QTest::newRow("receive, grows") << true << true;
        QTest::newRow("receive, shrinks") << true << false;
        QTest::newRow("send, grows") << false << true;
        QTest::newRow("send, shrinks") << false << false;
    }
    // Holds the copy inside b.bin, appends to the source or cuts it short, then lets the job run
    // to its end. The job must end in error and name the file both ways.
    void aFileThatChangesSizeInItsCopyIsNamed()
    {
        QFETCH(bool, receive);
        QFETCH(bool, grows);
        FileSession s(*window, FileScenario::kLinuxPeer);
        // The peer's start folder must be shown before the test opens its own; no job comes before
        // this one in the session.
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo"), 10000);
        // Incremented before use, so the rows get size1, size2 and so on, and none finds the files
        // of another.
        const QString tag = QStringLiteral("size%1").arg(++sizeRow);
        const QString peerParent = linuxHome() + QStringLiteral("/") + tag;
        const QString localParent = localDir.filePath(tag);
        const QString source = (receive ? peerParent : localParent) + QStringLiteral("/grow");
        const QString destination = (receive ? localParent : peerParent) + QStringLiteral("/grow");
        QDir().mkpath(peerParent);
        QDir().mkpath(localParent);
        // Large enough for the change to fall after the first step and before the end of the file.
        const QByteArray b = resume::numbered(9 * 1024 * 1024, 'g');
        FileScenario::write(source + QStringLiteral("/b.bin"), b);
        CoreTestApi::instance().hold(QStringLiteral("transfer_in_file"), true);
        // Lifts the hold if a check fails while it is on; the normal path lifts it by hand below.
        auto release = qScopeGuard([] { CoreTestApi::instance().hold(QStringLiteral("transfer_in_file"), false); });
        awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + tag));
        awaitTask(s.local()->openDirectory(localParent));
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + tag, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localParent, 10000);
        FileController *from = receive ? s.remote() : s.local();
        FileController *to = receive ? s.local() : s.remote();
        QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(from, QStringLiteral("grow")).name.isEmpty(), 10000);
        awaitTask(from->sendFiles({FileScenario::entryNamed(from, QStringLiteral("grow"))}, !receive, to->directoryData()));
        // Bytes at the destination show that the file was listed and opened at its full size, so
        // the change below comes in mid-copy.
        QTRY_COMPARE_GT_WITH_TIMEOUT(QFileInfo(destination + QStringLiteral("/b.bin")).size(), 0, 10000);
        {
            // The block closes the file, which writes out its buffered bytes, before the transfer
            // is let go and reads on.
            QFile f(source + QStringLiteral("/b.bin"));
            QVERIFY2(f.open(QIODevice::ReadWrite), qPrintable(f.fileName() + QStringLiteral(": ") + f.errorString()));
            if (grows) {
                f.seek(f.size());
                // Makes the source 10 MiB while the job has listed 9 MiB, and leaves the first 9
                // MiB untouched.
                f.write(QByteArray(1024 * 1024, 'z'));
            } else {
                // Leaves 6 MiB of the 9 MiB listed, so the copy runs out of source before it
                // reaches the listed size.
                f.resize(b.size() - 3 * 1024 * 1024);
            }
        }
        // The guard is no longer needed, as the next line lifts the hold itself so that the job
        // can end within this test.
        release.dismiss();
        CoreTestApi::instance().hold(QStringLiteral("transfer_in_file"), false);
        // Gives nothing until a job has ended, so the result is used only after this wait has
        // passed.
        QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 15000);
        const JobProgress job = *s.endedJob();
        QCOMPARE(job.state, JobState::error);
        const QByteArray arrived = resume::contents(destination + QStringLiteral("/b.bin"));
        if (grows) {
            QVERIFY2(job.err.contains(QStringLiteral("the file grew: b.bin")), qPrintable(job.err));
            // The copy stops at the listed 9 MiB: none of the appended bytes arrive, and the part
            // that did equals the original.
            QCOMPARE(arrived.size(), b.size());
            QCOMPARE(arrived, b);
        } else {
            QVERIFY2(job.err.contains(QStringLiteral("shorter than listed: b.bin")), qPrintable(job.err));
            // Only an upper limit is checked: how much arrived is left open, but the gap must not
            // be filled up to the listed size.
            QCOMPARE_LT(arrived.size(), b.size());
        }
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
TESSAVON_FILE_TEST_MAIN(FileTransferResumeTest)
#include "file_transfer_resume_test.moc"
