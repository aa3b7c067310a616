#include "core_test_helpers.h"
#include "base/task.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <sys/resource.h>

namespace {

// Files larger than this cannot be written while the limit holds: a full disk as the core
// sees it (writes fail with an error), also for a user the file permissions do not stop.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &_saved);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { lift(); }
    void lift()
    {
        if (_lifted)
            return;
        _lifted = true;
        ::setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _oldHandler);
    }

private:
    rlimit _saved{};
    void (*_oldHandler)(int) = SIG_DFL;
    bool _lifted = false;
};

QString failureOf(Task<void> task)
{
    auto run = [](Task<void> t) -> Task<QString> {
        try {
            co_await t;
        } catch (const BridgeError &e) {
            co_return e.message();
        }
        co_return QString();
    };
    return QCoro::waitFor(run(std::move(task)));
}

int statusNum(TessavonImpl &core)
{
    const QString text = QCoro::waitFor(core.mainGetConnectStatus());
    return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("status_num")).toInt();
}

} // namespace

// The stores under bad conditions: leftovers of interrupted writes, and a data folder that
// cannot be written for a while.
class StoreRecoveryTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestWindow> _main;
    TessavonImpl &core() { return _main->core(); }

    QString dataFile(const QString &name) const { return QDir(coreDataDir()).filePath(name); }

    void placeTemp(const QString &name, const QDateTime &modified)
    {
        QFile file(dataFile(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"half\":");
        file.flush();
        file.setFileTime(modified, QFileDevice::FileModificationTime);
        file.close();
    }

private slots:
    void initTestCase()
    {
        // Before the core opens any store: what crashes left behind.
        QDir().mkpath(coreDataDir());
        const QDateTime now = QDateTime::currentDateTime();
        placeTemp(QStringLiteral("options-local.json.tmp-999999999-0000beef"), now); // its process is gone
        placeTemp(QStringLiteral("secrets.json.tmp-999999998-0000cafe"), now);       // its process is gone
        placeTemp(QStringLiteral("options-local.json.tmp-%1-0000f00d").arg(QCoreApplication::applicationPid()), now.addSecs(-3600)); // old
        placeTemp(QStringLiteral("options-local.json.tmp-1-0000abcd"), now); // a live process may be writing it
        _main = std::make_unique<TestWindow>(DesktopType::main, QStringLiteral("main"));
    }

    // Every crash in the middle of a write left its temporary file in the data folder for good.
    void staleTemporaryFilesAreRemovedAtStart()
    {
        core().mainGetLocalOption(QStringLiteral("x"));
        QCoro::waitFor(core().mainGetTemporaryPassword());
        QVERIFY(!QFileInfo::exists(dataFile(QStringLiteral("options-local.json.tmp-999999999-0000beef"))));
        QVERIFY(!QFileInfo::exists(dataFile(QStringLiteral("secrets.json.tmp-999999998-0000cafe"))));
        QVERIFY(!QFileInfo::exists(dataFile(QStringLiteral("options-local.json.tmp-%1-0000f00d").arg(QCoreApplication::applicationPid()))));
        QVERIFY(QFileInfo::exists(dataFile(QStringLiteral("options-local.json.tmp-1-0000abcd"))));
        QVERIFY(CoreTestApi::instance().log().contains(QStringLiteral("left by an interrupted write")));
    }

    // A full disk was reported as "locked by another process", the refresh failed silently
    // and the service stayed "Not ready" after space was freed.
    void aStoreThatCannotBeWrittenIsReportedAndRecovers()
    {
        CoreTestApi::instance().reset();
        QCOMPARE(QCoro::waitFor(core().mainGetError()), QString());
        const QString before = QCoro::waitFor(core().mainGetTemporaryPassword());
        {
            FileSizeLimit full(8);
            const QString failure = failureOf(core().mainUpdateTemporaryPassword());
            QVERIFY2(failure.contains(QStringLiteral("could not be stored")), qPrintable(failure));
            QVERIFY2(failure.contains(QStringLiteral("secrets.json")), qPrintable(failure));
            QCOMPARE(QCoro::waitFor(core().mainGetTemporaryPassword()), before);
            const QString error = QCoro::waitFor(core().mainGetError());
            QVERIFY2(error.startsWith(QStringLiteral("Settings cannot be saved: ")), qPrintable(error));
            QVERIFY(!CoreTestApi::instance().log().contains(QStringLiteral("locked by another process")));

            // The service cannot record its start.
            QVERIFY(!failureOf(core().mainStartService()).isEmpty());
            QCOMPARE(statusNum(core()), -1);
            full.lift();
        }
        // Writing works again: the service comes up, the refresh works, the error is gone.
        QCOMPARE(statusNum(core()), 1);
        QCOMPARE(failureOf(core().mainUpdateTemporaryPassword()), QString());
        QCOMPARE_NE(QCoro::waitFor(core().mainGetTemporaryPassword()), before);
        QCOMPARE(QCoro::waitFor(core().mainGetError()), QString());
    }

    // After a full disk several stores failed, but the error named only one of them: each
    // store that failed is named, with its reason.
    void everyStoreThatFailedIsNamed()
    {
        CoreTestApi::instance().reset();
        QCOMPARE(QCoro::waitFor(core().mainGetError()), QString());
        {
            FileSizeLimit full(8);
            QVERIFY(!failureOf(core().mainSetLocalOption(QStringLiteral("named-option"), QStringLiteral("value-1"))).isEmpty());
            QVERIFY(!failureOf(core().setLocalUiOption(QStringLiteral("named-ui-option"), QStringLiteral("value-1"))).isEmpty());
            const QString error = QCoro::waitFor(core().mainGetError());
            QVERIFY2(error.startsWith(QStringLiteral("Settings cannot be saved: ")), qPrintable(error));
            for (const char *store : {"options-local.json could not be written", "options-local-ui.json could not be written"})
                QVERIFY2(error.contains(QLatin1String(store)), qPrintable(error));
            full.lift();
        }
        QCOMPARE(QCoro::waitFor(core().mainGetError()), QString());
    }

    // Setting an option to the value it has writes nothing: no lock file, no synced file on
    // the caller's thread (the window thread waited for a busy disk there). Seen here with a
    // disk that takes no file: the same value is taken, another one still fails and says so.
    void anOptionSetToTheValueItHasWritesNothing()
    {
        CoreTestApi::instance().reset();
        QCOMPARE(failureOf(core().mainSetLocalOption(QStringLiteral("kept-option"), QStringLiteral("value-1"))), QString());
        QCOMPARE(failureOf(core().setLocalUiOption(QStringLiteral("kept-ui-option"), QStringLiteral("3"))), QString());
        {
            FileSizeLimit full(8);
            QCOMPARE(failureOf(core().mainSetLocalOption(QStringLiteral("kept-option"), QStringLiteral("value-1"))), QString());
            QCOMPARE(failureOf(core().setLocalUiOption(QStringLiteral("kept-ui-option"), QStringLiteral("3"))), QString());
            const QString failure = failureOf(core().mainSetLocalOption(QStringLiteral("kept-option"), QStringLiteral("value-2")));
            QVERIFY2(failure.contains(QStringLiteral("could not be stored")), qPrintable(failure));
            full.lift();
        }
        QCOMPARE(core().mainGetLocalOption(QStringLiteral("kept-option")), QStringLiteral("value-1"));
        QCOMPARE(failureOf(core().mainSetLocalOption(QStringLiteral("kept-option"), QStringLiteral("value-2"))), QString());
        QCOMPARE(core().mainGetLocalOption(QStringLiteral("kept-option")), QStringLiteral("value-2"));
        QCOMPARE(QCoro::waitFor(core().mainGetError()), QString());
    }
};

TESSAVON_TEST_MAIN(StoreRecoveryTest)
#include "store_recovery_test.moc"
