// The main window beside the connection manager's chat where the room the column leaves is
// narrower than the window's least width (a small screen; scale 2, where the chat takes 1400 of
// 1920 pixels), in the real program under a window manager: its largest width is never below its
// least (it was 520 for a least of 1210 at scale 2, which leaves a window manager free to make of
// the window what it likes); a normal window keeps its least width with its right end, where its
// buttons and the ID field stand, beside the column; a maximised one stays maximised at the
// screen's left edge.
#include "support/journey_app.h"

#include <QString>

#include <utility>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"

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
        ProgramHome home(column_desk::scenarioWithClient());
        Program program(home, {}, x.display(), {{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)}});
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
            x.click(QPoint(topRight.x() - 33 * scale, topRight.y() + 62 * scale));
        };
        clickChat();
        QTRY_VERIFY2_WITH_TIMEOUT(view.frame(cm).width() == 700 * scale && view.frame(cm).topRight() == topRight, qPrintable(seen()), 20000);
        const int room = screenSize.width() - 700 * scale;
        QVERIFY2(room < least, qPrintable(QStringLiteral("the room beside the chat (%1) is not narrower than the window (%2)").arg(room).arg(least)));

        // At its least width (or more), its largest width not below its least, in its state; a
        // normal one with its right end beside the chat, a maximised one at the left edge.
        const auto onScreen = [&] {
            const QRect f = view.frame(main);
            const bool placed = maximised ? f.left() == 0 : f.right() == room - 1;
            return f.isValid() && placed && f.top() >= 0 && f.width() >= least && f.width() <= std::max(least, screenSize.width()) &&
                   view.maximumWidth(main) >= view.minimumWidth(main) && view.maximized(main) == maximised;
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
