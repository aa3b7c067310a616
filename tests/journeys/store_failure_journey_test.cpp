#include "support/journey_app.h"

#include <csignal>
#include <sys/resource.h>

using journey::App;

namespace {
// While it holds, no file larger than a few bytes can be written: the data folder is as
// good as full (also for a user whom file permissions do not stop).
class FullDisk {
public:
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &_saved);
        _oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = _saved;
        limit.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() { freeSpace(); }
    void freeSpace()
    {
        if (_freed)
            return;
        _freed = true;
        ::setrlimit(RLIMIT_FSIZE, &_saved);
        std::signal(SIGXFSZ, _oldHandler);
    }

private:
    rlimit _saved{};
    void (*_oldHandler)(int) = SIG_DFL;
    bool _freed = false;
};
} // namespace

// The data folder cannot be written for a while: the user is told what failed, and all is
// well again once space is freed.
class StoreFailureJourneyTest : public QObject {
    Q_OBJECT
private slots:
    // The refresh did nothing without a word, the home page showed no reason, and nothing
    // recovered after space was freed.
    void aFullDiskIsShownAndRecoveredFrom()
    {
        App app;
        QTRY_VERIFY(app.mainReady());
        QWidget *main = app.mainWindow();
        QTRY_VERIFY(journey::showsText(main, QStringLiteral("Ready")));
        {
            FullDisk full;
            auto *refresh = journey::visibleChildOf<QWidget>(main, QStringLiteral("refreshPasswordButton"));
            QVERIFY(refresh);
            QTest::mouseClick(refresh, Qt::LeftButton);
            // A toast says why; the home page's card says what cannot be saved.
            QTRY_VERIFY(journey::visibleChild(main, QStringLiteral("toast")));
            QVERIFY(journey::showsText(main, QStringLiteral("secrets.json could not be written")));
            QTRY_VERIFY(journey::showsText(journey::visibleChild(main, QStringLiteral("helpCard")), QStringLiteral("Settings cannot be saved")));
            full.freeSpace();
        }
        // Writing works again: the card goes and a refresh goes through.
        QTRY_VERIFY_WITH_TIMEOUT(
            !journey::visibleChild(main, QStringLiteral("helpCard")) ||
                !journey::showsText(journey::visibleChild(main, QStringLiteral("helpCard")), QStringLiteral("Settings cannot be saved")),
            10000);
        CoreTestApi::instance().clearCalls();
        QTest::mouseClick(journey::visibleChildOf<QWidget>(main, QStringLiteral("refreshPasswordButton")), Qt::LeftButton);
        QTRY_COMPARE(CoreTestApi::instance().callsOf(QStringLiteral("main_update_temporary_password")).size(), 1);
        QTRY_VERIFY(!journey::showsText(journey::visibleChild(main, QStringLiteral("helpCard")), QStringLiteral("Settings cannot be saved")));
    }

    // Fault: with a full disk, the session a later start handed over opened and its writes (the
    // recent sessions) failed with nothing shown (only the log said so). The window the user
    // looks at says it.
    void aFullDiskDuringAHandOffIsShown()
    {
        App app;
        QTRY_VERIFY(app.mainReady());
        FullDisk full;
        handleLaterStart(app.mainContext(),
                         {QStringLiteral("--connect"), QStringLiteral("123456789"), QStringLiteral("--password"), QStringLiteral("right-one")});
        auto shown = [] {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->isVisible() && journey::visibleChild(top, QStringLiteral("toast")) &&
                    journey::showsText(top, QStringLiteral("could not be written")))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 20000);
        full.freeSpace();
    }
};

TESSAVON_JOURNEY_MAIN(StoreFailureJourneyTest)
#include "store_failure_journey_test.moc"
