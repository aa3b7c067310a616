#include "support/file_scenario.h"
#include "support/test_support.h"

#include "foundation/window_context.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/files/file_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

QString linuxHome()
{
    return FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo");
}

// A file-transfer session whose folder listings and empty-folder records the test takes over
// once the peer's home has been shown: what arrives is noted in order ("file_dir <path>",
// "empty_dirs <path>").
struct RecordedSession {
    RecordedSession(WindowContext &window, const QString &peer)
    {
        session = std::make_unique<Session>(window);
        FileModel *files = FileModel::of(session.get());
        SessionRequest a;
        a.id = peer;
        a.type = WindowType::FileTransfer;
        session->start(a);
        ready = QTest::qWaitFor([files] { return !files->remoteController()->directory().path.isEmpty(); }, scaledTimeout(10000));
        auto noted = arrived;
        auto values = arrivedValues;
        auto note = [noted, values](const char *name) {
            return [noted, values, name](QJsonObject event) -> Task<void> {
                const QJsonObject value = QJsonDocument::fromJson(event.value(QStringLiteral("value")).toString().toUtf8()).object();
                noted->append(QLatin1String(name) + QLatin1Char(' ') + value.value(QStringLiteral("path")).toString());
                values->append(value);
                co_return;
            };
        };
        session->eventDecoder()->registerExternalHandler(QStringLiteral("file_dir"), note("file_dir"));
        session->eventDecoder()->registerExternalHandler(QStringLiteral("empty_dirs"), note("empty_dirs"));
    }
    ~RecordedSession() { awaitTask(session->close(true)); }
    TessavonImpl &core() { return session->bind(); }

    std::unique_ptr<Session> session;
    bool ready = false;
    std::shared_ptr<QStringList> arrived = std::make_shared<QStringList>();
    // The value of each of them, in the same order.
    std::shared_ptr<QList<QJsonObject>> arrivedValues = std::make_shared<QList<QJsonObject>>();
};

} // namespace

// Reads of the peer's folders: the listing is made on the stand-in's worker, not on the
// caller's (the interface's GUI) thread, and the reads of a session are answered in order.
class RemoteDirReadsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowContext> window;

