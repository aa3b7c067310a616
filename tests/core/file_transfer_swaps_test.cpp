#include "support/file_scenario.h"
#include "support/test_support.h"

#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "models/session/session.h"
#include "models/files/file_model.h"
#include "tessavon_impl.h"

#include <QAbstractButton>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace swaps {

// Puts an entry of a kind other than a regular file at `path`; false with the reason when this
// machine does not allow it (a device node needs the right to make one).
bool makeNode(const QString &kind, const QString &path, QString *why)
{
    const QByteArray p = QFile::encodeName(path);
    int rc = -1;
    if (kind == QLatin1String("fifo")) {
        rc = ::mkfifo(p.constData(), 0644);
    } else if (kind == QLatin1String("char device")) {
        rc = ::mknod(p.constData(), S_IFCHR | 0644, makedev(1, 5)); // endless zeros
    } else if (kind == QLatin1String("block device")) {
        rc = ::mknod(p.constData(), S_IFBLK | 0644, makedev(7, 0));
    } else if (kind == QLatin1String("socket")) {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (s >= 0 && size_t(p.size()) < sizeof addr.sun_path) {
            std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
            rc = ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        } else {
            errno = ENAMETOOLONG;
        }
        if (s >= 0)
            ::close(s);
    } else if (kind == QLatin1String("directory")) {
        rc = ::mkdir(p.constData(), 0755);
    }
    if (rc != 0)
        *why = QStringLiteral("cannot make a %1 here: %2").arg(kind, QString::fromLocal8Bit(std::strerror(errno)));
    return rc == 0;
}

// The kind of what is at `path` now, by its own stat.
QString kindAt(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("nothing");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    if (S_ISCHR(st.st_mode))
        return QStringLiteral("char device");
    if (S_ISBLK(st.st_mode))
        return QStringLiteral("block device");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("socket");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("directory");
    return S_ISREG(st.st_mode) ? QStringLiteral("file") : QStringLiteral("other");
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes that show where they came from: no run of them is all zeros.
QByteArray pattern(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char('a' + (i * 7 + i / 4096) % 26);
    return out;
}

} // namespace swaps

