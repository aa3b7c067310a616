#include "support/file_scenario.h"
#include "support/test_support.h"

#include "foundation/overlay_dialog_manager.h"
#include "foundation/overlay_key_state.h"
#include "foundation/window_context.h"
#include "pages/file_transfer_dialogs.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "models/files/path_util.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScopeGuard>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString linuxHome()
{
    return FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo");
}
QString windowsHome()
{
    return FileScenario::peerRoot(FileScenario::kWindowsPeer) + QStringLiteral("/Users/demo");
}

// A file by its name's bytes, which need not be UTF-8.
void writeRaw(const QByteArray &path, const QByteArray &data)
{
    const int slash = int(path.lastIndexOf('/'));
    QDir().mkpath(QFile::decodeName(path.left(slash)));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QCOMPARE_GE(fd, 0);
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}
// Its contents, or a null array when there is no such file.
QByteArray readRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return {};
    QByteArray out(0, '\0');
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        out.append(buf, n);
    ::close(fd);
    return out;
}

} // namespace

// Links in the simulated peer's folder, and names that are not one entry on the peer's side:
// nothing is read, written or removed outside the folders the user chose.
class FileTransferLinksTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;
    QTemporaryDir localDir;
    QTemporaryDir outside; // beside the peer's folder, never to be touched through it

