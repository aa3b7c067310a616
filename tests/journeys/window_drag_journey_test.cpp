// Moving and resizing the windows that draw their own frame, with the pointer, in the real program
// under a window manager: the window follows the pointer from where it was pressed, and every
// edge resizes it from its outermost pixel. (The window lagged behind the pointer by the first
// motion of a drag, the one that made it a drag; the outermost pixel of the file-transfer and
// port-forward windows was their border, which resized nothing.)
#include "support/journey_app.h"

#include <QRect>
#include <QString>

#include <cstdlib>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"

using column_desk::describe;
using column_desk::ScreenView;
using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

const QString kPeer = QStringLiteral("222333444");

} // namespace

class WindowDragJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // Each kind of window, at scale 1 and 2: a drag on its caption away from the tabs and
    // buttons, and a drag from the outermost pixel of each edge, each of two motions of the
    // pointer (the first one makes it a drag): the window's frame follows both.
    void theWindowFollowsThePointerFromThePress_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("scale");
        const QString main = QStringLiteral("^Tessavon$");
        const QString session = QStringLiteral(" - Remote Desktop - ");
        QTest::newRow("main") << QStringList() << main << 1;
        QTest::newRow("main, scale 2") << QStringList() << main << 2;
        QTest::newRow("session") << QStringList{QStringLiteral("--connect"), kPeer} << session << 1;
        QTest::newRow("session, scale 2") << QStringList{QStringLiteral("--connect"), kPeer} << session << 2;
        QTest::newRow("file transfer") << QStringList{QStringLiteral("--file-transfer"), kPeer} << QStringLiteral(" - File Transfer - ") << 1;
        QTest::newRow("port forward") << QStringList{QStringLiteral("--port-forward"), kPeer} << QStringLiteral(" - Port Forward - ") << 1;
    }
    void theWindowFollowsThePointerFromThePress()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, title);
        QFETCH(int, scale);
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1920, 1080));
        ScreenView view(x.display());

        ProgramHome home(journey::kScenario);
        const QMap<QString, QString> env{{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)}};
        Program program(home, {}, x.display(), env);
        QString windowId;
        if (args.isEmpty()) {
            QTRY_VERIFY2_WITH_TIMEOUT(!(windowId = x.shownWindow(title)).isEmpty(), qPrintable(program.log().right(900)), 60000);
        } else {
            QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
            Program ask(home, args, x.display(), env);
            QVERIFY2(ask.ended(scaledTimeout(30000)) && ask.process().exitCode() == 0, qPrintable(ask.log()));
            QTRY_VERIFY2_WITH_TIMEOUT(!(windowId = x.shownWindow(title)).isEmpty(), qPrintable(program.log().right(2000)), 60000);
        }
        const unsigned long window = windowId.toULong();
        // Room on every side, and larger than the least size at scale 2: 1300x900 at (301,101)
        // (an odd place, where the outermost pixel at scale 2 is half of the toolkit's).
        const QRect start(301, 101, 1300, 900);
        x.xdotool({QStringLiteral("windowsize"), windowId, QString::number(start.width()), QString::number(start.height())});
        x.xdotool({QStringLiteral("windowmove"), windowId, QString::number(start.x()), QString::number(start.y())});
        QTRY_VERIFY2_WITH_TIMEOUT(view.frame(window) == start, qPrintable(describe(view.frame(window))), 20000);
        x.xdotool({QStringLiteral("windowactivate"), windowId});
        QTRY_COMPARE_WITH_TIMEOUT(x.xdotool({QStringLiteral("getactivewindow")}), windowId, 10000);

        // Pressed at `at`, the pointer goes `by` twice and is let go: the frame follows each
        // motion to `wanted` (the window lagged behind by the first motion, the one that made it a
        // drag); what went wrong, or nothing.
        QStringList wrong;
        const auto step = [&](const QString &what, const QPoint &at, const QPoint &by, const QRect &wanted) {
            // The pointer comes over the window first, as a hand brings it to the place it
            // presses.
            const QPoint over = view.frame(window).center();
            x.xdotool({QStringLiteral("mousemove"), QString::number(over.x()), QString::number(over.y())});
            if (!QTest::qWaitFor([&] { return x.pointer() == std::optional<QPoint>(over); }, scaledTimeout(10000))) {
                wrong << what + QLatin1String(": the pointer did not come over the window");
                return;
            }
            x.xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
            if (!QTest::qWaitFor([&] { return x.pointer() == std::optional<QPoint>(at); }, scaledTimeout(10000))) {
                wrong << what + QLatin1String(": the pointer did not come");
                return;
            }
            x.xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
            x.xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("--"), QString::number(by.x()), QString::number(by.y())});
            // To the pixel; at scale 2 to the toolkit's pixel and the size's step (two of the
            // screen's pixels each).
            const int off = 2 * (scale - 1);
            const auto near = [&](const QRect &r) {
                return std::abs(r.left() - wanted.left()) <= off && std::abs(r.top() - wanted.top()) <= off &&
                       std::abs(r.right() - wanted.right()) <= off && std::abs(r.bottom() - wanted.bottom()) <= off;
            };
            // The second motion, as a hand makes it: the pointer keeps moving a little about
            // where it ends (the window manager follows only the motions after it took the
            // pointer, and one motion sent at once may come before).
            const QPoint end = at + 2 * by;
            const QPoint jitter = end - QPoint((by.x() > 0) - (by.x() < 0), (by.y() > 0) - (by.y() < 0));
            bool followed = false;
            for (int i = 0; i < 5 && !followed; ++i) {
                x.xdotool({QStringLiteral("mousemove"), QString::number(jitter.x()), QString::number(jitter.y())});
                x.xdotool({QStringLiteral("mousemove"), QString::number(end.x()), QString::number(end.y())});
                followed = QTest::qWaitFor([&] { return near(view.frame(window)); }, scaledTimeout(2000));
            }
            x.xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
            if (!followed)
                wrong << what + QStringLiteral(": ended at %1, wanted %2").arg(describe(view.frame(window)), describe(wanted));
        };
        const int d = 24;
        // On the caption, away from the tabs and the buttons.
        QRect f = view.frame(window);
        step(QStringLiteral("caption"), QPoint(f.left() + f.width() * 3 / 4, f.top() + 13 * scale), QPoint(d, d / 2), f.translated(2 * d, d));
        f = view.frame(window);
        step(QStringLiteral("left edge"), QPoint(f.left(), f.center().y()), QPoint(-d, 0), f.adjusted(-2 * d, 0, 0, 0));
        f = view.frame(window);
        step(QStringLiteral("right edge"), QPoint(f.right(), f.center().y()), QPoint(d, 0), f.adjusted(0, 0, 2 * d, 0));
        f = view.frame(window);
        step(QStringLiteral("top edge"), QPoint(f.center().x(), f.top()), QPoint(0, -d), f.adjusted(0, -2 * d, 0, 0));
        f = view.frame(window);
        step(QStringLiteral("bottom edge"), QPoint(f.center().x(), f.bottom()), QPoint(0, d), f.adjusted(0, 0, 0, 2 * d));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }
};

TESSAVON_TEST_MAIN(WindowDragJourneyTest)
#include "window_drag_journey_test.moc"
