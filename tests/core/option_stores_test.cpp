/*
 * Writes and reads options through the bridge and compares three views of them: the value the core
 * returns, the JSON file in its data folder, and what a separate core_probe process sees. The
 * helpers read() and write() map a store to its bridge calls, so one test body can run for several
 * stores as data rows. One window and one data folder serve the whole run, so many tests end by
 * clearing their keys with empty text. The entry point at the end prepares a scenario with fixed
 * keys and build flags before the application and the window exist; several tests depend on its
 * values.
 */
#include "core_test_helpers.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryFile>

// The option stores of the stand-in core, driven through the real bridge.
class OptionStoresTest : public QObject {
    Q_OBJECT
public:
    enum class Store { Global, Local, Ui, UserDefault, PeerUi };
    // Registers the names of the values with Qt's meta-object system, so a failed comparison can
    // print them.
    Q_ENUM(Store)

private:
    std::unique_ptr<TestWindow> _main;

    // Per-peer options need a peer id as well; read() and write() use the same one, otherwise a
    // value written here would not be found again.
    QString read(Store store, const QString &key)
    {
        auto &core = _main->core();
        switch (store) {
        case Store::Global:
            return core.mainGetOptionSync(key);
        case Store::Local:
            return core.mainGetLocalOption(key);
        case Store::Ui:
            return core.getLocalUiOption(key);
        case Store::UserDefault:
            return core.mainGetUserDefaultOption(key);
        case Store::PeerUi:
            return core.mainGetPeerUiOptionSync(QStringLiteral("123456789"), key);
        }
        // The switch has no default branch, so a compiler can warn when a new store is added but
        // not handled; this return covers the path after it.
        return {};
    }

    // Comes back when the change has been answered, so a test may look at the file or start
    // another process right after it. The per-peer call is synchronous and has nothing to wait
    // for. Empty text as the value removes the key.
    void write(Store store, const QString &key, const QString &value)
    {
        auto &core = _main->core();
        switch (store) {
        case Store::Global:
            return QCoro::waitFor(core.mainSetOption(key, value));
        case Store::Local:
            return QCoro::waitFor(core.mainSetLocalOption(key, value));
        case Store::Ui:
            return QCoro::waitFor(core.setLocalUiOption(key, value));
        case Store::UserDefault:
            return QCoro::waitFor(core.mainSetUserDefaultOption(key, value));
        case Store::PeerUi:
            return core.mainSetPeerUiOptionSync(QStringLiteral("123456789"), key, value);
        }
    }

    // Starts a change without waiting for it; *done is set once it is answered.
    Task<void> writeStarted(Store store, const QString &key, const QString &value, bool *done)
    {
        // The body runs at the call up to its first co_await, so the change has already been asked
        // for when the caller gets the task. The flag behind done has to outlive the coroutine,
        // which writes to it after the answer.
        auto &core = _main->core();
        switch (store) {
        case Store::Global:
            co_await core.mainSetOption(key, value);
            break;
        case Store::Local:
            co_await core.mainSetLocalOption(key, value);
            break;
        case Store::Ui:
            co_await core.setLocalUiOption(key, value);
            break;
        case Store::UserDefault:
            co_await core.mainSetUserDefaultOption(key, value);
            break;
        // The per-peer store has just a synchronous setter here, so nothing is started and done is
        // set at once. The rows of the test that uses this helper leave that store out.
        case Store::PeerUi:
            break;
        }
        *done = true;
    }

    // A missing file, broken JSON and an empty object look the same here: an empty object. A test
    // that expects a value therefore fails in those cases, but the absence of a key alone does not
    // prove that the file exists.
    static QJsonObject fileContent(const QString &file) { return QJsonDocument::fromJson(coreFiles().value(file)).object(); }

    // Gives the store name that core_probe takes on its command line. The default branch is meant
    // for UserDefault; PeerUi would end up there too and must not be passed.
    static QString storeName(Store store)
    {
        switch (store) {
        case Store::Global:
            return QStringLiteral("global");
        case Store::Local:
            return QStringLiteral("local");
        case Store::Ui:
            return QStringLiteral("ui");
        default:
            return QStringLiteral("default");
        }
    }

private slots:
    void initTestCase() { _main = std::make_unique<TestWindow>(DesktopType::main, QStringLiteral("main")); }

