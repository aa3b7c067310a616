/*
 * Drives a WindowState through its setters and checks the values that follow from them: tab bar,
 * resize edge and border for fullscreen and maximised, the cached input source, and resolutions
 * stored by peer and group. Some tests use WindowsFixture, where a facility owns real windows;
 * others build a bare WindowContext, enough where no window has to move. The state changes at
 * once, while the window it belongs to follows later and has to be waited for.
 */
#include "support/test_support.h"

#include "support/windows_fixture.h"
#include "foundation/window_state.h"

#include <QApplication>
#include <QSignalSpy>

// The per-window state: fullscreen, maximised, the widths that follow, the input-source
// cache and the remembered resolutions.
class StateModelTest : public QObject {
    Q_OBJECT
private slots:
    void init() { CoreTestApi::instance().reset(); }

    void settingTheSameFullscreenChangesNothing()
    {
        WindowsFixture f;
        WindowState &state = f.main->windowState();
        LogCapture log;
        // A window starts outside fullscreen, so setting false is no change: neither the signal
        // nor the log line that comes with a real switch may appear.
        QSignalSpy spy(&state.showTabBar, &ObservableBool::changed);
        state.setFullscreen(false);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!log.contains(QStringLiteral("fullscreen:")));
    }

    void enteringFullscreenAsksTheFacilityForThisWindow()
    {
        WindowsFixture f;
        const int id = QCoro::waitFor(f.facility->createWindow(QStringLiteral("{}")));
        f.facility->show(id);
        // The context carries the id of the window just created, and the facility finds the window
        // by that id when the state goes fullscreen.
        WindowContext sub(testServices(), DesktopType::remote, id);
        sub.setFacility(f.facility.get());
        WindowState &state = sub.windowState();
        QCOMPARE(state.windowId, id);
        LogCapture log;
        state.setFullscreen(true);
        QVERIFY(!state.showTabBar.value());
        QCOMPARE(state.tabBarHeight(), 0.0);
        QCOMPARE(state.resizeEdgeSize.value(), 0.0);
        QCOMPARE(state.windowBorderWidth.value(), 0.0);
        QVERIFY(log.contains(QStringLiteral("fullscreen: true, resizeEdgeSize: 0.0")));
        // The state's own values were checked straight away, but the window reaches fullscreen
        // only once events have been handled.
        QTRY_VERIFY(HostWindow::of(f.facility->window(id))->isFullScreen());
        // With procWnd false the window itself is not told.
        state.setFullscreen(false, false);
        QVERIFY(HostWindow::of(f.facility->window(id))->isFullScreen());
        QCOMPARE(state.tabBarHeight(), 28.0);
        QCOMPARE(state.resizeEdgeSize.value(), 5.0);
    }

    void maximisedWhileFullscreenIsIgnored()
    {
        WindowContext window(testServices(), DesktopType::main);
        WindowState &state = window.windowState();
        state.setMaximized(true);
        QCOMPARE(state.resizeEdgeSize.value(), 0.0);
        // False for the second argument keeps this to the state alone: this context was given no
        // facility and has no window to switch.
        state.setFullscreen(true, false);
        state.setMaximized(false);
        // The call above was dropped, so maximised is still true from before fullscreen. The edge
        // on the way out is worked out from it: 0 while maximised, 5 otherwise.
        QVERIFY(state.maximized.value());
        // Leaving fullscreen while maximised keeps the edge at 0.
        state.setFullscreen(false, false);
        QCOMPARE(state.resizeEdgeSize.value(), 0.0);
        state.setMaximized(false);
        QCOMPARE(state.resizeEdgeSize.value(), 5.0);
    }

    void inputSourceAskedWhileTheCoreAnswersEmpty()
    {
        WindowsFixture f;
        WindowState &state = f.main->windowState();
        CoreTestApi::instance().clearCalls();
        CoreTestApi::instance().override(QStringLiteral("main_get_input_source"), QStringLiteral("[\"\", true]"), 2);
        state.getInputSource();
        state.getInputSource();
        // An empty answer is not kept, so both calls went to the core.
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("main_get_input_source")).size(), 2);
        CoreTestApi::instance().override(QStringLiteral("main_get_input_source"), QStringLiteral("[\"Input source 2\", true]"), 1);
        QCOMPARE(state.getInputSource(), QStringLiteral("Input source 2"));
        CoreTestApi::instance().clearCalls();
        // The first answer that is not empty is kept: with the record cleared, this call returns
        // it and leaves no new call to the core.
        QCOMPARE(state.getInputSource(), QStringLiteral("Input source 2"));
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("main_get_input_source")).isEmpty());
        // True asks the core again although a value is already cached.
        state.getInputSource(true);
        QCOMPARE(CoreTestApi::instance().callsOf(QStringLiteral("main_get_input_source")).size(), 1);
    }

    void rememberedResolutions()
    {
        WindowContext window(testServices(), DesktopType::remote, 1);
        WindowState &state = window.windowState();
        const QString a = QStringLiteral("A");
        state.setLastResolutionGroupValue(a, 1, QStringLiteral("1920x1080"));
        // Storing nothing reads back like a group that was never stored, as the lookup for peer B
        // shows, so a caller cannot tell the two apart.
        state.setLastResolutionGroupValue(a, 0, std::nullopt);
        QCOMPARE(state.getLastResolutionGroupValue(a, 1), std::optional(QStringLiteral("1920x1080")));
        QCOMPARE(state.getLastResolutionGroupValue(a, 0), std::nullopt);
        QCOMPARE(state.getLastResolutionGroupValue(QStringLiteral("B"), 1), std::nullopt);
        state.resetLastResolutionGroupValues(a);
        QCOMPARE(state.getLastResolutionGroupValue(a, 1), std::nullopt);
    }
};

TESSAVON_TEST_MAIN(StateModelTest)
#include "state_model_test.moc"
