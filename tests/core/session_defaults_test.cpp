// A new remote session starts from the defaults the user chose on the Display tab.
#include "support/test_support.h"

#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QUuid>

// Sets defaults through the core's binding, adds a session afterwards and reads the options back
// from that session. Each test gets a window and bridge of its own.
class SessionDefaultsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> window;
    TessavonImpl &impl() { return window->coreBridge().binding(); }

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
    }
    void cleanup() { window.reset(); }

    void newSessionsUseTheUserDefaults()
    {
        awaitTask(impl().mainSetUserDefaultOption("image_quality", "best"));
        awaitTask(impl().mainSetUserDefaultOption("view_style", "original"));
        awaitTask(impl().mainSetUserDefaultOption("show_quality_monitor", "Y"));
        const QUuid sid = QUuid::createUuid();
        // Added only after the three defaults are set, because the test is about what a session
        // finds at its creation.
        impl().sessionAddSync(sid, "123456789", false, false, false, QString(), false, QString(), false, std::nullopt);
        QCOMPARE(awaitTask(impl().sessionGetImageQuality(sid)), std::optional<QString>("best"));
        QCOMPARE(awaitTask(impl().sessionGetViewStyle(sid)), std::optional<QString>("original"));
        // The default is stored as show_quality_monitor with the text Y; the session answers it as
        // a toggle spelled with hyphens.
        QVERIFY(impl().sessionGetToggleOptionSync(sid, "show-quality-monitor"));
        // The session's own choice wins over the default.
        awaitTask(impl().sessionSetImageQuality(sid, "low"));
        QCOMPARE(awaitTask(impl().sessionGetImageQuality(sid)), std::optional<QString>("low"));
        // Blanks the three options set above. A failed check returns from the test earlier and
        // does not get here.
        awaitTask(impl().mainSetUserDefaultOption("image_quality", ""));
        awaitTask(impl().mainSetUserDefaultOption("view_style", ""));
        awaitTask(impl().mainSetUserDefaultOption("show_quality_monitor", ""));
    }
};

TESSAVON_TEST_MAIN(SessionDefaultsTest)
#include "session_defaults_test.moc"