    void roundTripAndEmptyTextClears_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("file");
        QTest::newRow("global") << Store::Global << "verification-method"
                                << "options-global.json";
        QTest::newRow("local") << Store::Local << "enable-check-update"
                               << "options-local.json";
        QTest::newRow("local interface") << Store::Ui << "peer-tab-index"
                                         << "options-local-ui.json";
        QTest::newRow("user default") << Store::UserDefault << "view_style"
                                      << "options-user-default.json";
        QTest::newRow("per-peer interface") << Store::PeerUi << "wm_RemoteDesktop"
                                            << "options-peer-ui.json";
    }
    void roundTripAndEmptyTextClears()
    {
        QFETCH(Store, store);
        QFETCH(QString, key);
        QFETCH(QString, file);
        // An unset key reads as empty text, so this also checks that no earlier test has left a
        // value behind.
        QCOMPARE(read(store, key), QString());
        write(store, key, QStringLiteral("first value"));
        QCOMPARE(read(store, key), QStringLiteral("first value"));
        // Quotes need escaping in JSON and the umlauts take more than one byte in UTF-8; both have
        // to come back unchanged.
        write(store, key, QStringLiteral("second \"value\" äöü"));
        QCOMPARE(read(store, key), QStringLiteral("second \"value\" äöü"));
        // The key is gone from the file, not kept as an empty value.
        write(store, key, QString());
        QCOMPARE(read(store, key), QString());
        // Searches the raw bytes for the key's name, so an entry with an empty value would be
        // found as well.
        QVERIFY(!coreFiles().value(file).contains(key.toUtf8()));
    }

    void storesAreSeparate()
    {
        write(Store::Global, QStringLiteral("shared-key"), QStringLiteral("global"));
        QCOMPARE(read(Store::Local, QStringLiteral("shared-key")), QString());
        QCOMPARE(read(Store::Ui, QStringLiteral("shared-key")), QString());
        QCOMPARE(read(Store::UserDefault, QStringLiteral("shared-key")), QString());
        // Cleared because later tests look at the global store as a whole.
        write(Store::Global, QStringLiteral("shared-key"), QString());
    }

    void fixedKeyReadsItsValueEverywhereAndIsNotWritten()
    {
        auto &core = _main->core();
        // "theme" is fixed by the scenario in the entry point; the other two keys are not listed
        // there, whether or not they are known elsewhere.
        QVERIFY(core.mainIsOptionFixed(QStringLiteral("theme")));
        QVERIFY(!core.mainIsOptionFixed(QStringLiteral("lang")));
        QVERIFY(!core.mainIsOptionFixed(QStringLiteral("never-written-key")));
        // The two fixed keys are read through different stores, local and user default, although
        // the scenario lists them in one place.
        QCOMPARE(core.mainGetLocalOption(QStringLiteral("theme")), QStringLiteral("dark"));
        QCOMPARE(core.mainGetUserDefaultOption(QStringLiteral("codec-preference")), QStringLiteral("vp9"));
        // The write finishes without an error but has no effect: the value stays "dark" and the
        // text "light" does not reach the file.
        write(Store::Local, QStringLiteral("theme"), QStringLiteral("light"));
        QCOMPARE(core.mainGetLocalOption(QStringLiteral("theme")), QStringLiteral("dark"));
        QVERIFY(!coreFiles().value(QStringLiteral("options-local.json")).contains("light"));
    }

    void buildFlagsAndBuiltInOptionsComeFromTheScenario()
    {
        auto &core = _main->core();
        QCOMPARE(core.isIncomingOnly(), false);
        QCOMPARE(core.isOutgoingOnly(), false);
        QCOMPARE(core.isCustomClient(), false);
        QCOMPARE(core.isDisableSettings(), false);
        QCOMPARE(core.isDisableAccount(), false);
        // The scenario sets just this flag and the next one to true; the flags expected to be
        // false are not mentioned in it.
        QCOMPARE(core.isDisableAb(), true);
        QCOMPARE(core.isDisableGroupPanel(), true);
        QCOMPARE(core.isDisableInstallation(), false);
        QCOMPARE(core.mainGetBuildinOption(QStringLiteral("hide-help-cards")), QStringLiteral("Y"));
        QCOMPARE(core.mainGetBuildinOption(QStringLiteral("remove-preset-password-warning")), QStringLiteral("N"));
        // A name the scenario does not list gives empty text, not an error.
        QCOMPARE(core.mainGetBuildinOption(QStringLiteral("not-built-in")), QString());
        QVERIFY(core.mainShowOption(QStringLiteral("allow-linux-headless")));
        QVERIFY(QCoro::waitFor(core.optionSynced()));
    }

    void getOptionsGivesEveryGlobalOptionButNoSecret()
    {
        auto &core = _main->core();
        write(Store::Global, QStringLiteral("custom-rendezvous-server"), QStringLiteral("rs.example.org"));
        write(Store::Global, QStringLiteral("2fa"), QStringLiteral("JBSWY3DPEHPK3PXP"));
        const QJsonObject all = QJsonDocument::fromJson(QCoro::waitFor(core.mainGetOptions()).toUtf8()).object();
        QCOMPARE(all.value(QStringLiteral("custom-rendezvous-server")).toString(), QStringLiteral("rs.example.org"));
        // The secret is left out of the full list, reads as empty when asked for by name, and does
        // not appear as plain text in the file. The server option written beside it proves that
        // the list is filled at all.
        QVERIFY(!all.contains(QStringLiteral("2fa")));
        QCOMPARE(QCoro::waitFor(core.mainGetOption(QStringLiteral("2fa"))), QString());
        QVERIFY(!coreFiles().value(QStringLiteral("options-global.json")).contains("JBSWY3DPEHPK3PXP"));
        write(Store::Global, QStringLiteral("2fa"), QString());
        write(Store::Global, QStringLiteral("custom-rendezvous-server"), QString());
    }

    void accessTokenIsNotKeptInTheOptionFile()
    {
        write(Store::Local, QStringLiteral("access_token"), QStringLiteral("tok-5f2d9a"));
        // Unlike the "2fa" option, the token can be read back through the bridge; what must not
        // happen is that its text shows up in the store file.
        QCOMPARE(read(Store::Local, QStringLiteral("access_token")), QStringLiteral("tok-5f2d9a"));
        QVERIFY(!coreFiles().value(QStringLiteral("options-local.json")).contains("tok-5f2d9a"));
        write(Store::Local, QStringLiteral("access_token"), QString());
        QCOMPARE(read(Store::Local, QStringLiteral("access_token")), QString());
    }

    // A change is written, and synced to the disk, by a worker of the core: the caller (the
    // interface's window thread) comes back before the file holds it, a read gives the new value
    // at once, changes are written in the order asked, and each is answered once it is written.
    // The stores used to be written while the caller waited for the disk.
    void aChangeIsWrittenOffTheCallersThreadInOrder_data()
    {
        // op is the bridge operation to hold back. It has to belong to the setter that
        // writeStarted() calls for the same store, otherwise the changes would go through while
        // the test expects them to wait.
        QTest::addColumn<Store>("store");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("file");
        QTest::newRow("global") << Store::Global << "main_set_option"
                                << "options-global.json";
        QTest::newRow("local") << Store::Local << "main_set_local_option"
                               << "options-local.json";
        QTest::newRow("local interface") << Store::Ui << "set_local_ui_option"
                                         << "options-local-ui.json";
        QTest::newRow("user default") << Store::UserDefault << "main_set_user_default_option"
                                      << "options-user-default.json";
    }
    void aChangeIsWrittenOffTheCallersThreadInOrder()
    {
        QFETCH(Store, store);
        QFETCH(QString, op);
        QFETCH(QString, file);
        const QString key = QStringLiteral("later-key"), other = QStringLiteral("later-other");
        // Written and answered before the hold starts, so the file has a known old value to show
        // while the newer changes wait.
        write(store, key, QStringLiteral("stored"));
        CoreTestApi::instance().hold(op, true);
        // A failed check returns from the function early; the guard then lifts the hold, so that
        // the following rows do not start with the operation still blocked.
        auto release = qScopeGuard([&] { CoreTestApi::instance().hold(op, false); });
        bool first = false, second = false, beside = false, cleared = false;
        Task<void> a = writeStarted(store, key, QStringLiteral("one"), &first);
        QVERIFY(!first);
        QCOMPARE(read(store, key), QStringLiteral("one"));
        // Two pairs of changes wait now: "one" then "two" for the first key, "beside" then empty
        // text for the other. In each pair the later change has to win, both in the reads now and
        // in the file afterwards.
        Task<void> b = writeStarted(store, key, QStringLiteral("two"), &second);
        Task<void> c = writeStarted(store, other, QStringLiteral("beside"), &beside);
        Task<void> d = writeStarted(store, other, QString(), &cleared);
        QCOMPARE(read(store, key), QStringLiteral("two"));
        // The waiting removal counts already, although neither it nor the change before it has
        // been written.
        QCOMPARE(read(store, other), QString());
        if (store == Store::Global) {
            // The full list has to include the waiting changes too: it shows "two" and does not
            // list the cleared key.
            const QJsonObject all = QJsonDocument::fromJson(QCoro::waitFor(_main->core().mainGetOptions()).toUtf8()).object();
            QCOMPARE(all.value(key).toString(), QStringLiteral("two"));
            QVERIFY(!all.contains(other));
        }
        // The file still has the old value while reads already give "two", which shows that those
        // reads do not come from the disk.
        QCOMPARE(fileContent(file).value(key).toString(), QStringLiteral("stored"));
        QVERIFY(!first && !second && !beside && !cleared);

        // The hold is lifted by hand on the next line, so the guard must not do it a second time
        // at the end of the function.
        release.dismiss();
        CoreTestApi::instance().hold(op, false);
        // Runs the event loop while it waits, which the answers need in order to resume the
        // coroutines and set the four flags.
        QTRY_VERIFY_WITH_TIMEOUT(first && second && beside && cleared, scaledTimeout(5000));
        QCoro::waitFor(std::move(a));
        QCoro::waitFor(std::move(b));
        QCoro::waitFor(std::move(c));
        QCoro::waitFor(std::move(d));
        // Writing in the wrong order would leave "one" under the first key or "beside" under the
        // other.
        const QJsonObject written = fileContent(file);
        QCOMPARE(written.value(key).toString(), QStringLiteral("two"));
        QVERIFY(!written.contains(other));
        QCOMPARE(read(store, key), QStringLiteral("two"));
        // A separate process has none of this one's memory, so its answer comes from what was
        // stored.
        QCOMPARE(runProbe({QStringLiteral("cm"), QStringLiteral("get"), storeName(store), key}), QStringList{QStringLiteral("value=two")});
        write(store, key, QString());
    }

    // A change asked for and not yet written when the program ends is written before it ends.
    void aChangeNotYetWrittenIsWrittenAtTheEnd_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<QString>("file");
        QTest::newRow("global") << Store::Global << "options-global.json";
        QTest::newRow("local interface") << Store::Ui << "options-local-ui.json";
    }
    void aChangeNotYetWrittenIsWrittenAtTheEnd()
    {
        QFETCH(Store, store);
        QFETCH(QString, file);
        // The same name serves both rows, since they go to different stores and each row clears it
        // at the end.
        const QString key = QStringLiteral("asked-at-the-end");
        // The probe asks for the change and ends. Its output says "asked", not "stored", so the
        // value in the file below is what proves that the change was written.
        QCOMPARE(runProbe({QStringLiteral("cm"), QStringLiteral("set-held-and-end"), storeName(store), key, QStringLiteral("kept")}),
                 QStringList{QStringLiteral("asked")});
        QCOMPARE(fileContent(file).value(key).toString(), QStringLiteral("kept"));
        // This process did not make the change; its own read has to pick up what the probe left in
        // the file.
        QCOMPARE(read(store, key), QStringLiteral("kept"));
        write(store, key, QString());
    }

    void storeFilesAreOnlyForTheUserAndNoTemporaryFileStays()
    {
        // Fills two stores first, so that there are files to look at and one of them belongs to a
        // store that was given a token.
        write(Store::Global, QStringLiteral("whitelist"), QStringLiteral("10.0.0.0/8"));
        write(Store::Local, QStringLiteral("access_token"), QStringLiteral("tok"));
        for (const QString &name : coreFiles().keys()) {
            QVERIFY2(!name.contains(QStringLiteral(".tmp-")), qPrintable(name));
            // Lock files are left out of the permission check but not out of the check for
            // temporary names above.
            if (name.endsWith(QStringLiteral(".lock")))
                continue;
            const auto perms = QFileInfo(QDir(coreDataDir()).filePath(name)).permissions();
            // Mode 0600 passes; 0640 fails because of the group's read bit. Execute bits are not
            // looked at.
            QVERIFY2(!(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), qPrintable(name));
        }
        write(Store::Global, QStringLiteral("whitelist"), QString());
        write(Store::Local, QStringLiteral("access_token"), QString());
    }

    void awaitedWriteIsSeenByAnotherProcessAtOnce_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<QString>("name");
        QTest::newRow("global") << Store::Global << "global";
        QTest::newRow("local") << Store::Local << "local";
        QTest::newRow("local interface") << Store::Ui << "ui";
        QTest::newRow("user default") << Store::UserDefault << "default";
    }
    void awaitedWriteIsSeenByAnotherProcessAtOnce()
    {
        QFETCH(Store, store);
        QFETCH(QString, name);
        // The store's name is part of the key, so a value that landed in the wrong store could not
        // satisfy another row.
        const QString key = QStringLiteral("cross-process-") + name;
        // Read first, so that this process holds the store in memory.
        QCOMPARE(read(store, key), QString());
        write(store, key, QStringLiteral("from the test"));
        // There is no retry here: once write() has returned, the value has to be visible to a
        // process started afterwards.
        QCOMPARE(runProbe({QStringLiteral("cm"), QStringLiteral("get"), name, key}), QStringList{QStringLiteral("value=from the test")});

        // Now the other direction: this process holds "from the test" in memory and must notice
        // that the file has been changed by someone else.
        QCOMPARE(runProbe({QStringLiteral("cm"), QStringLiteral("set"), name, key, QStringLiteral("from the probe")}),
                 QStringList{QStringLiteral("stored")});
        QCOMPARE(read(store, key), QStringLiteral("from the probe"));

        // An empty argument removes the key, and this removal has to be noticed here as well.
        runProbe({QStringLiteral("cm"), QStringLiteral("set"), name, key, QString()});
        QCOMPARE(read(store, key), QString());
    }

    // Each writer re-reads the file under the lock, so writers in several processes at once
    // lose none of each other's keys.
    void writersInSeveralProcessesLoseNothing()
    {
        // Four probes with five keys each and five keys from this process make 25 in one file. A
        // writer that saved an outdated copy would drop some of them.
        std::vector<std::unique_ptr<QProcess>> probes;
        for (int i = 0; i < 4; ++i) {
            auto p = std::make_unique<QProcess>();
            QStringList args{QStringLiteral("cm")};
            // One probe gets its five changes on a single command line: for i = 0 it reads "cm set
            // global p0-k0 v set global p0-k1 v" and so on up to p0-k4.
            for (int k = 0; k < 5; ++k)
                args << QStringLiteral("set") << QStringLiteral("global") << QStringLiteral("p%1-k%2").arg(i).arg(k) << QStringLiteral("v");
            // Started without waiting, so that the probes run beside each other and beside the
            // writes below.
            p->start(QCoreApplication::applicationDirPath() + QStringLiteral("/core_probe"), args);
            probes.push_back(std::move(p));
        }
        for (int k = 0; k < 5; ++k)
            write(Store::Global, QStringLiteral("main-k%1").arg(k), QStringLiteral("v"));
        // waitForFinished() returns false for a process that has already ended, so the state is
        // checked first. A probe that failed to start also counts as not running; its missing keys
        // then fail the last loop.
        for (auto &p : probes) {
            // The nested loops of the writes above may already have seen a probe end.
            QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(scaledTimeout(30000)));
            QCOMPARE(p->exitCode(), 0);
        }
        // Reads back the keys of both sides. They are not cleared, which does no harm to the
        // remaining test because it works on the user default store.
        for (int k = 0; k < 5; ++k) {
            QCOMPARE(read(Store::Global, QStringLiteral("main-k%1").arg(k)), QStringLiteral("v"));
            for (int i = 0; i < 4; ++i)
                QCOMPARE(read(Store::Global, QStringLiteral("p%1-k%2").arg(i).arg(k)), QStringLiteral("v"));
        }
    }

    void corruptStoreIsMovedAsideReportedOnceAndStartsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("broken JSON") << QByteArray("{\"approve-mode\": \"click\",");
        // This is valid JSON, but a store needs an object at the top level, so an array counts as
        // corrupt too.
        QTest::newRow("not an object") << QByteArray("[\"approve-mode\"]");
        QTest::newRow("empty file") << QByteArray();
        // The length is given because the text starts with a zero byte and would otherwise end
        // there, repeating the empty row. Twelve bytes are the eleven written ones and the closing
        // zero.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe garbage", 12);
    }
    void corruptStoreIsMovedAsideReportedOnceAndStartsEmpty()
    {
        QFETCH(QByteArray, content);
        // Makes sure that the store file exists and that a real value is known before the file is
        // swapped, so the empty read later shows that the old value was dropped.
        write(Store::UserDefault, QStringLiteral("scroll_style"), QStringLiteral("scrollbar"));
        QCOMPARE(read(Store::UserDefault, QStringLiteral("scroll_style")), QStringLiteral("scrollbar"));
        const QString path = QDir(coreDataDir()).filePath(QStringLiteral("options-user-default.json"));
        // Replaced the way another program would replace it (new file, new inode).
        QFile::remove(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Called after the file has been swapped and before the next read, so that the single
        // report expected below belongs to this row.
        CoreTestApi::instance().reset();

        // Two reads of the broken store must lead to one report: the first finds the damage, the
        // second already works with the empty store.
        QCOMPARE(read(Store::UserDefault, QStringLiteral("scroll_style")), QString());
        QCOMPARE(read(Store::UserDefault, QStringLiteral("view_style")), QString());
        const QString log = CoreTestApi::instance().log();
        QCOMPARE(log.count(QStringLiteral("options-user-default.json could not be read")), 1);

        // The broken file is kept under another name, byte for byte.
        QStringList aside = QDir(coreDataDir()).entryList({QStringLiteral("options-user-default.json.corrupt-*")});
        QVERIFY(!aside.isEmpty());
        // Earlier rows leave their own files behind, so several names can match; the last one in
        // sorted order is taken as the one from this row.
        aside.sort();
        QFile kept(QDir(coreDataDir()).filePath(aside.last()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), content);

        // The store has to be usable again after the damage, and writing to it must not cause a
        // second report.
        write(Store::UserDefault, QStringLiteral("scroll_style"), QStringLiteral("scrollauto"));
        QCOMPARE(read(Store::UserDefault, QStringLiteral("scroll_style")), QStringLiteral("scrollauto"));
        QCOMPARE(CoreTestApi::instance().log().count(QStringLiteral("could not be read")), 1);
        write(Store::UserDefault, QStringLiteral("scroll_style"), QString());
    }
};

// The order in this body matters: the scenario must be complete on disk and handed to the
// environment before the application is created, and the window follows later in initTestCase.
TESSAVON_TEST_ENTRY(OptionStoresTest)
{
    // A build that fixes two keys and switches two panels off.
    static QTemporaryFile scenario;
    // The file gets its name when it is opened; fileName() would be empty before that.
    scenario.open();
    // These values are repeated as expectations in the tests for fixed keys and for build flags,
    // so a change here has to be made there too.
    scenario.write(R"({
        "fixed_options": {"theme": "dark", "codec-preference": "vp9"},
        "builtin_options": {"hide-help-cards": "Y", "remove-preset-password-warning": "N"},
        "build_flags": {"disable_ab": true, "disable_group_panel": true}
    })");
    // Without the flush the text could still be in this object's buffer, and a reader opening the
    // file by name would find it empty.
    scenario.flush();
    prepareTestEnvironment(scenario.fileName());
    QApplication app(argc, argv);
    OptionStoresTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "option_stores_test.moc"
