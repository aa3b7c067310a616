/*
 * Opens a main, a connection manager and a remote window in this process, and starts probe
 * processes beside them, to check which windows a change reaches, which local settings are kept
 * and what the core says about this computer. A typical slot records an event in several windows,
 * makes the change through one of them and then compares what arrived. Recorders and probes have
 * to be ready before the change, or its event is lost to them. The windows and the stored options
 * are shared by the slots, so an option that would change later answers is cleared again.
 */
#include "core_test_helpers.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

namespace {

// A probe process that listens for one event name; started() returns once it listens.
struct ListeningProbe {
    // Destroying a QProcess that still runs kills it, so the probe ends with this struct even when
    // a check returns from the slot early.
    QProcess process;
    // Gives true once the probe has printed "ready". An event sent earlier could pass before it
    // listens, so callers check the result before they make the change.
    bool start(const QString &appType, const QString &event)
    {
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/core_probe"),
                      {appType, QStringLiteral("listen"), event, QStringLiteral("1500")});
        // The limit holds for each wait for output, not for the whole start. A probe that ends or
        // stays silent makes the wait fail, and the result is false.
        while (process.waitForReadyRead(scaledTimeout(15000)))
            if (process.canReadLine() && process.readLine().trimmed() == "ready")
                return true;
        return false;
    }
    // Waits for the probe to end, so that its output is complete, and gives the text after
    // "event=", which is six characters long. Reading empties the output, so a second call would
    // return nothing; keep the result if it is needed twice.
    QStringList events()
    {
        process.waitForFinished(scaledTimeout(15000));
        QStringList lines;
        for (const QString &line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
            if (line.startsWith(QStringLiteral("event=")))
                lines << line.mid(6);
        return lines;
    }
};

} // namespace

// Theme and language changes, links, displays and the small questions about this computer.
class LocalSystemTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestWindow> _main;
    std::unique_ptr<TestWindow> _cm;
    std::unique_ptr<TestWindow> _remote;
    // Calls made through this come from the main window, which makes it the sender in the slots
    // below.
    TessavonImpl &core() { return _main->core(); }

