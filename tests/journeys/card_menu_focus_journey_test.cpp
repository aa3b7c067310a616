// A card's menu and the dialog opened from it, worked with real input on a real X server with a
// window manager: the pointer moves and clicks, keys go to the window that has the focus, and
// the focus moves between the window, its menu and its dialog as it does for a user. The
// program's windows run in this process, so what has the focus can be read from the widgets.
#include "support/journey_app.h"
#include "support/program_process.h"

#include "widgets/peers/peer_card_list_view.h"
#include "pages/connection_page.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWindow>

using journey::XServer;

namespace {

// One recent session: its card offers "Rename".
const char *const kScenario = "{\"app_name\": \"Tessavon\", \"uri_prefix\": \"tessavon://\", \"version\": \"1.3.0\", \"my_id\": \"987654321\","
                              " \"peers\": {\"recent\": [{\"id\": \"222333444\", \"username\": \"alice\", \"hostname\": \"alice-pc\","
                              " \"platform\": \"Windows\", \"alias\": \"Alice\", \"online\": true}]}}";

// The X server and window manager of this test process, started before the application
// connects to a display.
struct TestDisplay {
    XServer x;
    std::unique_ptr<journey::WindowManagerProcess> wm;
};

TestDisplay *theScreen = nullptr; // main's, for as long as the tests run

TestDisplay &screen()
{
    return *theScreen;
}

// The shown row of a popup menu that reads `text`.
QAbstractButton *menuRow(const QString &text)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QAbstractButton *b : top->findChildren<QAbstractButton *>(QStringLiteral("menuEntryButton")))
            if (b->isVisible())
                for (QLabel *l : b->findChildren<QLabel *>())
                    if (l->text() == text)
                        return b;
    }
    return nullptr;
}

} // namespace

// Xlib's macros (None, Status, ...) come after every Qt header.
#include "support/x_walk.h"

class CardMenuFocusJourneyTest : public QObject {
    Q_OBJECT

    void click(const QPoint &global) { screen().x.click(global); }
    void key(const QString &name) { screen().x.xdotool({QStringLiteral("key"), name}); }
    void type(const QString &text) { screen().x.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text}); }

private slots:
    void init()
    {
        JOURNEY_SKIP_UNLESS(screen().x.usable(), xServer);
        JOURNEY_SKIP_UNLESS(screen().wm && screen().wm->running(), windowManager);
    }

    // After a card's menu, or a dialog opened from it (Rename), closed, the ID field took the
    // focus back, selected its text and opened its suggestions over the cards.
    void theIdFieldStaysClosedAfterACardsMenuAndDialog_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("menu closed with Escape") << false;
        QTest::newRow("Rename, then Escape") << true;
    }
    void theIdFieldStaysClosedAfterACardsMenuAndDialog()
    {
        QFETCH(bool, rename);
        journey::App app;
        QTRY_VERIFY_WITH_TIMEOUT(app.mainReady(), 30000);
        HostWindow *main = app.mainWindow();
        QTRY_VERIFY_WITH_TIMEOUT(main->windowHandle() && main->windowHandle()->isExposed(), 20000);
        auto *page = main->findChild<ConnectionPage *>();
        auto *field = journey::visibleChildOf<QLineEdit>(main, QStringLiteral("remoteIdField"));
        QVERIFY(page && field);
        PeerCardListView *cards = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((cards =
                                      [main] {
                                          for (auto *v : main->findChildren<PeerCardListView *>())
                                              if (v->isVisible() && v->model()->rowCount() > 0)
                                                  return v;
                                          return static_cast<PeerCardListView *>(nullptr);
                                      }()),
                                 30000);
        // Twice in a row, as a user who goes back to the field after each time.
        for (int round = 1; round <= 2; ++round) {
            // The click also activates the window, as the window manager gives the focus on click.
            click(field->mapToGlobal(field->rect().center()));
            QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 20000);
            key(QStringLiteral("ctrl+a"));
            type(QStringLiteral("2223"));
            QTRY_VERIFY_WITH_TIMEOUT(page->suggestionBox() && page->suggestionBox()->isVisible(), 20000);

            click(cards->viewport()->mapToGlobal(cards->moreButtonRect(0).center()));
            QAbstractButton *row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((row = menuRow(QStringLiteral("Rename"))), 20000);
            QPointer<QWidget> editor;
            if (rename) {
                click(row->mapToGlobal(row->rect().center()));
                QTRY_VERIFY_WITH_TIMEOUT((editor = qobject_cast<QLineEdit *>(QApplication::focusWidget())) && editor != field, 20000);
                QCOMPARE(static_cast<QLineEdit *>(editor.data())->text(), QStringLiteral("Alice"));
            }
            key(QStringLiteral("Escape"));
            QTRY_VERIFY_WITH_TIMEOUT(!menuRow(QStringLiteral("Rename")) && (!editor || !editor->isVisible()), 20000);
            // The focus stays with the cards the user worked on; the field keeps its text and
            // its suggestions stay closed.
            QTRY_VERIFY2_WITH_TIMEOUT(
                QApplication::focusWidget() == cards,
                qPrintable(QStringLiteral("round %1: the focus is on %2")
                               .arg(round)
                               .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("nothing"))),
                10000);
            QVERIFY(!field->hasFocus());
            QVERIFY(!page->suggestionBox() || !page->suggestionBox()->isVisible());
            QCOMPARE(field->text().remove(u' '), QStringLiteral("2223"));
        }
    }
};

int main(int argc, char **argv)
{
    // The display and window manager come first (and end last): the application connects to
    // that display.
    TestDisplay s;
    theScreen = &s;
    if (s.x.usable()) {
        s.wm = std::make_unique<journey::WindowManagerProcess>(s.x.display());
        // A window asked to show while the window manager still starts may stay unmapped:
        // wait until it manages a probe window of its own.
        journey::waitForWindowManager(s.x.display(), [&s] { return s.wm->running(); });
        qputenv("DISPLAY", s.x.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    journey::prepareJourneyEnvironment(kScenario);
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    CardMenuFocusJourneyTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "card_menu_focus_journey_test.moc"