// What is not a regular file, put in place of a listed file (or of the file a job is about to
// write) at each moment a job can be paused: the job never waits on it, never reads or writes
// it, names it and goes on; every other file arrives byte for byte. Both directions.
class FileTransferSwapsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;
    QTemporaryDir localDir;
    int row = 0;

    static QString linuxHome() { return FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo"); }

private slots:
    void initTestCase()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }
    void cleanupTestCase()
    {
        CoreTestApi::instance().hold(QStringLiteral("transfer_before_file"), false);
        CoreTestApi::instance().hold(QStringLiteral("transfer_in_file"), false);
    }

    void aNonRegularFileSwappedInIsNeverOpenedForGood_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("moment"); // before the file's open, in its copy, in the overwrite question
        QTest::addColumn<bool>("atDestination");
        // Every kind where the kind decides what an open does (the source's open before the
        // file, the destination's once the question is answered); two kinds where the entry is
        // refused by its listing's stat or the file was open before the swap.
        const QStringList kinds{"fifo", "char device", "block device", "socket", "directory"};
        const std::initializer_list<std::tuple<const char *, bool, QStringList>> moments{
            {"before open", false, kinds},
            {"in question", true, kinds},
            {"before open", true, {"fifo", "char device"}},
            {"in copy", false, {"fifo", "char device"}},
            {"in question", false, {"fifo", "char device"}},
        };
        for (const bool receive : {true, false})
            for (const auto &[moment, atDestination, those] : moments)
                for (const QString &kind : those)
                    QTest::addRow("%s, %s, %s at the %s", receive ? "receive" : "send", qPrintable(kind), moment, atDestination ? "destination" : "source")
                        << receive << kind << QString::fromLatin1(moment) << atDestination;
    }
    void aNonRegularFileSwappedInIsNeverOpenedForGood()
    {
        QFETCH(bool, receive);
        QFETCH(QString, kind);
        QFETCH(QString, moment);
        QFETCH(bool, atDestination);
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo"), 10000);
        const QString tag = QStringLiteral("swap%1").arg(++row);
        const QString peerParent = linuxHome() + QStringLiteral("/") + tag;
        const QString localParent = localDir.filePath(tag);
        const QString source = (receive ? peerParent : localParent) + QStringLiteral("/race");
        const QString destination = (receive ? localParent : peerParent) + QStringLiteral("/race");
        QDir().mkpath(peerParent);
        QDir().mkpath(localParent);
        const bool inCopy = moment == QLatin1String("in copy");
        const bool inQuestion = moment == QLatin1String("in question");
        // In a copy the job holds after a file's first chunk: this one takes a few.
        const QByteArray a = swaps::pattern(1000), b = swaps::pattern(inCopy ? 9 * 1024 * 1024 : 3000);
        FileScenario::write(source + QStringLiteral("/d00/a.bin"), a);
        FileScenario::write(source + QStringLiteral("/d01/b.txt"), b);
        if (inQuestion)
            FileScenario::write(destination + QStringLiteral("/d01/b.txt"), "old");
        const QString swapped = (atDestination ? destination : source) + QStringLiteral("/d01/b.txt");

        const QString held = inCopy ? QStringLiteral("transfer_in_file") : QStringLiteral("transfer_before_file");
        if (!inQuestion)
            CoreTestApi::instance().hold(held, true);
        auto release = qScopeGuard([held] { CoreTestApi::instance().hold(held, false); });
        awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + tag));
        awaitTask(s.local()->openDirectory(localParent));
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + tag, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localParent, 10000);
        FileController *from = receive ? s.remote() : s.local();
        FileController *to = receive ? s.local() : s.remote();
        QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(from, QStringLiteral("race")).name.isEmpty(), 10000);
        awaitTask(from->sendFiles({FileScenario::entryNamed(from, QStringLiteral("race"))}, !receive, to->directoryData()));

        // The moment: listed and waiting before a file, inside the large file's copy, or asking.
        if (inQuestion)
            QTRY_VERIFY_WITH_TIMEOUT(s.button(QStringLiteral("overwriteOk")), 10000);
        else if (inCopy)
            QTRY_COMPARE_GT_WITH_TIMEOUT(QFileInfo(destination + QStringLiteral("/d01/b.txt")).size(), 0, 10000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!s.model->jobController()->jobTable.isEmpty() && s.model->jobController()->jobTable.first().fileCount == 2, 10000);
        if (QFileInfo::exists(swapped))
            QVERIFY(QFile::rename(swapped, swapped + QStringLiteral(".moved")));
        QString why;
        if (!swaps::makeNode(kind, swapped, &why))
            QSKIP(qPrintable(why));
        release.dismiss();
        CoreTestApi::instance().hold(held, false);
        if (inQuestion)
            s.button(QStringLiteral("overwriteOk"))->click();

        QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 15000);
        const JobProgress job = *s.endedJob();
        QCOMPARE(swaps::contents(destination + QStringLiteral("/d00/a.bin")), a);
        // What was put in stays what it is, untouched.
        QCOMPARE(swaps::kindAt(swapped), kind);
        if (atDestination || moment == QLatin1String("before open")) {
            // The file behind the swap is left out and named; the job does not call itself done.
            QCOMPARE(job.state, JobState::error);
            QVERIFY2(job.err.contains(QStringLiteral("not a regular file: d01/b.txt")), qPrintable(job.err));
            if (!atDestination)
                QCOMPARE(swaps::kindAt(destination + QStringLiteral("/d01/b.txt")), inQuestion ? QStringLiteral("file") : QStringLiteral("nothing"));
        } else {
            // Opened before the swap: the file as it was listed arrives, nothing more.
            QVERIFY2(job.state == JobState::done, qPrintable(job.err));
            QCOMPARE(swaps::contents(destination + QStringLiteral("/d01/b.txt")), b);
        }
    }

    // A folder of the destination moved out of the folder the user chose while the job copies
    // a file into it: the file already open may end where it went, no later file follows it.
    void aFolderMovedOutOfTheDestinationGetsNoLaterFile_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::newRow("receive") << true;
        QTest::newRow("send") << false;
    }
    void aFolderMovedOutOfTheDestinationGetsNoLaterFile()
    {
        QFETCH(bool, receive);
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo"), 10000);
        const QString tag = QStringLiteral("moved%1").arg(++row);
        const QString peerParent = linuxHome() + QStringLiteral("/") + tag;
        const QString localParent = localDir.filePath(tag);
        const QString source = (receive ? peerParent : localParent) + QStringLiteral("/race");
        const QString destination = (receive ? localParent : peerParent) + QStringLiteral("/race");
        const QString away = (receive ? localDir.filePath(tag + QStringLiteral("-away")) : peerParent + QStringLiteral("-away"));
        QDir().mkpath(peerParent);
        QDir().mkpath(localParent);
        QDir().mkpath(away);
        const QByteArray a = swaps::pattern(9 * 1024 * 1024), b = swaps::pattern(3000);
        FileScenario::write(source + QStringLiteral("/sub/a.bin"), a);
        FileScenario::write(source + QStringLiteral("/sub/b.bin"), b);

        const QString held = QStringLiteral("transfer_in_file");
        CoreTestApi::instance().hold(held, true);
        auto release = qScopeGuard([held] { CoreTestApi::instance().hold(held, false); });
        awaitTask(s.remote()->openDirectory(QStringLiteral("/home/demo/") + tag));
        awaitTask(s.local()->openDirectory(localParent));
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo/") + tag, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(s.local()->directory().path, localParent, 10000);
        FileController *from = receive ? s.remote() : s.local();
        FileController *to = receive ? s.local() : s.remote();
        QTRY_VERIFY_WITH_TIMEOUT(!FileScenario::entryNamed(from, QStringLiteral("race")).name.isEmpty(), 10000);
        awaitTask(from->sendFiles({FileScenario::entryNamed(from, QStringLiteral("race"))}, !receive, to->directoryData()));

        // In the copy of sub/a.bin: its folder goes out of the chosen folder.
        QTRY_COMPARE_GT_WITH_TIMEOUT(QFileInfo(destination + QStringLiteral("/sub/a.bin")).size(), 0, 10000);
        QVERIFY(QFile::rename(destination + QStringLiteral("/sub"), away + QStringLiteral("/sub")));
        release.dismiss();
        CoreTestApi::instance().hold(held, false);

        QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 15000);
        const JobProgress job = *s.endedJob();
        QCOMPARE(swaps::kindAt(away + QStringLiteral("/sub/b.bin")), QStringLiteral("nothing"));
        QCOMPARE(job.state, JobState::error);
    }
};

TESSAVON_FILE_TEST_MAIN(FileTransferSwapsTest)
#include "file_transfer_swaps_test.moc"
