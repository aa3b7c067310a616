// A window the program kept clear of the connection manager's column: closed (hidden) and shown
// again after the column went, or made taller by the user meanwhile, in the real program under a
// window manager.
#include "support/journey_app.h"

#include <QString>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"

class WindowHiddenColumnJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // The main window, closed while it stood moved and narrowed beside the manager's chat (or
    // maximised beside it), came back at a later start as if the chat still stood, although the
    // manager had gone meanwhile: 1220 wide at the monitor's left edge, or maximised 1220 wide.
    // It comes back as the user had it, as it would have had it not been hidden.
    void aWindowHiddenBesideTheColumnComesBackFreeOfIt_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised") << true;
    }
    void aWindowHiddenBesideTheColumnComesBackFreeOfIt()
    {
        QFETCH(bool, maximised);
        column_desk::ColumnDesk desk(true);
        desk.start();
        if (!desk.skipWhy.isEmpty())
            QSKIP(qPrintable(desk.skipWhy));
        if (QTest::currentTestFailed())
            return;
        column_desk::ScreenView &screen = *desk.screen;
        const unsigned long main = desk.main;
        const QRect besideChat(desk.own.topLeft() + QPoint(0, 180), QSize(desk.own.width() - 700, 720));

        // A session window keeps the program running while the main window is away.
        {
            column_desk::Program ask(*desk.home, {QStringLiteral("--connect"), QStringLiteral("222333444")}, desk.x.display());
            QVERIFY2(ask.ended(scaledTimeout(30000)), qPrintable(ask.log()));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!desk.windowTitled(QStringLiteral(" - Remote Desktop - "), true).isEmpty(),
                                  qPrintable(desk.program->log().right(2000)), 30000);

        desk.openChat();
        // The program moves the window beside the chat once it hears of it: the user clicks the
        // caption's button where it stands then.
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == besideChat, qPrintable(desk.describeMain()), 20000);
        if (maximised) {
            desk.clickMaximiseButton();
            desk.expectMaximised(700);
        }
        if (QTest::currentTestFailed())
            return;

        // Closed by its caption's close button: hidden, the session goes on.
        QVERIFY(desk.x.activate(desk.mainId));
        const QRect f = screen.frame(main);
        desk.x.click(QPoint(f.right() - 13, f.top() + 13));
        QTRY_VERIFY2_WITH_TIMEOUT(!screen.frame(main).isValid(), qPrintable(desk.describeMain()), 20000);

        // The manager goes; a later start brings the main window back.
        desk.minimiseManager();
        {
            column_desk::Program again(*desk.home, {}, desk.x.display());
            QVERIFY2(again.ended(scaledTimeout(30000)), qPrintable(again.log()));
        }
        if (maximised)
            desk.expectMaximised(0);
        else
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == desk.mainFrame,
                                      qPrintable(desk.describeMain() + QLatin1String(" wanted ") + column_desk::describe(desk.mainFrame)), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), desk.mainFrame, 10000);
    }

    // The user made the main window taller while it stood moved and narrowed beside the
    // manager's chat: the program's place and width (1220 at the monitor's left edge) were
    // taken for the user's, stored, and kept after the chat had closed. Only the height is the
    // user's: the window goes back to its own place and width, as tall as the user made it.
    void aUsersHeightBesideTheColumnKeepsTheOwnWidth()
    {
        column_desk::ColumnDesk desk(true);
        desk.start();
        if (!desk.skipWhy.isEmpty())
            QSKIP(qPrintable(desk.skipWhy));
        if (QTest::currentTestFailed())
            return;
        column_desk::ScreenView &screen = *desk.screen;
        const unsigned long main = desk.main;
        const QRect besideChat(desk.own.topLeft() + QPoint(0, 180), QSize(desk.own.width() - 700, 720));
        desk.openChat();
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == besideChat, qPrintable(desk.describeMain()), 20000);

        // As the window manager resizes it for the user (its bottom edge dragged down by 100).
        desk.x.xdotool({QStringLiteral("windowsize"), desk.mainId, QString::number(besideChat.width()), QStringLiteral("820")});
        const QRect taller(besideChat.topLeft(), QSize(besideChat.width(), 820));
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == taller, qPrintable(desk.describeMain()), 20000);
        const QRect users(desk.mainFrame.topLeft(), QSize(desk.mainFrame.width(), 820));
        QTRY_COMPARE_WITH_TIMEOUT(desk.storedMain(), users, 10000);

        desk.closeChat();
        QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(main) == users,
                                  qPrintable(desk.describeMain() + QLatin1String(" wanted ") + column_desk::describe(users)), 20000);
        QCOMPARE(desk.storedMain(), users);
    }
};

TESSAVON_TEST_MAIN(WindowHiddenColumnJourneyTest)
#include "window_hidden_column_journey_test.moc"
