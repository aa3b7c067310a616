#include "support/journey_app.h"

#include "foundation/window_state.h"

using journey::App;

namespace {
// This build is 1.3.0; the scenario offers 1.9.0.
const char *const kNewerVersionScenario =
    "{\"app_name\": \"Tessavon\", \"uri_prefix\": \"tessavon://\", \"version\": \"1.3.0\", \"new_version\": \"1.9.0\","
    " \"update_url\": \"https://download.invalid/tessavon-1.9.0\", \"remote_peers\": []}";
} // namespace

// The main window asks for a newer version at start; the home page's card offers it.
class UpdateCheckJourneyTest : public QObject {
    Q_OBJECT
private slots:
    // The check was never started, so the card could never show.
    void aNewerVersionShowsTheCard()
    {
        CoreTestApi::instance().reset();
        App app;
        QTRY_VERIFY(app.mainReady());
        QTRY_COMPARE(CoreTestApi::instance().callsOf(QStringLiteral("main_get_software_update_url")).size(), 1);
        QTRY_COMPARE(app.mainContext()->windowState().updateUrl.value(), QStringLiteral("https://download.invalid/tessavon-1.9.0"));
        const QString download = app.mainContext()->coreBridge().translate(QStringLiteral("Click to download"), CoreBridge::localeName());
        QTRY_VERIFY(journey::buttonWithText(app.mainWindow(), download));
        QVERIFY(journey::showsText(app.mainWindow(), QStringLiteral("(1.9.0).")));
        QVERIFY(!journey::showsText(app.mainWindow(), QStringLiteral("new-version-of-")));
    }
};

TESSAVON_JOURNEY_MAIN_WITH(UpdateCheckJourneyTest, kNewerVersionScenario)
#include "update_check_journey_test.moc"
