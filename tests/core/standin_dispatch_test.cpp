#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QJsonArray>

// The stand-in's skeleton as every later test relies on it: every operation answers once
// with a value of its type, calls are recorded with their arguments, and a test can make an
// operation fail or wait.
class StandinDispatchTest : public QObject {
    Q_OBJECT
    CoreTestApi &core = CoreTestApi::instance();
    std::unique_ptr<WindowContext> window;
    // Points into the bridge of the window above and is usable only as long as that window lives.
    TessavonImpl *impl = nullptr;

private slots:
    void initTestCase()
    {
        window = startedWindow();
        impl = &window->coreBridge().binding();
    }

    void init() { core.reset(); }

    void startupValuesAnswerAsCallersExpect()
    {
        QCOMPARE(impl->mainGetAppNameSync(), QStringLiteral("Tessavon"));
        QCOMPARE(awaitTask(impl->mainGetAppName()), QStringLiteral("Tessavon"));
        QCOMPARE(impl->mainUriPrefixSync(), QStringLiteral("tessavon://"));
        // The variable is set after the core has started, so the answer must come from the
        // environment at the time of the call. Unset again, it gives an empty string.
        qputenv("DISABLE_TESSAVON_RESTORE_WINDOW_POSITION", "1");
        QCOMPARE(impl->mainGetEnv(QStringLiteral("DISABLE_TESSAVON_RESTORE_WINDOW_POSITION")), QStringLiteral("1"));
        qunsetenv("DISABLE_TESSAVON_RESTORE_WINDOW_POSITION");
        QCOMPARE(impl->mainGetEnv(QStringLiteral("DISABLE_TESSAVON_RESTORE_WINDOW_POSITION")), QString());
    }

    void translationFallsBackToEnglishThenToTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("german") << "Cancel"
                                << "de_DE"
                                << "Abbrechen";
        // Both separators are understood, and a region without texts of its own gets the
        // language's: de-AT answers as de does.
        QTest::newRow("german with dash") << "Cancel"
                                          << "de-AT"
                                          << "Abbrechen";
        QTest::newRow("english") << "Cancel"
                                 << "en_US"
                                 << "Cancel";
        QTest::newRow("unknown language") << "Cancel"
                                          << "xx_YY"
                                          << "Cancel";
        // With no text under that name, the name itself comes back, so a missing translation stays
        // readable.
        QTest::newRow("unknown name") << "no-such-text"
                                      << "de_DE"
                                      << "no-such-text";
    }
    void translationFallsBackToEnglishThenToTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QCOMPARE(impl->translate(name, locale), text);
    }

    void callsAreRecordedWithTheirArguments()
    {
        const QUuid session = QUuid::createUuid();
        impl->sessionNextRgba(session, 2);
        // Calls are recorded under the operation's name in the core, session_next_rgba, not under
        // that of the C++ method.
        const auto calls = core.callsOf(QStringLiteral("session_next_rgba"));
        QCOMPARE(calls.size(), 1);
        const QJsonObject args = calls[0].value(QStringLiteral("args")).toObject();
        // The record holds the id without braces, while QUuid writes them by default.
        QCOMPARE(args.value(QStringLiteral("sessionId")).toString(), session.toString(QUuid::WithoutBraces));
        QCOMPARE(args.value(QStringLiteral("display")).toInteger(), 2);
    }

    void overriddenAnswerIsUsedOnceThenTheRealOneReturns()
    {
        // The answer is a JSON list whose second entry, E_DOWN, reaches the caller as the code of
        // the BridgeError.
        core.override(QStringLiteral("main_get_app_name"), QStringLiteral(R"([1, "E_DOWN", "core is down", null])"));
        // Without this flag the test would pass when nothing is thrown, because the check in the
        // catch block would not run.
        bool failed = false;
        try {
            awaitTask(impl->mainGetAppName());
        } catch (const BridgeError &e) {
            failed = true;
            QCOMPARE(e.code(), QStringLiteral("E_DOWN"));
        }
        QVERIFY(failed);
        // The override was used up by the first call, so this one gets the real name without any
        // reset.
        QCOMPARE(awaitTask(impl->mainGetAppName()), QStringLiteral("Tessavon"));
    }

    void heldAnswerArrivesWhenReleased()
    {
        // The hold is in place before the call is made, otherwise the answer could arrive first.
        core.hold(QStringLiteral("main_get_app_name"), true);
        auto task = impl->mainGetAppName();
        // Runs the event loop for a while, so an answer that was not held back would have arrived
        // by now.
        QTest::qWait(50);
        QVERIFY(!task.isReady());
        core.hold(QStringLiteral("main_get_app_name"), false);
        QCOMPARE(awaitTask(std::move(task)), QStringLiteral("Tessavon"));
    }

    void globalStreamEndsWhenTheCoreEndsIt()
    {
        WindowContext other(testServices(), DesktopType::fileTransfer, 5);
        awaitTask(other.coreBridge().init(QStringLiteral("file transfer")));
        // The result is the number of streams ended. postGlobalEvent likewise answers how many
        // streams it reached: 0 for the ended one, and 1 for main, whose window is still open.
        QCOMPARE(core.endGlobalStreams(QStringLiteral("file transfer")), 1);
        QCOMPARE(core.postGlobalEvent(QStringLiteral("file transfer"), QStringLiteral(R"({"name":"x"})")), 0);
        QCOMPARE(core.postGlobalEvent(QStringLiteral("main"), QStringLiteral(R"({"name":"x"})")), 1);
    }

    // Nobody ends the stream here: the window is destroyed with the inner block, and a later event
    // for it must reach 0 streams.
    void streamOfAGoneWindowIsDroppedByTheCore()
    {
        {
            WindowContext gone(testServices(), DesktopType::portForward, 6);
            awaitTask(gone.coreBridge().init(QStringLiteral("port forward")));
        }
        QCOMPARE(core.postGlobalEvent(QStringLiteral("port forward"), QStringLiteral(R"({"name":"x"})")), 0);
    }
};

TESSAVON_TEST_MAIN(StandinDispatchTest)
#include "standin_dispatch_test.moc"