private slots:
    void initTestCase()
    {
        _main = std::make_unique<TestWindow>(DesktopType::main, QStringLiteral("main"));
        _cm = std::make_unique<TestWindow>(DesktopType::cm, QStringLiteral("cm"));
        _remote = std::make_unique<TestWindow>(DesktopType::remote, QStringLiteral("remote,1"));
    }

    // "system" is passed on as the word itself and not resolved to dark or light.
    void themeChangeReachesEveryOtherWindowButNotTheOneThatMadeIt_data()
    {
        QTest::addColumn<QString>("word");
        QTest::newRow("dark") << "dark";
        QTest::newRow("light") << "light";
        QTest::newRow("system") << "system";
    }
    void themeChangeReachesEveryOtherWindowButNotTheOneThatMadeIt()
    {
        QFETCH(QString, word);
        auto *inMain = _main->record(QStringLiteral("theme"));
        auto *inCm = _cm->record(QStringLiteral("theme"));
        auto *inRemote = _remote->record(QStringLiteral("theme"));
        QCoro::waitFor(core().mainChangeTheme(word));
        QTRY_COMPARE(inCm->size(), 1);
        QTRY_COMPARE(inRemote->size(), 1);
        // The field is called "dark" whatever the theme is; its value is the chosen word, so the
        // light row expects "light" here.
        QCOMPARE(inCm->first().value(QStringLiteral("dark")).toString(), word);
        QCOMPARE(inRemote->first().value(QStringLiteral("dark")).toString(), word);
        // That something does not arrive can only be shown by giving it time. After this wait the
        // sender must still have nothing, and the others no second copy.
        QTest::qWait(200);
        QCOMPARE(inMain->size(), 0);
        QCOMPARE(inCm->size(), 1);
    }

    void themeChangeReachesAWindowOfAnotherProcess()
    {
        ListeningProbe probe;
        QVERIFY(probe.start(QStringLiteral("cm"), QStringLiteral("theme")));
        QCoro::waitFor(core().mainChangeTheme(QStringLiteral("dark")));
        const QStringList events = probe.events();
        QCOMPARE(events.size(), 1);
        // Each event line of the probe is the event as JSON text, so it is parsed before the field
        // is read.
        QCOMPARE(QJsonDocument::fromJson(events.first().toUtf8()).object().value(QStringLiteral("dark")).toString(), QStringLiteral("dark"));
    }

    void themeChangedInAnotherProcessReachesTheWindowsHere()
    {
        auto *inCm = _cm->record(QStringLiteral("theme"));
        // Here the probe plays the main window of another process and makes the change itself; it
        // prints "changed" when done.
        QCOMPARE(runProbe({QStringLiteral("main"), QStringLiteral("theme"), QStringLiteral("light")}), QStringList{QStringLiteral("changed")});
        QTRY_COMPARE(inCm->size(), 1);
        QCOMPARE(inCm->first().value(QStringLiteral("dark")).toString(), QStringLiteral("light"));
        // Leaves time for a second delivery of the same event, which the count after it would
        // show.
        QTest::qWait(300);
        QCOMPARE(inCm->size(), 1);
    }

    void languageChangeReachesTheOtherWindows()
    {
        auto *inMain = _main->record(QStringLiteral("language"));
        auto *inCm = _cm->record(QStringLiteral("language"));
        ListeningProbe probe;
        QVERIFY(probe.start(QStringLiteral("cm"), QStringLiteral("language")));
        // The choice is stored first and announced second, so a window that looks it up on the
        // event finds "de".
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        QCoro::waitFor(core().mainChangeLanguage(QStringLiteral("de")));
        QTRY_COMPARE(inCm->size(), 1);
        QCOMPARE(probe.events().size(), 1);
        QCOMPARE(inMain->size(), 0);
        // The next slot expects "Cancel" for an English system at its start; with "de" still
        // stored it would get "Abbrechen".
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("lang"), QString()));
    }

    // The stored language goes before the system's, which is passed as the second argument. The
    // option is set through the main window and the text asked of the connection manager's bridge,
    // so the choice has to hold across windows.
    void translationFollowsTheChosenLanguage()
    {
        auto &bridge = _cm->bridge();
        QCOMPARE(bridge.translate(QStringLiteral("Cancel"), QStringLiteral("en_US")), QStringLiteral("Cancel"));
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        QCOMPARE(bridge.translate(QStringLiteral("Cancel"), QStringLiteral("en_US")), QStringLiteral("Abbrechen"));
        // A code without a dictionary leaves the system's language.
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("xx")));
        // With "xx" stored, the system's language decides: "de_DE" finds the dictionary "de" and
        // gives "Abbrechen", while "en_US" gives "Cancel".
        QCOMPARE(bridge.translate(QStringLiteral("Cancel"), QStringLiteral("de_DE")), QStringLiteral("Abbrechen"));
        QCOMPARE(bridge.translate(QStringLiteral("Cancel"), QStringLiteral("en_US")), QStringLiteral("Cancel"));
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("lang"), QString()));
        QCOMPARE(bridge.translate(QStringLiteral("Cancel"), QStringLiteral("en_US")), QStringLiteral("Cancel"));
    }

    void languagesAreCodeAndNamePairs()
    {
        const QJsonArray langs = QJsonDocument::fromJson(QCoro::waitFor(core().mainGetLangs()).toUtf8()).array();
        // Arrays are compared by position, so English has to come first.
        QCOMPARE(langs, (QJsonArray{QJsonArray{"en", "English"}, QJsonArray{"de", "Deutsch"}}));
    }

    void linkHandedOnByTheConnectionManagerReachesTheMainWindow()
    {
        auto *inMain = _main->record(QStringLiteral("on_url_scheme_received"));
        auto *inRemote = _remote->record(QStringLiteral("on_url_scheme_received"));
        ListeningProbe probe;
        // The probe is a second main window, in another process. The link has to reach it as well
        // as the main window here.
        QVERIFY(probe.start(QStringLiteral("main"), QStringLiteral("on_url_scheme_received")));
        QCoro::waitFor(_cm->core().sendUrlScheme(QStringLiteral("tessavon://connect/318204756")));
        QTRY_COMPARE(inMain->size(), 1);
        QCOMPARE(inMain->first().value(QStringLiteral("url")).toString(), QStringLiteral("tessavon://connect/318204756"));
        // Despite the variable's name these are the events of the probe, not of the remote window,
        // which is checked last and must have received none.
        const QStringList remote = probe.events();
        QCOMPARE(remote.size(), 1);
        QVERIFY(remote.first().contains(QStringLiteral("tessavon://connect/318204756")));
        QCOMPARE(inRemote->size(), 0);
    }

    void displaysAreThoseOfTheScreens()
    {
        const QJsonArray displays = QJsonDocument::fromJson(core().mainGetDisplays().toUtf8()).array();
        QCOMPARE(displays.size(), QGuiApplication::screens().size());
        const QRect g = QGuiApplication::primaryScreen()->geometry();
        const QJsonObject first = displays.first().toObject();
        QCOMPARE(first.value(QStringLiteral("w")).toInt(), g.width());
        QCOMPARE(first.value(QStringLiteral("h")).toInt(), g.height());
        // A position of 0 is valid and toInt() gives 0 for a missing field too, so the type is
        // checked and not the value.
        QVERIFY(first.value(QStringLiteral("x")).isDouble() && first.value(QStringLiteral("y")).isDouble());
        const QJsonObject main = QJsonDocument::fromJson(core().mainGetMainDisplay().toUtf8()).object();
        QCOMPARE(main.value(QStringLiteral("w")).toInt(), g.width());
        QCOMPARE(main.value(QStringLiteral("h")).toInt(), g.height());
        QVERIFY(!core().mainCurrentIsWayland());
    }

    void inputSourcesAreOfferedAndKept()
    {
        const QJsonArray offered = QJsonDocument::fromJson(core().mainSupportedInputSource().toUtf8()).array();
        QCOMPARE(offered.size(), 2);
        // Each offered source is itself an array whose first item is the name that is stored and
        // passed back to the core.
        QCOMPARE(offered.at(1).toArray().at(0).toString(), QStringLiteral("Input source 2"));
        core().mainInitInputSource();
        // The keys are sent by the interface unless the user picks the other source.
        QCOMPARE(core().mainGetInputSource(), QStringLiteral("Input source 2"));
        const QUuid session = QUuid::createUuid();
        QCoro::waitFor(core().mainSetInputSource(session, QStringLiteral("Input source 1")));
        QCOMPARE(core().mainGetInputSource(), QStringLiteral("Input source 1"));
        // A name that is not offered is refused with an error, and the source chosen before stays
        // in force.
        QVERIFY(failsWithBridgeError(core().mainSetInputSource(session, QStringLiteral("Input source 9"))));
        QCOMPARE(core().mainGetInputSource(), QStringLiteral("Input source 1"));
    }

    void keyboardLayoutTypeIsKept()
    {
        QCOMPARE(core().getLocalKbLayoutType(), QString());
        QCoro::waitFor(core().setLocalKbLayoutType(QStringLiteral("Not ISO")));
        QCOMPARE(core().getLocalKbLayoutType(), QStringLiteral("Not ISO"));
        // Only certain names are accepted: "ANSI" fails where "Not ISO" was taken, and the failure
        // leaves the stored value alone.
        QVERIFY(failsWithBridgeError(core().setLocalKbLayoutType(QStringLiteral("ANSI"))));
        QCOMPARE(core().getLocalKbLayoutType(), QStringLiteral("Not ISO"));
    }

    void mouseTimeIsZeroWithoutPeerInput()
    {
        QCoro::waitFor(core().mainCheckMouseTime());
        // Zero stands for no input from a peer so far; the check before it must not turn that into
        // a time.
        QCOMPARE(QCoro::waitFor(core().mainGetMouseTime()), 0.0);
        QCOMPARE_GT(core().getDoubleClickTime(), 0);
    }

    // The token is an ordinary local option, so it is set through mainSetLocalOption() and then
    // read and cleared through the command word. "clear" answers with an empty text, and so does
    // "get" when nothing is stored.
    void waylandScreenSelectionIsReadAndCleared()
    {
        QCOMPARE(QCoro::waitFor(core().mainHandleWaylandScreencastRestoreToken(QString(), QStringLiteral("get"))), QString());
        QCoro::waitFor(core().mainSetLocalOption(QStringLiteral("wayland-restore-token"), QStringLiteral("tok")));
        QCOMPARE(QCoro::waitFor(core().mainHandleWaylandScreencastRestoreToken(QString(), QStringLiteral("get"))), QStringLiteral("tok"));
        QCOMPARE(QCoro::waitFor(core().mainHandleWaylandScreencastRestoreToken(QString(), QStringLiteral("clear"))), QString());
        QCOMPARE(QCoro::waitFor(core().mainHandleWaylandScreencastRestoreToken(QString(), QStringLiteral("get"))), QString());
    }

    void versionNumbersGrowWithTheVersion_data()
    {
        QTest::addColumn<QString>("older");
        QTest::addColumn<QString>("newer");
        QTest::newRow("patch") << "1.2.3"
                               << "1.2.4";
        // Compared as text, "1.9.9" would come after "1.10.0", because "9" sorts behind "1". The
        // parts have to count as numbers.
        QTest::newRow("two-digit minor") << "1.9.9"
                                         << "1.10.0";
        QTest::newRow("major") << "1.99.99"
                               << "2.0.0";
        // A version that lacks a part has to rank below one that has it with a value above zero.
        QTest::newRow("missing part") << "1.2"
                                      << "1.2.1";
        QTest::newRow("suffix") << "1.2.3"
                                << "1.2.4-beta";
        QTest::newRow("build part") << "1.2.3"
                                    << "1.2.3.1";
    }
    void versionNumbersGrowWithTheVersion()
    {
        QFETCH(QString, older);
        QFETCH(QString, newer);
        QCOMPARE_LT(core().versionToNumber(older), core().versionToNumber(newer));
        QCOMPARE(core().versionToNumber(older), core().versionToNumber(older));
    }

    // Numbers from 2^53 up once arrived as doubles (rounded, and refused as integers).
    void versionNumbersKeepAll64Bits_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("number");
        // Each of the four parts fills four decimal digits: 9007, 1992, 5474 and 0991 give
        // 9007199254740991, which is 2^53 - 1 and still exact as a double.
        QTest::newRow("below 2^53") << "9007.1992.5474.0991" << qint64(9007199254740991LL);
        // The first whole number a double cannot hold; on the way through one it would become
        // 9007199254740992.
        QTest::newRow("2^53 + 1") << "9007.1992.5474.0993" << qint64(9007199254740993LL);
        // Through a double this would be rounded up to 10000000000000000.
        QTest::newRow("largest") << "9999.9999.9999.9999" << qint64(9999999999999999LL);
    }
    void versionNumbersKeepAll64Bits()
    {
        QFETCH(QString, version);
        QFETCH(qint64, number);
        QCOMPARE(qint64(core().versionToNumber(version)), number);
        // Two neighbours that fall on the same double, so a difference of 1 shows that neither was
        // rounded; otherwise it would be 0.
        QCOMPARE(core().versionToNumber(QStringLiteral("9007.1992.5474.0993")) - core().versionToNumber(QStringLiteral("9007.1992.5474.0992")), 1);
    }
    // And the other way: a 64-bit argument reaches the core exactly.
    void aLargeArgumentReachesTheCoreExactly()
    {
        // Forgets the calls of earlier slots, so that the count of one below refers to this call
        // alone.
        CoreTestApi::instance().clearCalls();
        const uint64_t seconds = (uint64_t(1) << 53) + 1;
        QCoro::waitFor(core().mainTestWallpaper(seconds));
        const QList<QJsonObject> calls = CoreTestApi::instance().callsOf(QStringLiteral("main_test_wallpaper"));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().value(QStringLiteral("args")).toObject().value(QStringLiteral("second")).toInteger(), qint64(seconds));
        // The log line is written from the number the core worked with, so it confirms the value
        // beyond the recorded arguments.
        QVERIFY(CoreTestApi::instance().log().contains(QStringLiteral("wallpaper removed for 9007199254740993 s")));
    }

    // Calls without a check around them only have to return; they have no result to compare here.
    void permissionProbesAndDock()
    {
        QVERIFY(core().mainIsCanInputMonitoring(false));
        QVERIFY(core().mainIsCanScreenRecording(false));
        QVERIFY(core().mainIsProcessTrusted(false));
        core().mainHideDock();
        QVERIFY(!QCoro::waitFor(core().mainGetHomeDir()).isEmpty());
        QCoro::waitFor(core().hostStopSystemKeyPropagate(true));
    }
};

// This test needs no scenario of its own, so no entry body follows the macro.
TESSAVON_TEST_MAIN(LocalSystemTest)
#include "local_system_test.moc"