private slots:
    void initTestCase()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("file transfer")));
        FileScenario::write(linuxHome() + QStringLiteral("/few/one.txt"), "1");
        for (int i = 0; i < 3000; ++i)
            FileScenario::write(linuxHome() + QStringLiteral("/many/file %1.txt").arg(i), "x");
    }

    // Covers the listing of a large remote folder being made on the caller's thread, which
    // froze the window for seconds: while the worker is held, a later event the caller's
    // thread posts arrives and the listing does not.
    void theListingIsNotMadeOnTheCallersThread_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("folder read") << "session_read_remote_dir";
        QTest::newRow("read before removal") << "session_read_dir_to_remove_recursive";
    }
    void theListingIsNotMadeOnTheCallersThread()
    {
        QFETCH(QString, op);
        RecordedSession s(*window, QLatin1String(FileScenario::kLinuxPeer));
        QVERIFY(s.ready);
        const QString folder = QStringLiteral("/home/demo/few");
        CoreTestApi::instance().hold(op, true);
        auto holdGuard = qScopeGuard([&] { CoreTestApi::instance().hold(op, false); });
        auto reading = op == QLatin1String("session_read_remote_dir")
                           ? s.core().sessionReadRemoteDir(s.session->sessionId, folder, false)
                           : s.core().sessionReadDirToRemoveRecursive(s.session->sessionId, 7, folder, true, false);
        awaitTask(s.core().sessionReadRemoteEmptyDirsRecursiveSync(s.session->sessionId, QStringLiteral("/home/demo"), false));
        QTRY_VERIFY(s.arrived->contains(QStringLiteral("empty_dirs /home/demo")));
        QCOMPARE(*s.arrived, QStringList{QStringLiteral("empty_dirs /home/demo")});

        holdGuard.dismiss();
        CoreTestApi::instance().hold(op, false);
        awaitTask(std::move(reading));
        QTRY_COMPARE(s.arrived->size(), 2);
        QCOMPARE(s.arrived->last(), QStringLiteral("file_dir ") + folder);
    }

    // Covers the stand-in reading a folder of this computer on the caller's thread (the window
    // froze for seconds on a folder of a hundred thousand files): while the worker is held,
    // the read has not happened yet, so what is added meanwhile is in its answer.
    void aLocalReadIsNotMadeOnTheCallersThread_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("folder read") << "session_read_local_dir_sync";
        QTest::newRow("empty folders") << "session_read_local_empty_dirs_recursive_sync";
    }
    void aLocalReadIsNotMadeOnTheCallersThread()
    {
        QFETCH(QString, op);
        RecordedSession s(*window, QLatin1String(FileScenario::kLinuxPeer));
        QVERIFY(s.ready);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("before")));
        CoreTestApi::instance().hold(op, true);
        auto holdGuard = qScopeGuard([&] { CoreTestApi::instance().hold(op, false); });
        auto reading = op == QLatin1String("session_read_local_dir_sync")
                           ? s.core().sessionReadLocalDirSync(s.session->sessionId, folder.path(), false)
                           : s.core().sessionReadLocalEmptyDirsRecursiveSync(s.session->sessionId, folder.path(), false);
        QVERIFY(!reading.isReady());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("after")));
        holdGuard.dismiss();
        CoreTestApi::instance().hold(op, false);
        const QString answer = awaitTask(std::move(reading));
        QVERIFY2(answer.contains(QStringLiteral("before")), qPrintable(answer));
        QVERIFY2(answer.contains(QStringLiteral("after")), qPrintable(answer));
    }

    // Covers the scan of the peer's empty folders before a folder is received being made on
    // the caller's thread (a 20,000-file folder held the window for 54 ms): while the scan's
    // worker is held, the scan has not happened yet, so a folder made meanwhile is in the
    // answer.
    void theEmptyFolderScanIsNotMadeOnTheCallersThread()
    {
        RecordedSession s(*window, QLatin1String(FileScenario::kLinuxPeer));
        QVERIFY(s.ready);
        const QString op = QStringLiteral("session_read_remote_empty_dirs_recursive_sync");
        CoreTestApi::instance().hold(op, true);
        auto holdGuard = qScopeGuard([&] { CoreTestApi::instance().hold(op, false); });
        QVERIFY(QDir().mkpath(linuxHome() + QStringLiteral("/scan/before")));
        auto scanning = s.core().sessionReadRemoteEmptyDirsRecursiveSync(s.session->sessionId, QStringLiteral("/home/demo/scan"), false);
        QVERIFY(QDir().mkpath(linuxHome() + QStringLiteral("/scan/after")));
        holdGuard.dismiss();
        CoreTestApi::instance().hold(op, false);
        awaitTask(std::move(scanning));
        QTRY_VERIFY(s.arrived->contains(QStringLiteral("empty_dirs /home/demo/scan")));
        const QJsonObject value = s.arrivedValues->at(int(s.arrived->indexOf(QStringLiteral("empty_dirs /home/demo/scan"))));
        QStringList found;
        for (const QJsonValue &d : value.value(QStringLiteral("empty_dirs")).toArray())
            found << d.toObject().value(QStringLiteral("path")).toString();
        found.sort();
        QCOMPARE(found, (QStringList{QStringLiteral("/home/demo/scan/after"), QStringLiteral("/home/demo/scan/before")}));
    }

    // Covers a read of a large folder failing with "Failed to read dir, timeout" while the
    // stand-in was still reading it: the call was answered at once, so the interface's
    // time-out ran from the request, not from the read. While the files worker is busy with
    // an earlier read (held), a later read is not answered, and it is once the worker has it.
    void aReadIsAnsweredOnceItsFolderIsRead()
    {
        RecordedSession s(*window, QLatin1String(FileScenario::kLinuxPeer));
        QVERIFY(s.ready);
        const QString busy = QStringLiteral("session_read_dir_to_remove_recursive");
        CoreTestApi::instance().hold(busy, true);
        auto holdGuard = qScopeGuard([&] { CoreTestApi::instance().hold(busy, false); });
        auto before = s.core().sessionReadDirToRemoveRecursive(s.session->sessionId, 9, QStringLiteral("/home/demo/many"), true, false);
        auto reading = s.core().sessionReadRemoteDir(s.session->sessionId, QStringLiteral("/home/demo/few"), false);
        // An answer and an event that come after the read's answer would have come.
        awaitTask(s.core().sessionReadRemoteEmptyDirsRecursiveSync(s.session->sessionId, QStringLiteral("/home/demo"), false));
        QTRY_VERIFY(s.arrived->contains(QStringLiteral("empty_dirs /home/demo")));
        QVERIFY(!reading.isReady());

        holdGuard.dismiss();
        CoreTestApi::instance().hold(busy, false);
        awaitTask(std::move(before));
        awaitTask(std::move(reading));
        QTRY_VERIFY(s.arrived->contains(QStringLiteral("file_dir /home/demo/few")));
    }

    // A long folder (read by several threads) with names that need escaping, links and a
    // subfolder: this computer's listing and the peer's (a JSON string inside its event)
    // hold every entry once, with its kind and size, and nothing else.
    void aLongFolderIsListedWholeBothWays()
    {
        const QString folder = linuxHome() + QStringLiteral("/long");
        QMap<QString, QPair<int, qint64>> expected; // name -> kind, size
        for (int i = 0; i < 20000; ++i) {
            const QString name = QStringLiteral("entry %1.txt").arg(i);
            FileScenario::write(folder + u'/' + name, QByteArray(i % 5, 'x'));
            expected.insert(name, {4, i % 5});
        }
        for (const QString &name :
             {QStringLiteral("quote \" back \\ slash"), QStringLiteral("\u00e9t\u00e9 \u4e2d \U0001F600"), QStringLiteral("tab\there")}) {
            FileScenario::write(folder + u'/' + name, "abc");
            expected.insert(name, {4, 3});
        }
        QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
        expected.insert(QStringLiteral("sub"), {1, 0});
        // Relative targets: the peer's core follows a link only by a target below its folder
        // (an absolute one is never followed, wherever it points).
        QVERIFY(QFile::link(QStringLiteral("entry 1.txt"), folder + QStringLiteral("/to file")));
        expected.insert(QStringLiteral("to file"), {5, 1});
        QVERIFY(QFile::link(QStringLiteral("sub"), folder + QStringLiteral("/to sub")));
        expected.insert(QStringLiteral("to sub"), {2, 0});
        FileScenario::write(folder + QStringLiteral("/.hidden"), "h");
        auto cleanup = qScopeGuard([&] { QDir(folder).removeRecursively(); });

        const auto check = [&expected](const QString &text, const char *side) {
            const QJsonObject record = QJsonDocument::fromJson(text.toUtf8()).object();
            const QJsonArray entries = record.value(QStringLiteral("entries")).toArray();
            QMap<QString, QPair<int, qint64>> got;
            for (const QJsonValue &v : entries) {
                const QJsonObject e = v.toObject();
                const QString name = e.value(QStringLiteral("name")).toString();
                QVERIFY2(!got.contains(name), qPrintable(QLatin1String(side) + QStringLiteral(": twice: ") + name));
                got.insert(name, {e.value(QStringLiteral("entry_type")).toInt(), e.value(QStringLiteral("size")).toInteger()});
                QCOMPARE_GT(e.value(QStringLiteral("modified_time")).toInteger(), 0);
            }
            QCOMPARE(got.size(), expected.size());
            QVERIFY2(got == expected, side);
        };

        RecordedSession s(*window, QLatin1String(FileScenario::kLinuxPeer));
        QVERIFY(s.ready);
        check(awaitTask(s.core().sessionReadLocalDirSync(s.session->sessionId, folder, false)), "this computer");
        if (QTest::currentTestFailed())
            return;

        auto value = std::make_shared<QString>();
        s.session->eventDecoder()->registerExternalHandler(QStringLiteral("file_dir"), [value](QJsonObject event) -> Task<void> {
            *value = event.value(QStringLiteral("value")).toString();
            co_return;
        });
        awaitTask(s.core().sessionReadRemoteDir(s.session->sessionId, QStringLiteral("/home/demo/long"), false));
        QTRY_VERIFY_WITH_TIMEOUT(!value->isEmpty(), 20000);
        check(*value, "the peer");
    }

    // Covers a link in the peer's folder that leads out of it being listed with the size and
    // time of what it leads to (telling about files outside the shared folder): it is listed
    // as itself, a link, with its own size and time. A link inside still shows its target; a
    // link by an absolute path is never followed by the peer's core (even one into its own
    // folder), so it is listed as itself too.
    void aLinkLeadingOutIsListedAsItself()
    {
        const QString folder = linuxHome() + QStringLiteral("/links");
        QTemporaryDir outside;
        FileScenario::write(outside.filePath(QStringLiteral("secret.bin")), QByteArray(123456, 's'));
        {
            QFile secret(outside.filePath(QStringLiteral("secret.bin")));
            QVERIFY(secret.open(QIODevice::ReadWrite));
            QVERIFY(secret.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
        }
        FileScenario::write(folder + QStringLiteral("/inside.txt"), QByteArray(77, 'i'));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret.bin")), folder + QStringLiteral("/out file")));
        QVERIFY(QFile::link(outside.path(), folder + QStringLiteral("/out folder")));
        QVERIFY(QFile::link(QStringLiteral("inside.txt"), folder + QStringLiteral("/in file")));
        QVERIFY(QFile::link(folder + QStringLiteral("/inside.txt"), folder + QStringLiteral("/absolute file")));
        auto cleanup = qScopeGuard([&] { QDir(folder).removeRecursively(); });

        RecordedSession s(*window, QLatin1String(FileScenario::kLinuxPeer));
        QVERIFY(s.ready);
        auto value = std::make_shared<QString>();
        s.session->eventDecoder()->registerExternalHandler(QStringLiteral("file_dir"), [value](QJsonObject event) -> Task<void> {
            *value = event.value(QStringLiteral("value")).toString();
            co_return;
        });
        awaitTask(s.core().sessionReadRemoteDir(s.session->sessionId, QStringLiteral("/home/demo/links"), false));
        QTRY_VERIFY_WITH_TIMEOUT(!value->isEmpty(), 10000);
        QMap<QString, QJsonObject> got;
        for (const QJsonValue &v : QJsonDocument::fromJson(value->toUtf8()).object().value(QStringLiteral("entries")).toArray())
            got.insert(v.toObject().value(QStringLiteral("name")).toString(), v.toObject());
        for (const QString &name : {QStringLiteral("out file"), QStringLiteral("out folder"), QStringLiteral("absolute file")}) {
            const QFileInfo link(folder + u'/' + name);
            const QJsonObject e = got.value(name);
            QCOMPARE(e.value(QStringLiteral("entry_type")).toInt(), 5);
            QCOMPARE(e.value(QStringLiteral("size")).toInteger(), qint64(link.symLinkTarget().toUtf8().size()));
            QVERIFY2(e.value(QStringLiteral("modified_time")).toInteger() != 1000000000, qPrintable(name));
        }
        QCOMPARE(got.value(QStringLiteral("in file")).value(QStringLiteral("entry_type")).toInt(), 5);
        QCOMPARE(got.value(QStringLiteral("in file")).value(QStringLiteral("size")).toInteger(), 77);
    }

    // Covers a pane showing an older folder after a newer one: a slow read asked first is
    // still answered first.
    void readsOfASessionAreAnsweredInTheOrderAsked()
    {
        RecordedSession s(*window, QLatin1String(FileScenario::kLinuxPeer));
        QVERIFY(s.ready);
        const QStringList asked{QStringLiteral("/home/demo/many"), QStringLiteral("/home/demo/few"), QStringLiteral("/home/demo/many"),
                                QStringLiteral("/home/demo")};
        std::vector<Task<void>> reads;
        for (const QString &path : asked)
            reads.push_back(s.core().sessionReadRemoteDir(s.session->sessionId, path, false));
        for (auto &read : reads)
            awaitTask(std::move(read));
        QTRY_COMPARE_WITH_TIMEOUT(s.arrived->size(), asked.size(), 20000);
        QStringList expected;
        for (const QString &path : asked)
            expected << QStringLiteral("file_dir ") + path;
        QCOMPARE(*s.arrived, expected);
    }
};

TESSAVON_FILE_TEST_MAIN(RemoteDirReadsTest)
#include "remote_dir_reads_test.moc"
