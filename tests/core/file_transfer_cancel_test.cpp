#include "support/file_scenario.h"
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

#include <csignal>
#include <sys/resource.h>

namespace cancelling {

QByteArray filled(qsizetype size, char salt)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i / 4096 + salt) * 17 + i);
    return out;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The jobs kept for a peer, as stored.
qsizetype keptCount(const char *peer)
{
    QFile f(qEnvironmentVariable("TESSAVON_DATA_DIR") + QStringLiteral("/file_transfer_last_jobs.json"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return QJsonDocument::fromJson(f.readAll()).object().value(QLatin1String(peer)).toArray().size();
}

// What the row's x does.
void pressX(JobController *jobs, int id)
{
    jobs->removeRow(jobs->getJob(id));
    awaitTask(jobs->cancelJob(id));
}

QString describe(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? QStringLiteral("%1: %2 bytes").arg(path).arg(info.size()) : QStringLiteral("%1: none").arg(path);
}

// Writes beyond a size fail (as on a full disk) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_before);
        _signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _before;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { lift(); }
    void lift()
    {
        if (_lifted)
            return;
        _lifted = true;
        ::setrlimit(RLIMIT_FSIZE, &_before);
        std::signal(SIGXFSZ, _signal);
    }

private:
    rlimit _before{};
    void (*_signal)(int) = nullptr;
    bool _lifted = false;
};

} // namespace cancelling

// What the x of a job's row takes away: the partial file of a running job also where it writes
// over a file that was there, that of a job that failed on a full disk, and never a file that
// a later job took over from a kept one.
class FileTransferCancelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;
    QTemporaryDir localDir;

    static QString slowHome() { return FileScenario::peerRoot(FileScenario::kSlowPeer) + QStringLiteral("/home/demo"); }

    // Opens the peer's and this computer's folders of a tag in a session.
    static void openFolders(FileSession &s, const QString &peerFolder, const QString &localFolder)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!s.remote()->directory().path.isEmpty(), 10000);
        awaitTask(s.remote()->openDirectory(peerFolder));
        awaitTask(s.local()->openDirectory(localFolder));
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, peerFolder, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localFolder, 10000);
    }
    // Sends the entry of this name from one side to the other.
    static void transfer(FileSession &s, bool receive, const QString &name)
    {
        FileController *from = receive ? s.remote() : s.local();
        FileController *to = receive ? s.local() : s.remote();
        QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(from, name).name.isEmpty(), 10000);
        awaitTask(from->sendFiles({FileScenario::entryNamed(from, name)}, !receive, to->directoryData()));
    }

