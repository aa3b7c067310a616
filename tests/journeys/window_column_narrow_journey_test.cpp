// The main window and the connection manager's chat where the room beside the chat is narrower
// than the window's least width (a small screen; scale 2, where the chat takes 1400 of 1920
// pixels), in the real program under a window manager: the chat gives way and stands at the
// bottom right over the window's lower part; the window stays on the screen (it was pushed past
// the left edge, this computer's ID and password cut), its caption buttons out from under the
// chat, in its state; its largest width never below its least.
#include "support/journey_app.h"

#include <QString>

#include <utility>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"
#include "support/placement_monitor.h"

using column_desk::describe;
using column_desk::ScreenView;
using journey::Program;
using journey::ProgramHome;

class WindowColumnNarrowJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void theMainWindowKeepsItsLeastWidthBesideAWideColumn_data()
    {
        QTest::addColumn<QSize>("screenSize");
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("maximised");
        for (const bool maximised : {false, true}) {
            const char *state = maximised ? "maximised" : "normal";
            QTest::addRow("1920x1080 at scale 2, %s", state) << QSize(1920, 1080) << 2 << maximised;
            QTest::addRow("1280x800 at scale 1, %s", state) << QSize(1280, 800) << 1 << maximised;
            QTest::addRow("1024x768 at scale 1, %s", state) << QSize(1024, 768) << 1 << maximised;
        }
    }
    void theMainWindowKeepsItsLeastWidthBesideAWideColumn()
    {
        QFETCH(QSize, screenSize);
        QFETCH(int, scale);
        QFETCH(bool, maximised);
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, screenSize);
        ScreenView view(x.display());
        // Every window on the screen after every step, no caption button under the column, no
        // text cut.
        journey::PlacementMonitor placement(x, scale);
        ProgramHome home(column_desk::scenarioWithClient());
        Program program(
            home, {}, x.display(),
            {{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)}, {QStringLiteral("TESSAVON_CUT_TEXT_MONITOR"), QStringLiteral("1")}});
        const auto search = [&](const QString &pattern, bool shown) {
            QStringList args{QStringLiteral("search")};
            if (shown)
                args << QStringLiteral("--onlyvisible");
            return x.xdotool(args << QStringLiteral("--name") << pattern).section(u'\n', 0, 0);
        };

        // The client was accepted at once: the manager comes and minimises itself; the user
        // brings it back, at the top right.
        QString cmId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(cmId = search(QStringLiteral("318204756"), false)).isEmpty(), qPrintable(program.log().right(900)), 60000);
        const unsigned long cm = cmId.toULong();
        QTRY_VERIFY2_WITH_TIMEOUT(view.wmState(cm) == 3, qPrintable(program.log().right(3000)), 30000);
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
        const QPoint topRight(screenSize.width() - 1, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(view.frame(cm).width() == 300 * scale && view.frame(cm).topRight() == topRight,
                                  qPrintable(describe(view.frame(cm))), 20000);

        QString mainId;
        QTRY_VERIFY_WITH_TIMEOUT(!(mainId = search(QStringLiteral("^Tessavon$"), true)).isEmpty(), 30000);
        const unsigned long main = mainId.toULong();
        // Where it stands beside the card, once it stands still.
        QRect before;
        const auto settled = [&] {
            const QRect now = view.frame(main);
            return std::exchange(before, now) == now && now.isValid();
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled() && settled(), 20000);
        if (maximised) {
            view.askState(main, true, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
            QTRY_VERIFY_WITH_TIMEOUT(view.maximized(main), 15000);
        }
        const auto seen = [&] {
            return QStringLiteral("main %1%2, least width %3, largest width %4; manager %5\n%6")
                .arg(describe(view.frame(main)), QLatin1String(view.maximized(main) ? " maximised" : ""))
                .arg(view.minimumWidth(main))
                .arg(view.maximumWidth(main))
                .arg(describe(view.frame(cm)), program.log().right(1500));
        };
        const int least = view.minimumWidth(main);
        QVERIFY2(least > 0, qPrintable(seen()));

        // The card's chat button: the chat opens, 700 wide (in the toolkit's pixels).
        const auto clickChat = [&] {
            x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), cmId});
            // Where the manager stands now (at the top right, or given way at the bottom right).
            const QRect manager = view.frame(cm);
            x.click(QPoint(manager.right() - 33 * scale, manager.top() + 62 * scale));
        };
        clickChat();
        const QPoint bottomRight(screenSize.width() - 1, screenSize.height() - 1);
        QTRY_VERIFY2_WITH_TIMEOUT(view.frame(cm).width() == 700 * scale && view.frame(cm).bottomRight() == bottomRight, qPrintable(seen()), 20000);
        const int room = screenSize.width() - 700 * scale;
        QVERIFY2(room < least, qPrintable(QStringLiteral("the room beside the chat (%1) is not narrower than the window (%2)").arg(room).arg(least)));
        // The chat reserves nothing: the window manager's work area is the whole screen again.
        QTRY_VERIFY2_WITH_TIMEOUT(view.workArea() == QRect(QPoint(0, 0), screenSize), qPrintable(describe(view.workArea())), 20000);

        // On the screen at its least width (or more), its largest width not below its least, in
        // its state, its caption buttons (three of 27 at its top right) clear of the chat.
        const auto onScreen = [&] {
            const QRect f = view.frame(main);
            const QRect buttons(f.right() + 1 - 3 * 27 * scale, f.top(), 3 * 27 * scale, 27 * scale);
            return f.isValid() && f.left() >= 0 && f.top() >= 0 && f.right() <= screenSize.width() - 1 && f.width() >= least &&
                   !buttons.intersects(view.frame(cm)) && view.maximumWidth(main) >= view.minimumWidth(main) && view.maximized(main) == maximised;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(onScreen(), qPrintable(seen()), 20000);
        // And it stays there once the program has heard of all of it (the manager's own word of
        // the keyboard it took comes after its growth).
        const qsizetype logBefore = program.log().size();
        x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainId});
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().mid(logBefore).contains(QStringLiteral("window 'Tessavon' holds the keyboard")), qPrintable(seen()),
                                  10000);
        QVERIFY2(onScreen(), qPrintable(seen()));

        // The chat closes: back to where it stood (or maximised beside the card).
        clickChat();
        QTRY_VERIFY2_WITH_TIMEOUT(view.frame(cm).width() == 300 * scale, qPrintable(seen()), 20000);
        if (maximised) {
            QTRY_VERIFY2_WITH_TIMEOUT(view.maximized(main) && view.frame(main).left() == 0 &&
                                          view.frame(main).right() <= screenSize.width() - 1 - 300 * scale &&
                                          view.maximumWidth(main) >= view.minimumWidth(main),
                                      qPrintable(seen()), 20000);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(view.frame(main) == before, qPrintable(seen() + QLatin1String(" wanted ") + describe(before)), 20000);
        }
    }
};

TESSAVON_TEST_MAIN(WindowColumnNarrowJourneyTest)
#include "window_column_narrow_journey_test.moc"