private slots:
    void initTestCase()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
    }

    // Sending into the peer's folder where a link there leads out: nothing arrives outside
    // (a link to a missing file used to create it; a link to a folder inside the destination
    // folder took the sent files, and a second send overwrote them).
    void sendingThroughALinkThatLeadsOutWritesNothingOutside_data()
    {
        QTest::addColumn<QString>("sent");      // the local entry sent to the peer's home
        QTest::addColumn<QString>("localFile"); // below the sent entry's folder on this computer
        QTest::addColumn<QString>("link");      // in the peer's home, leading to `outside`
        QTest::addColumn<bool>("toFolder");
        QTest::newRow("link to a missing file") << "trap.txt"
                                                << "trap.txt"
                                                << "trap.txt" << false;
        QTest::newRow("link to a folder inside the sent folder") << "box"
                                                                 << "box/data/inner.txt"
                                                                 << "box/data" << true;
    }
    void sendingThroughALinkThatLeadsOutWritesNothingOutside()
    {
        QFETCH(QString, sent);
        QFETCH(QString, localFile);
        QFETCH(QString, link);
        QFETCH(bool, toFolder);
        QTemporaryDir target;
        const QString linkTarget = toFolder ? target.path() : target.filePath(QStringLiteral("made.txt"));
        QDir().mkpath(QFileInfo(linuxHome() + QLatin1Char('/') + link).path());
        QVERIFY(QFile::link(linkTarget, linuxHome() + QLatin1Char('/') + link));
        const QString src = localDir.filePath(QStringLiteral("send-") + sent);
        FileScenario::write(src + QLatin1Char('/') + localFile, "sent");

        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo"), 5000);
        awaitTask(s.local()->openDirectory(src));
        QTRY_VERIFY(!FileScenario::entryNamed(s.local(), sent).name.isEmpty());
        // Twice: a second send must not overwrite what a first one left.
        for (int i = 0; i < 2; ++i) {
            awaitTask(s.local()->sendFiles({FileScenario::entryNamed(s.local(), sent)}, true, s.remote()->directoryData()));
            QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 10000);
            QCOMPARE(s.endedJob()->state, JobState::error);
            s.model->jobController()->jobTable.clear();
        }
        QCOMPARE(FileScenario::snapshot(target.path()), (QMap<QString, QByteArray>{}));
        QFile::remove(linuxHome() + QLatin1Char('/') + link);
    }

    // Receiving a folder that holds a link leading out: the files inside arrive, the outside
    // file does not, and the job names what it left out.
    void receivingAFolderWithALinkOutLeavesTheLinkOut()
    {
        FileScenario::write(outside.filePath(QStringLiteral("secret.txt")), "outside secret");
        FileScenario::write(linuxHome() + QStringLiteral("/shelf/inside.txt"), "inside");
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret.txt")), linuxHome() + QStringLiteral("/shelf/secret.txt")));
        const QString down = localDir.filePath(QStringLiteral("down"));
        QDir().mkpath(down);

        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo"), 5000);
        awaitTask(s.local()->openDirectory(down));
        QTRY_VERIFY(!FileScenario::entryNamed(s.remote(), QStringLiteral("shelf")).name.isEmpty());
        awaitTask(s.remote()->sendFiles({FileScenario::entryNamed(s.remote(), QStringLiteral("shelf"))}, false, s.local()->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 10000);
        QCOMPARE(s.endedJob()->state, JobState::error);
        QVERIFY2(s.endedJob()->err.contains(QStringLiteral("secret.txt")), qPrintable(s.endedJob()->err));
        QCOMPARE(FileScenario::snapshot(down), (QMap<QString, QByteArray>{{"shelf/", {}}, {"shelf/inside.txt", "inside"}}));
    }

    // A folder holding only a link is not "empty": its removal asks about the link, removes
    // the link itself and then the folder; what the link leads to stays.
    void aFolderHoldingOnlyALinkIsRemovedWithTheLink()
    {
        FileScenario::write(outside.filePath(QStringLiteral("keep.txt")), "keep");
        QDir().mkpath(linuxHome() + QStringLiteral("/onlylink"));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("keep.txt")), linuxHome() + QStringLiteral("/onlylink/l.txt")));

        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo"), 5000);
        QTRY_VERIFY(!FileScenario::entryNamed(s.remote(), QStringLiteral("onlylink")).name.isEmpty());
        runDetached(s.remote()->removeAction({FileScenario::entryNamed(s.remote(), QStringLiteral("onlylink"))}, false));
        QTRY_VERIFY_WITH_TIMEOUT(s.button(QStringLiteral("OK")), 5000);
        QVERIFY(s.showsText(QStringLiteral("/home/demo/onlylink/l.txt")));
        s.button(QStringLiteral("OK"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(linuxHome() + QStringLiteral("/onlylink")), 5000);
        QTRY_VERIFY(s.endedJob());
        QCOMPARE(s.endedJob()->state, JobState::done);
        QCOMPARE(QFile(outside.filePath(QStringLiteral("keep.txt"))).size(), 4);
    }

    // On a Windows peer an entry listed as "sub\inner.txt" is not one file there: its delete
    // is refused with a message and the real sub\inner.txt stays.
    void aWindowsNameHoldingABackslashIsNotDeleted()
    {
        FileScenario::write(windowsHome() + QStringLiteral("/sub/inner.txt"), "the real one");
        FileScenario::write(windowsHome() + QStringLiteral("/sub\\inner.txt"), "odd name");

        FileSession s(*window, FileScenario::kWindowsPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("C:\\Users\\demo"), 5000);
        QTRY_VERIFY(!FileScenario::entryNamed(s.remote(), QStringLiteral("sub\\inner.txt")).name.isEmpty());
        CoreTestApi::instance().clearCalls();
        runDetached(s.remote()->removeAction({FileScenario::entryNamed(s.remote(), QStringLiteral("sub\\inner.txt"))}, false));
        // Named as every view shows names: its backslash doubled.
        QTRY_VERIFY_WITH_TIMEOUT(s.showsText(QStringLiteral("sub\\\\inner.txt")), 5000);
        if (QAbstractButton *ok = s.button(QStringLiteral("OK")))
            ok->click();
        QTRY_VERIFY_WITH_TIMEOUT(!s.button(QStringLiteral("OK")), 5000);
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("session_remove_file")).isEmpty());
        QVERIFY(s.model->jobController()->jobTable.isEmpty());
        QVERIFY(QFileInfo::exists(windowsHome() + QStringLiteral("/sub/inner.txt")));
        QVERIFY(QFileInfo::exists(windowsHome() + QStringLiteral("/sub\\inner.txt")));
    }

    // The removal read of a Windows peer's folder leaves out a name holding a backslash: it
    // would name another file there.
    void aWindowsRemovalReadLeavesOutBackslashNames()
    {
        FileScenario::write(windowsHome() + QStringLiteral("/pair/a/b.txt"), "real");
        FileScenario::write(windowsHome() + QStringLiteral("/pair/a\\b.txt"), "odd");
        FileSession s(*window, FileScenario::kWindowsPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("C:\\Users\\demo"), 5000);
        const int id = JobID::of(*window).next();
        auto read = s.model->fileFetcher()->fetchDirectoryRecursiveToRemove(id, QStringLiteral("C:\\Users\\demo\\pair"), false);
        const FileDirectory listing = awaitTask(std::move(read));
        QStringList names;
        for (const Entry &e : listing.entries)
            names << e.name;
        QCOMPARE(names, QStringList{QStringLiteral("a\\b.txt")});
    }

    // The local listing (written as JSON text in one pass over the folder) names every entry
    // as it is, with the kind and size of what a link leads to, and hidden names only when
    // asked for.
    void aLocalListingNamesEveryEntryAsItIs()
    {
        QTemporaryDir folder;
        const QStringList odd{QStringLiteral("quote\"d"), QStringLiteral("back\\slash"), QStringLiteral("new\nline\ttab"),
                              QString::fromUtf8("Bücher 日本.txt")};
        for (const QString &n : odd)
            FileScenario::write(folder.filePath(n), "12345");
        FileScenario::write(folder.filePath(QStringLiteral(".hidden")), "h");
        FileScenario::write(folder.filePath(QStringLiteral("three.bin")), "abc");
        QDir().mkpath(folder.filePath(QStringLiteral("sub")));
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("three.bin")), folder.filePath(QStringLiteral("to-file"))));
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("sub")), folder.filePath(QStringLiteral("to-dir"))));
        QVERIFY(QFile::link(folder.filePath(QStringLiteral("missing")), folder.filePath(QStringLiteral("dangling"))));
        const QUuid sid = QUuid::createUuid();
        for (const bool hidden : {false, true}) {
            const QString text = awaitTask(window->coreBridge().binding().sessionReadLocalDirSync(sid, folder.path(), hidden));
            QJsonParseError err{};
            const QJsonObject o = QJsonDocument::fromJson(text.toUtf8(), &err).object();
            QCOMPARE(err.error, QJsonParseError::NoError);
            QCOMPARE(o.value("path").toString(), folder.path());
            QCOMPARE(o.value("id").toInt(-1), 0);
            QMap<QString, QPair<int, qint64>> got;
            for (const QJsonValue &v : o.value("entries").toArray()) {
                const QJsonObject e = v.toObject();
                got.insert(e.value("name").toString(), {e.value("entry_type").toInt(), qint64(e.value("size").toDouble())});
                if (e.value("name").toString() == QLatin1String("three.bin"))
                    QCOMPARE(qint64(e.value("modified_time").toDouble()),
                             QFileInfo(folder.filePath(QStringLiteral("three.bin"))).lastModified().toSecsSinceEpoch());
            }
            QMap<QString, QPair<int, qint64>> want{
                {"three.bin", {4, 3}}, {"sub", {1, 0}}, {"to-file", {5, 3}}, {"to-dir", {2, 0}}, {"dangling", {5, 0}}};
            for (const QString &n : odd)
                want.insert(n, {4, 5});
            if (hidden)
                want.insert(QStringLiteral(".hidden"), {4, 1});
            QCOMPARE(got, want);
        }
    }

    // A name that is not UTF-8 is the entry the file system holds: listed apart from the valid
    // name it used to be shown as (both were "bad\uFFFD.txt", and deleting one removed the
    // other), received byte for byte, alone and inside a folder, and deleted itself.
    void aNameThatIsNotUtf8IsAnEntryOfItsOwn()
    {
        const QByteArray home = QFile::encodeName(linuxHome());
        const QByteArray invalid("bad\xff.txt"), valid("bad\xef\xbf\xbd.txt");
        writeRaw(home + "/" + invalid, "raw");
        writeRaw(home + "/" + valid, "valid!");
        writeRaw(home + "/rawdir/in\xfe.txt", "inside");
        const QString down = localDir.filePath(QStringLiteral("raw-down"));
        QDir().mkpath(down);

        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo"), 5000);
        awaitTask(s.local()->openDirectory(down));
        QTRY_VERIFY(!FileScenario::entryNamed(s.remote(), QStringLiteral("rawdir")).name.isEmpty());
        QStringList shown;
        for (const Entry &e : s.remote()->directory().entries)
            if (PathUtil::displayText(e.name).startsWith(QStringLiteral("bad")))
                shown << PathUtil::displayText(e.name);
        shown.sort();
        QCOMPARE(shown, (QStringList{QStringLiteral("bad\\xff.txt"), QString::fromUtf8("bad\xef\xbf\xbd.txt")}));
        Entry raw;
        for (const Entry &e : s.remote()->directory().entries)
            if (PathUtil::displayText(e.name) == QLatin1String("bad\\xff.txt"))
                raw = e;
        QCOMPARE(raw.size, 3);

        // Received, alone and in a folder: the same bytes arrive.
        awaitTask(s.remote()->sendFiles({raw, FileScenario::entryNamed(s.remote(), QStringLiteral("rawdir"))}, false, s.local()->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(s.model->jobController()->jobTable.size() == 2 && s.endedJob() &&
                                     s.model->jobController()->jobTable.first().state != JobState::inProgress,
                                 10000);
        for (const JobProgress &p : s.model->jobController()->jobTable)
            QVERIFY2(p.state == JobState::done, qPrintable(p.err));
        const QByteArray localDown = QFile::encodeName(down);
        QCOMPARE(readRaw(localDown + "/" + invalid), QByteArray("raw"));
        QCOMPARE(readRaw(localDown + "/rawdir/in\xfe.txt"), QByteArray("inside"));
        QVERIFY(!QFileInfo::exists(down + QString::fromUtf8("/bad\xef\xbf\xbd.txt")));

        // Deleted: that entry goes, the valid name stays.
        s.model->jobController()->jobTable.clear();
        runDetached(s.remote()->removeAction({raw}, false));
        QTRY_VERIFY_WITH_TIMEOUT(s.button(QStringLiteral("OK")), 5000);
        QVERIFY(s.showsText(QStringLiteral("bad\\xff.txt")));
        s.button(QStringLiteral("OK"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(readRaw(home + "/" + invalid).isNull(), 5000);
        QCOMPARE(readRaw(home + "/" + valid), QByteArray("valid!"));

        // Sent back from this computer, then renamed on the peer: the same entry each time.
        Entry localRaw;
        QTRY_VERIFY_WITH_TIMEOUT(!(localRaw = FileScenario::entryNamed(s.local(), raw.name)).name.isEmpty(), 5000);
        s.model->jobController()->jobTable.clear();
        awaitTask(s.local()->sendFiles({localRaw}, true, s.remote()->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 10000);
        QCOMPARE(s.endedJob()->state, JobState::done);
        QCOMPARE(readRaw(home + "/" + invalid), QByteArray("raw"));
        const int id = JobID::of(*window).next();
        awaitTask(window->coreBridge().binding().sessionRenameFile(s.session->sessionId, id, raw.path, QStringLiteral("fixed.txt"), true));
        QTRY_COMPARE_WITH_TIMEOUT(readRaw(home + "/fixed.txt"), QByteArray("raw"), 5000);
        QVERIFY(readRaw(home + "/" + invalid).isNull());
        QCOMPARE(readRaw(home + "/" + valid), QByteArray("valid!"));
    }

    // Every name keeps its bytes through a listing and a receive, and shows what it holds:
    // bytes that are not UTF-8 (and a private-use character that would read as such a byte)
    // as \xNN, valid characters as themselves.
    void namesKeepTheirBytesThroughAListingAndAReceive_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a lone byte") << QByteArray("k\xff.txt") << QStringLiteral("k\\xff.txt");
        QTest::newRow("a cut sequence") << QByteArray("k\xe2\x82.txt") << QStringLiteral("k\\xe2\\x82.txt");
        QTest::newRow("an overlong slash") << QByteArray("k\xc0\xaf.txt") << QStringLiteral("k\\xc0\\xaf.txt");
        QTest::newRow("an encoded surrogate") << QByteArray("k\xed\xa0\x80.txt") << QStringLiteral("k\\xed\\xa0\\x80.txt");
        QTest::newRow("a private-use character") << QByteArray("k\xee\xbe\x80.txt") << QStringLiteral("k\\xee\\xbe\\x80.txt");
        QTest::newRow("valid text") << QByteArray("k\xc3\xa9\xf0\x9f\x93\x81.txt") << QString::fromUtf8("k\xc3\xa9\xf0\x9f\x93\x81.txt");
    }
    void namesKeepTheirBytesThroughAListingAndAReceive()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        const QByteArray folder = QFile::encodeName(linuxHome()) + "/bytes-" + QByteArray(QTest::currentDataTag()).replace(' ', '-');
        writeRaw(folder + "/" + name, name);
        const QString down = localDir.filePath(QStringLiteral("bytes-down-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QDir().mkpath(down);
        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo"), 5000);
        awaitTask(s.remote()->openDirectory(QFile::decodeName(folder).mid(FileScenario::peerRoot(FileScenario::kLinuxPeer).size())));
        awaitTask(s.local()->openDirectory(down));
        QTRY_COMPARE(s.remote()->directory().entries.size(), 1);
        const Entry e = s.remote()->directory().entries.first();
        QCOMPARE(PathUtil::displayText(e.name), shown);
        awaitTask(s.remote()->sendFiles({e}, false, s.local()->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 10000);
        QVERIFY2(s.endedJob()->state == JobState::done, qPrintable(s.endedJob()->err));
        QCOMPARE(readRaw(QFile::encodeName(down) + "/" + name), name);
    }

    // A link put in place of a folder while a job waits between its files leads nowhere: the
    // file behind it is refused and named, nothing outside is read or written, the job says
    // so. Both ways, with the kernel's resolution below a folder and with the walk.
    void aLinkSwappedInDuringAJobIsRefused_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<bool>("walk");
        QTest::newRow("send, kernel") << false << false;
        QTest::newRow("send, walk") << false << true;
        QTest::newRow("receive, kernel") << true << false;
        QTest::newRow("receive, walk") << true << true;
    }
    void aLinkSwappedInDuringAJobIsRefused()
    {
        QFETCH(bool, receive);
        QFETCH(bool, walk);
        if (walk)
            qputenv("TESSAVON_CORE_NO_OPENAT2", "1");
        auto unset = qScopeGuard([] { qunsetenv("TESSAVON_CORE_NO_OPENAT2"); });
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1String(", "), QLatin1String("-"));
        QTemporaryDir far; // outside every folder of the job
        FileScenario::write(far.filePath(QStringLiteral("b.txt")), "outside");
        const QString peerRace = linuxHome() + QStringLiteral("/race-") + tag;
        const QString localParent = localDir.filePath(QStringLiteral("race-") + tag);
        const QString localRace = localParent + QStringLiteral("/race-") + tag;
        QDir().mkpath(localParent);
        const QString source = receive ? peerRace : localRace;
        FileScenario::write(source + QStringLiteral("/d00/a.bin"), QByteArray(1024, 'a'));
        FileScenario::write(source + QStringLiteral("/d01/b.txt"), "inside");

        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo"), 5000);
        awaitTask(s.local()->openDirectory(localParent));
        FileController *from = receive ? s.remote() : s.local();
        FileController *to = receive ? s.local() : s.remote();
        QTRY_VERIFY(!FileScenario::entryNamed(from, QStringLiteral("race-") + tag).name.isEmpty());
        CoreTestApi::instance().hold(QStringLiteral("transfer_before_file"), true);
        auto release = qScopeGuard([] { CoreTestApi::instance().hold(QStringLiteral("transfer_before_file"), false); });
        awaitTask(from->sendFiles({FileScenario::entryNamed(from, QStringLiteral("race-") + tag)}, !receive, to->directoryData()));
        // Listed, its folders made: the job waits before its first file.
        QTRY_VERIFY_WITH_TIMEOUT(!s.model->jobController()->jobTable.isEmpty() && s.model->jobController()->jobTable.first().fileCount == 2, 10000);
        const QString swapped = peerRace + QStringLiteral("/d01");
        QTRY_VERIFY(QFileInfo(swapped).isDir());
        QVERIFY(QDir().rename(swapped, peerRace + QStringLiteral("/d01-moved")));
        QVERIFY(QFile::link(far.path(), swapped));
        release.dismiss();
        CoreTestApi::instance().hold(QStringLiteral("transfer_before_file"), false);
        QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 10000);
        QCOMPARE(s.endedJob()->state, JobState::error);
        QVERIFY2(s.endedJob()->err.contains(QStringLiteral("outside the folder: d01/b.txt")), qPrintable(s.endedJob()->err));
        QVERIFY2(!s.endedJob()->err.contains(FileScenario::dir().path()), qPrintable(s.endedJob()->err));
        QCOMPARE(FileScenario::snapshot(far.path()), (QMap<QString, QByteArray>{{"b.txt", "outside"}}));
        const QString arrived = receive ? localRace : peerRace;
        QCOMPARE(readRaw(QFile::encodeName(arrived + QStringLiteral("/d00/a.bin"))), QByteArray(1024, 'a'));
        if (receive)
            QVERIFY(!QFileInfo::exists(localRace + QStringLiteral("/d01/b.txt")));
        s.model->jobController()->jobTable.clear();
        QFile::remove(swapped);
    }

    // One link to nothing inside a received folder ended the whole job with this machine's
    // path of the peer's folder; now it is left out and named, and the rest arrives.
    void aLinkToNothingIsLeftOutAndTheRestArrives()
    {
        FileScenario::write(linuxHome() + QStringLiteral("/dangling/normal.txt"), "normal");
        FileScenario::write(linuxHome() + QStringLiteral("/dangling/inner/in.txt"), "in");
        FileScenario::write(linuxHome() + QStringLiteral("/dangling/zz.txt"), "last");
        QVERIFY(QFile::link(QStringLiteral("../../Documents"), linuxHome() + QStringLiteral("/dangling/docs")));
        const QString down = localDir.filePath(QStringLiteral("dangling-down"));
        QDir().mkpath(down);

        FileSession s(*window, FileScenario::kLinuxPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("/home/demo"), 5000);
        awaitTask(s.local()->openDirectory(down));
        QTRY_VERIFY(!FileScenario::entryNamed(s.remote(), QStringLiteral("dangling")).name.isEmpty());
        awaitTask(s.remote()->sendFiles({FileScenario::entryNamed(s.remote(), QStringLiteral("dangling"))}, false, s.local()->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 10000);
        QCOMPARE(s.endedJob()->state, JobState::error);
        QVERIFY2(s.endedJob()->err.contains(QStringLiteral("docs")), qPrintable(s.endedJob()->err));
        QVERIFY2(!s.endedJob()->err.contains(FileScenario::dir().path()), qPrintable(s.endedJob()->err));
        QCOMPARE(FileScenario::snapshot(down), (QMap<QString, QByteArray>{{"dangling/", {}},
                                                                          {"dangling/inner/", {}},
                                                                          {"dangling/inner/in.txt", "in"},
                                                                          {"dangling/normal.txt", "normal"},
                                                                          {"dangling/zz.txt", "last"}}));
    }

    // A folder from a Windows peer wrote names that a single entry may not have; now the rule
    // is one: they are left out and named, and the folder's other files arrive.
    void aWindowsFolderKeepsTheNameRuleOfASingleFile()
    {
        const QString win = windowsHome() + QStringLiteral("/winnames");
        FileScenario::write(win + QStringLiteral("/sub/inner.txt"), "real");
        FileScenario::write(win + QStringLiteral("/sub\\inner.txt"), "odd");
        FileScenario::write(win + QStringLiteral("/a:b.txt"), "colon");
        FileScenario::write(win + QStringLiteral("/C:\\evil.txt"), "evil");
        FileScenario::write(win + QStringLiteral("/ok.txt"), "ok");
        const QString down = localDir.filePath(QStringLiteral("win-down"));
        QDir().mkpath(down);

        FileSession s(*window, FileScenario::kWindowsPeer);
        QTRY_COMPARE_WITH_TIMEOUT(s.remote()->directory().path, QStringLiteral("C:\\Users\\demo"), 5000);
        awaitTask(s.local()->openDirectory(down));
        QTRY_VERIFY(!FileScenario::entryNamed(s.remote(), QStringLiteral("winnames")).name.isEmpty());
        awaitTask(s.remote()->sendFiles({FileScenario::entryNamed(s.remote(), QStringLiteral("winnames"))}, false, s.local()->directoryData()));
        QTRY_VERIFY_WITH_TIMEOUT(s.endedJob(), 10000);
        QCOMPARE(s.endedJob()->state, JobState::error);
        const QString err = s.endedJob()->err;
        QVERIFY2(err.startsWith(JobProgress::kInvalidNamesPrefix), qPrintable(err));
        for (const char *n : {"sub\\inner.txt", "a:b.txt", "C:\\evil.txt"})
            QVERIFY2(err.contains(QLatin1String(n)), qPrintable(err));
        QCOMPARE(FileScenario::snapshot(down),
                 (QMap<QString, QByteArray>{{"winnames/", {}}, {"winnames/ok.txt", "ok"}, {"winnames/sub/", {}}, {"winnames/sub/inner.txt", "real"}}));
    }
};

TESSAVON_FILE_TEST_MAIN(FileTransferLinksTest)
#include "file_transfer_links_test.moc"
