#include "support/test_support.h"

#include "widgets/peers/peer_card.h"
#include "foundation/window_context.h"
#include "models/peers/favorites_store.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QApplication>
#include <QLockFile>
#include <QProcess>

#include <cstdio>
#include <vector>

// Two windows change the favourites at the same time: neither change may be lost.
class FavoritesStoreTest : public QObject {
    Q_OBJECT
private slots:
    void concurrentChangesOfTwoWindowsLoseNothing()
    {
        CoreTestApi::instance().reset();
        WindowContext first(testServices(), DesktopType::main);
        WindowContext second(testServices(), DesktopType::main);
        awaitTask(first.coreBridge().init(QStringLiteral("main")));
        awaitTask(second.coreBridge().init(QStringLiteral("main")));
        awaitTask(first.coreBridge().binding().mainStoreFav({"x"}));
        auto adding = [](QString id) {
            return FavoritesStore::Change([id](const QStringList &stored, bool *changed) {
                QStringList next = stored;
                if (!next.contains(id)) {
                    next << id;
                    *changed = true;
                }
                return next;
            });
        };
        // Both reads would see ["x"] if they were not one after the other.
        Task<bool> a = FavoritesStore::update(first, adding("a"));
        Task<bool> b = FavoritesStore::update(second, adding("b"));
        QVERIFY(awaitTask(std::move(a)));
        QVERIFY(awaitTask(std::move(b)));
        const QStringList stored = awaitTask(first.coreBridge().binding().mainGetFav());
        QCOMPARE(stored, (QStringList{"x", "a", "b"}));
        QCOMPARE(FavoritesStore::pending(), 0);
    }

    // Two windows removing favourites at once lost one removal (it came back after a reload).
    void concurrentRemovalsOfTwoWindowsLoseNothing()
    {
        CoreTestApi::instance().reset();
        WindowContext first(testServices(), DesktopType::main);
        WindowContext second(testServices(), DesktopType::main);
        awaitTask(first.coreBridge().init(QStringLiteral("main")));
        awaitTask(second.coreBridge().init(QStringLiteral("main")));
        awaitTask(first.coreBridge().binding().mainStoreFav({"a", "b", "c", "d"}));
        Task<void> a = PeerCardActions::removeFavorite(first, "a");
        Task<void> b = PeerCardActions::removeFavorite(second, "b");
        Task<void> c = PeerCardActions::addFavorite(first, "e");
        Task<void> d = PeerCardActions::removeFavorite(second, "d");
        awaitTask(std::move(a));
        awaitTask(std::move(b));
        awaitTask(std::move(c));
        awaitTask(std::move(d));
        QCOMPARE(awaitTask(second.coreBridge().binding().mainGetFav()), (QStringList{"c", "e"}));
    }

    // Two instances of the program removing favourites at once lost one removal: each read
    // the list before the other had stored its change.
    void removalsOfTwoProgramsLoseNothing()
    {
        CoreTestApi::instance().reset();
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        awaitTask(window.coreBridge().binding().mainStoreFav({"a", "b", "c"}));
        QProcess other;
        QString said;
        connect(&other, &QProcess::readyReadStandardOutput, this, [&] { said += QString::fromUtf8(other.readAllStandardOutput()); });
        other.start(QCoreApplication::applicationDirPath() + QStringLiteral("/core_probe"), {"main", "fav-remove", "b"});
        // The other program has read the list and will store it without "b".
        QTRY_VERIFY_WITH_TIMEOUT(said.contains("read=a,b,c"), 30000);
        auto done = std::make_shared<bool>(false);
        auto removing = [](WindowContext *w, std::shared_ptr<bool> finished) -> Task<void> {
            co_await PeerCardActions::removeFavorite(*w, QStringLiteral("a"));
            *finished = true;
        };
        Task<void> task = removing(&window, done);
        // This removal either went ahead at once or waits for the other program's turn.
        QTRY_VERIFY_WITH_TIMEOUT(*done || FavoritesStore::pending() > 0, 30000);
        other.write("go\n");
        other.closeWriteChannel();
        QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 30000);
        QCOMPARE(other.exitCode(), 0);
        QVERIFY2(said.contains("stored"), qPrintable(said));
        awaitTask(std::move(task));
        QCOMPARE(awaitTask(window.coreBridge().binding().mainGetFav()), QStringList{"c"});
        QCOMPARE(FavoritesStore::pending(), 0);
    }

    void unchangedListIsNotStored()
    {
        CoreTestApi::instance().reset();
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        CoreTestApi::instance().clearCalls();
        const bool stored = awaitTask(FavoritesStore::update(window, [](const QStringList &s, bool *) { return s; }));
        QVERIFY(!stored);
        QCOMPARE(CoreTestApi::instance().callsOf("main_store_fav").size(), 0);
        QCOMPARE(CoreTestApi::instance().callsOf("main_get_fav").size(), 1);
    }
};

// Besides the slots: changes still waiting for their turn when the application goes end then,
// and none of them is still counted as waiting (the count stayed raised for each).
TESSAVON_TEST_ENTRY(FavoritesStoreTest)
{
    prepareTestEnvironment();
    int status = 0;
    std::vector<Task<bool>> waiting;
    {
        QApplication app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
        FavoritesStoreTest tc;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&tc, argc, argv);
        CoreTestApi::instance().reset();
        WindowContext window(testServices(), DesktopType::main);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        // Another program's turn: the first change waits for the lock file, the second for the
        // first.
        QLockFile other(FavoritesStore::lockFilePath());
        if (!other.tryLock(0)) {
            std::fprintf(stderr, "FAIL: the lock file could not be taken\n");
            return 1;
        }
        const FavoritesStore::Change unchanged = [](const QStringList &stored, bool *) { return stored; };
        waiting.push_back(FavoritesStore::update(window, unchanged, true));
        waiting.push_back(FavoritesStore::update(window, unchanged, true));
        if (FavoritesStore::pending() != 2) {
            std::fprintf(stderr, "FAIL: %d change(s) waiting before exit, not 2\n", FavoritesStore::pending());
            status = 1;
        }
    }
    for (std::size_t i = 0; i < waiting.size(); ++i)
        if (!waiting[i].isReady()) {
            std::fprintf(stderr, "FAIL: change %zu still waits after exit\n", i + 1);
            status = 1;
        }
    if (FavoritesStore::pending() != 0) {
        std::fprintf(stderr, "FAIL: %d change(s) still counted as waiting after exit\n", FavoritesStore::pending());
        status = 1;
    }
    return status;
}
#include "favorites_store_test.moc"
