#include "support/file_scenario.h"

#include "common/window_context.h"
#include "models/ffi_model.h"
#include "models/file_model.h"
#include "models/model.h"
#include "common/native_model.h"
#include "tessavon_impl.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

QString linuxHome() { return FileScenario::peerRoot(FileScenario::kLinuxPeer) + QStringLiteral("/home/demo"); }

// A file-transfer session whose folder listings and empty-folder records the test takes over
// once the peer's home has been shown: what arrives is noted in order ("file_dir <path>",
// "empty_dirs <path>").
struct RecordedSession {
    RecordedSession(WindowContext &window, const QString &peer)
    {
        ffi = std::make_unique<FFI>(window);
        FileModel *files = FileModel::of(ffi.get());
        SessionStartArgs a;
        a.id = peer;
        a.isFileTransfer = true;
        ffi->start(a);
        ready = QTest::qWaitFor([files] { return !files->remoteController()->directory().path.isEmpty(); }, scaledTimeout(10000));
        auto noted = arrived;
        auto note = [noted](const char *name) {
            return [noted, name](QJsonObject event) -> QCoro::Task<void> {
                const QJsonObject value = QJsonDocument::fromJson(event.value(QStringLiteral("value")).toString().toUtf8()).object();
                noted->append(QLatin1String(name) + QLatin1Char(' ') + value.value(QStringLiteral("path")).toString());
                co_return;
            };
        };
        ffi->ffiModel()->registerExternalHandler(QStringLiteral("file_dir"), note("file_dir"));
        ffi->ffiModel()->registerExternalHandler(QStringLiteral("empty_dirs"), note("empty_dirs"));
    }
    ~RecordedSession() { awaitTask(ffi->close(true)); }
    TessavonImpl &core() { return ffi->bind(); }

    std::unique_ptr<FFI> ffi;
    bool ready = false;
    std::shared_ptr<QStringList> arrived = std::make_shared<QStringList>();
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
        window = std::make_unique<WindowContext>(DesktopType::fileTransfer, 1);
        QCoro::waitFor(window->platformFFI().init(QStringLiteral("file transfer")));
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
        auto reading = op == QLatin1String("session_read_remote_dir") ? s.core().sessionReadRemoteDir(s.ffi->sessionId, folder, false)
                                                                        : s.core().sessionReadDirToRemoveRecursive(s.ffi->sessionId, 7, folder, true, false);
        awaitTask(s.core().sessionReadRemoteEmptyDirsRecursiveSync(s.ffi->sessionId, QStringLiteral("/home/demo"), false));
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
                           ? s.core().sessionReadLocalDirSync(s.ffi->sessionId, folder.path(), false)
                           : s.core().sessionReadLocalEmptyDirsRecursiveSync(s.ffi->sessionId, folder.path(), false);
        QVERIFY(!reading.isReady());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("after")));
        holdGuard.dismiss();
        CoreTestApi::instance().hold(op, false);
        const QString answer = awaitTask(std::move(reading));
        QVERIFY2(answer.contains(QStringLiteral("before")), qPrintable(answer));
        QVERIFY2(answer.contains(QStringLiteral("after")), qPrintable(answer));
    }

    // Covers a pane showing an older folder after a newer one: a slow read asked first is
    // still answered first.
    void readsOfASessionAreAnsweredInTheOrderAsked()
    {
        RecordedSession s(*window, QLatin1String(FileScenario::kLinuxPeer));
        QVERIFY(s.ready);
        const QStringList asked{QStringLiteral("/home/demo/many"), QStringLiteral("/home/demo/few"), QStringLiteral("/home/demo/many"),
                                QStringLiteral("/home/demo")};
        std::vector<QCoro::Task<void>> reads;
        for (const QString &path : asked)
            reads.push_back(s.core().sessionReadRemoteDir(s.ffi->sessionId, path, false));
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
