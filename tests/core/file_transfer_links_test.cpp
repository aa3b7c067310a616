#include "support/file_scenario.h"

#include "common/overlay_dialog_manager.h"
#include "common/overlay_key_state.h"
#include "common/window_context.h"
#include "desktop/pages/file_transfer_dialogs.h"
#include "models/file_model.h"
#include "models/model.h"
#include "common/native_model.h"
#include "tessavon_impl.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

namespace {

QString linuxHome() { return FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo"); }
QString windowsHome() { return FileScenario::peerRoot(FileScenario::kWindowsPeer) + QStringLiteral("/Users/demo"); }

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
        window = std::make_unique<WindowContext>(DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->platformFFI().init(QStringLiteral("file transfer")));
    }

    // Sending into the peer's folder where a link there leads out: nothing arrives outside
    // (a link to a missing file used to create it; a link to a folder inside the destination
    // folder took the sent files, and a second send overwrote them).
    void sendingThroughALinkThatLeadsOutWritesNothingOutside_data()
    {
        QTest::addColumn<QString>("sent");     // the local entry sent to the peer's home
        QTest::addColumn<QString>("localFile"); // below the sent entry's folder on this computer
        QTest::addColumn<QString>("link");      // in the peer's home, leading to `outside`
        QTest::addColumn<bool>("toFolder");
        QTest::newRow("link to a missing file") << "trap.txt" << "trap.txt" << "trap.txt" << false;
        QTest::newRow("link to a folder inside the sent folder") << "box" << "box/data/inner.txt" << "box/data" << true;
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
        s.remote()->removeAction({FileScenario::entryNamed(s.remote(), QStringLiteral("onlylink"))}, false);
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
        s.remote()->removeAction({FileScenario::entryNamed(s.remote(), QStringLiteral("sub\\inner.txt"))}, false);
        QTRY_VERIFY_WITH_TIMEOUT(s.showsText(QStringLiteral("sub\\inner.txt")), 5000);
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
        const QStringList odd{QStringLiteral("quote\"d"), QStringLiteral("back\\slash"), QStringLiteral("new\nline\ttab"), QString::fromUtf8("Bücher 日本.txt")};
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
            const QString text = awaitTask(window->platformFFI().ffiBind().sessionReadLocalDirSync(sid, folder.path(), hidden));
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
                    QCOMPARE(qint64(e.value("modified_time").toDouble()), QFileInfo(folder.filePath(QStringLiteral("three.bin"))).lastModified().toSecsSinceEpoch());
            }
            QMap<QString, QPair<int, qint64>> want{{"three.bin", {4, 3}}, {"sub", {1, 0}}, {"to-file", {5, 3}}, {"to-dir", {2, 0}}, {"dangling", {5, 0}}};
            for (const QString &n : odd)
                want.insert(n, {4, 5});
            if (hidden)
                want.insert(QStringLiteral(".hidden"), {4, 1});
            QCOMPARE(got, want);
        }
    }
};

TESSAVON_FILE_TEST_MAIN(FileTransferLinksTest)
#include "file_transfer_links_test.moc"