private slots:
    void initTestCase()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }

    // A job cut in a.bin is kept; in the next session a new job writes a.bin whole (over the
    // partial file, or after the user deleted it); the x of the old, paused row then took the
    // whole file away. The later job took the file over: the old job's cancel leaves it.
    void aCancelLeavesAFileALaterJobTookOver_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<bool>("deletedFirst"); // the partial file deleted before the new job
        QTest::newRow("receive, written over") << true << false;
        QTest::newRow("receive, deleted, then written again") << true << true;
        QTest::newRow("send, written over") << false << false;
    }
    void aCancelLeavesAFileALaterJobTookOver()
    {
        QFETCH(bool, receive);
        QFETCH(bool, deletedFirst);
        const QString tag = QStringLiteral("taken-%1-%2").arg(receive ? 1 : 0).arg(deletedFirst ? 1 : 0);
        const QString localFolder = localDir.filePath(tag);
        const QString peerFolder = QStringLiteral("/home/demo/") + tag;
        QDir().mkpath(localFolder);
        QDir().mkpath(slowHome() + QStringLiteral("/") + tag);
        const QString from = receive ? slowHome() + QStringLiteral("/") + tag : localFolder;
        const QString into = receive ? localFolder : slowHome() + QStringLiteral("/") + tag;
        const QByteArray a = cancelling::filled(6 * 1024 * 1024, 'a');
        FileScenario::write(from + QStringLiteral("/big/a.bin"), a);
        const QString arrived = into + QStringLiteral("/big/a.bin");
        const qsizetype keptBefore = CoreTestApi::instance().log().count(QStringLiteral("kept for the next session"));
        {
            FileSession s(*window, FileScenario::kSlowPeer);
            openFolders(s, peerFolder, localFolder);
            transfer(s, receive, QStringLiteral("big"));
            QTRY_COMPARE_GT_WITH_TIMEOUT(QFileInfo(arrived).size(), 0, 10000);
        }
        QTRY_COMPARE_GT_WITH_TIMEOUT(CoreTestApi::instance().log().count(QStringLiteral("kept for the next session")), keptBefore, 10000);
        QVERIFY2(QFileInfo(arrived).size() < a.size(), qPrintable(cancelling::describe(arrived)));
        if (deletedFirst)
            QVERIFY(QFile::remove(arrived));

        FileSession again(*window, FileScenario::kSlowPeer);
        JobController *jobs = again.model->jobController();
        QTRY_COMPARE_WITH_TIMEOUT(jobs->jobTable.size(), 1, 10000);
        const JobProgress old = jobs->jobTable.at(0);
        QCOMPARE(old.state, JobState::paused);
        openFolders(again, peerFolder, localFolder);
        transfer(again, receive, QStringLiteral("big"));
        if (!deletedFirst) {
            QTRY_VERIFY_WITH_TIMEOUT(again.button(QStringLiteral("overwriteOk")), 10000);
            again.button(QStringLiteral("overwriteOk"))->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(jobs->jobTable.size() == 2 && jobs->jobTable.at(1).state != JobState::inProgress, 15000);
        QVERIFY2(jobs->jobTable.at(1).state == JobState::done, qPrintable(jobs->jobTable.at(1).err));
        QCOMPARE(cancelling::bytesOf(arrived), a);

        cancelling::pressX(jobs, old.id);
        QTRY_COMPARE_WITH_TIMEOUT(cancelling::keptCount(FileScenario::kSlowPeer), 0, 5000);
        QVERIFY2(cancelling::bytesOf(arrived) == a, qPrintable(cancelling::describe(arrived)));
    }

    // A job that writes over a file that was there, cancelled inside it: the cut file stayed
    // under its name, shown whole, with no job kept. It goes, as a new file cancelled does
    // (the file that was there was given up by the answer to overwrite it).
    void cancellingAnOverwriteRemovesTheCutFile_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::newRow("receive") << true;
        QTest::newRow("send") << false;
    }
    void cancellingAnOverwriteRemovesTheCutFile()
    {
        QFETCH(bool, receive);
        const QString tag = QStringLiteral("overwrite-cancel-%1").arg(receive ? 1 : 0);
        const QString localFolder = localDir.filePath(tag);
        const QString peerFolder = QStringLiteral("/home/demo/") + tag;
        QDir().mkpath(localFolder);
        QDir().mkpath(slowHome() + QStringLiteral("/") + tag);
        const QString from = receive ? slowHome() + QStringLiteral("/") + tag : localFolder;
        const QString into = receive ? localFolder : slowHome() + QStringLiteral("/") + tag;
        FileScenario::write(from + QStringLiteral("/second.bin"), cancelling::filled(6 * 1024 * 1024, 's'));
        FileScenario::write(into + QStringLiteral("/second.bin"), cancelling::filled(1000000, 'o'));
        const QString cut = into + QStringLiteral("/second.bin");

        FileSession s(*window, FileScenario::kSlowPeer);
        JobController *jobs = s.model->jobController();
        openFolders(s, peerFolder, localFolder);
        transfer(s, receive, QStringLiteral("second.bin"));
        QTRY_VERIFY_WITH_TIMEOUT(s.button(QStringLiteral("overwriteOk")), 10000);
        s.button(QStringLiteral("overwriteOk"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(jobs->jobTable.size() == 1 && jobs->jobTable.at(0).finishedSize > 0, 10000);
        QCOMPARE(jobs->jobTable.at(0).state, JobState::inProgress);
        cancelling::pressX(jobs, jobs->jobTable.at(0).id);
        QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(cut), qPrintable(cancelling::describe(cut)), 5000);
        // The kept job is forgotten once its file is gone (written on the store's own turn).
        QTRY_COMPARE_WITH_TIMEOUT(cancelling::keptCount(FileScenario::kSlowPeer), 0, 5000);
    }

    // A file that cannot be written (writes beyond a size fail, as on a full disk): the job's
    // row offers a resume at once, its destination marked partial, and says why. Its x takes
    // the partial file away and the job is no longer kept (only the row went: the cut file
    // stayed and the job came back in the next session); a resume, once there is room,
    // finishes it byte for byte.
    void aFailedJobCanBeResumedOrCancelledAtOnce_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<bool>("resume");
        QTest::newRow("receive, x") << true << false;
        QTest::newRow("receive, resume") << true << true;
        QTest::newRow("send, x") << false << false;
        QTest::newRow("send, resume") << false << true;
    }
    void aFailedJobCanBeResumedOrCancelledAtOnce()
    {
        QFETCH(bool, receive);
        QFETCH(bool, resume);
        const QString tag = QStringLiteral("full-%1-%2").arg(receive ? 1 : 0).arg(resume ? 1 : 0);
        const QString localFolder = localDir.filePath(tag);
        const QString peerFolder = QStringLiteral("/home/demo/") + tag;
        QDir().mkpath(localFolder);
        QDir().mkpath(slowHome() + QStringLiteral("/") + tag);
        const QString from = receive ? slowHome() + QStringLiteral("/") + tag : localFolder;
        const QString into = receive ? localFolder : slowHome() + QStringLiteral("/") + tag;
        const QByteArray b = cancelling::filled(3 * 1024 * 1024, 'f');
        FileScenario::write(from + QStringLiteral("/big/b.bin"), b);
        const QString arrived = into + QStringLiteral("/big/b.bin");

        FileSession s(*window, FileScenario::kSlowPeer);
        JobController *jobs = s.model->jobController();
        openFolders(s, peerFolder, localFolder);
        {
            cancelling::FileSizeLimit full(1024 * 1024);
            transfer(s, receive, QStringLiteral("big"));
            QTRY_VERIFY_WITH_TIMEOUT(jobs->jobTable.size() == 1 && jobs->jobTable.at(0).state != JobState::inProgress, 15000);
        }
        JobProgress failed = jobs->jobTable.at(0);
        QVERIFY2(failed.state == JobState::paused, qPrintable(QStringLiteral("state %1: %2").arg(int(failed.state)).arg(failed.err)));
        QVERIFY2(failed.getStatus(*window).contains(QStringLiteral("File too large")), qPrintable(failed.getStatus(*window)));
        QCOMPARE((receive ? localFolder : peerFolder) + QStringLiteral("/big"), failed.destination);
        QVERIFY(jobs->isPartialDestination(failed.destination, receive));
        QVERIFY2(QFileInfo(arrived).size() > 0 && QFileInfo(arrived).size() < b.size(), qPrintable(cancelling::describe(arrived)));
        QCOMPARE(cancelling::keptCount(FileScenario::kSlowPeer), 1);
        if (resume) {
            jobs->resumeJob(failed.id);
            QTRY_COMPARE_NE_WITH_TIMEOUT(jobs->jobTable.at(0).state, JobState::inProgress, 15000);
            QVERIFY2(jobs->jobTable.at(0).state == JobState::done, qPrintable(jobs->jobTable.at(0).err));
            QCOMPARE(cancelling::bytesOf(arrived), b);
        } else {
            cancelling::pressX(jobs, failed.id);
            QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(arrived), qPrintable(cancelling::describe(arrived)), 5000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(cancelling::keptCount(FileScenario::kSlowPeer), 0, 5000);
    }
};

TESSAVON_FILE_TEST_MAIN(FileTransferCancelTest)
#include "file_transfer_cancel_test.moc"
