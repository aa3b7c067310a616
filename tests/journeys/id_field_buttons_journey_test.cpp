// The buttons under the main window's ID field, clicked where a user sees them, with the
// peer's ID in the field and that peer among the recent sessions: the first click opens the
// session window.
#include "support/journey_app.h"

#include "widgets/peers/all_peers_loader.h"
#include "pages/connection_page.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace {

// The journey scenario with one recent session: the peer the ID field suggests.
const char *const kRecentPeerScenario =
    "{\"app_name\": \"Tessavon\", \"uri_prefix\": \"tessavon://\", \"version\": \"1.3.0\", \"my_id\": \"987654321\","
    " \"peers\": {\"recent\": [{\"id\": \"222333444\", \"username\": \"alice\", \"hostname\": \"alice-pc\","
    " \"platform\": \"Windows\", \"alias\": \"Alice\", \"online\": true}]},"
    " \"remote_peers\": [{\"id\": \"222333444\", \"password\": \"\", \"platform\": \"Windows\", \"version\": \"1.3.9\","
    " \"username\": \"alice\", \"hostname\": \"alice-pc\", \"displays\": [{\"x\": 0, \"y\": 0, \"width\": 800, \"height\": 600}],"
    " \"permissions\": {\"keyboard\": true}}]}";

// A click at the spot of the window where the widget shows, delivered to whatever lies on
// top there (as the window system would), not to the widget itself.
void clickWhereShown(QWidget *window, QWidget *target)
{
    const QPoint inWindow = target->mapTo(window, target->rect().center());
    QWidget *top = window->childAt(inWindow);
    QVERIFY2(top, "nothing at the button's place");
    QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, top->mapFrom(window, inWindow));
}

} // namespace

class IdFieldButtonsJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // With the full ID of a recent peer typed, its one suggestion lay over the Transfer file
    // and Connect buttons: the first click took that same peer again and opened nothing.
    void firstClickOnAButtonUnderTheFieldOpensTheSession_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("titlePart");
        QTest::newRow("transfer file") << QStringLiteral("transferFileButton") << QStringLiteral(" - File Transfer - ");
        QTest::newRow("connect") << QStringLiteral("connectButton") << QStringLiteral(" - Remote Desktop - ");
    }
    void firstClickOnAButtonUnderTheFieldOpensTheSession()
    {
        QFETCH(QString, button);
        QFETCH(QString, titlePart);
        journey::App app;
        QTRY_VERIFY_WITH_TIMEOUT(app.mainReady(), 30000);
        HostWindow *main = app.mainWindow();
        auto *page = main->findChild<ConnectionPage *>();
        auto *field = journey::visibleChildOf<QLineEdit>(main, QStringLiteral("remoteIdField"));
        auto *target = journey::visibleChildOf<QAbstractButton>(main, button);
        QVERIFY(page && field && target);
        main->activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTRY_VERIFY_WITH_TIMEOUT(page->peerLoader().isPeersLoaded && !page->peerLoader().peers.isEmpty(), 30000);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // Part of the ID: the peer is offered, over the buttons.
        QTest::keyClicks(field, QStringLiteral("222333"));
        QTRY_VERIFY(page->suggestionBox() && page->suggestionBox()->isVisible());
        QTest::keyClicks(field, QStringLiteral("444"));
        clickWhereShown(main, target);
        QTRY_VERIFY_WITH_TIMEOUT(!app.shownWindows().isEmpty(), 30000);
        QVERIFY2(app.window(app.shownWindows().first())->windowTitle().contains(titlePart),
                 qPrintable(app.window(app.shownWindows().first())->windowTitle()));
    }
};

TESSAVON_JOURNEY_MAIN_WITH(IdFieldButtonsJourneyTest, kRecentPeerScenario)
#include "id_field_buttons_journey_test.moc"
