// What the user did to a window's frame last is what the next start opens with, in the real
// program under a window manager: a move made just before the program ends (the save waits for
// the window to stop moving, and went with the window), and the user's maximise of a main window
// that stands where the program put it ("not saved: the program placed it, not the user").
#include "support/journey_app.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"

using column_desk::describe;
using column_desk::frameOf;
using column_desk::readJson;
using column_desk::ScreenView;
using journey::Program;
using journey::ProgramHome;

namespace {

const QString kPeer = QStringLiteral("222333444");

// The record stored under `key`, as an object (empty when none is stored).
QJsonObject storedRecord(const ProgramHome &home, const QString &key)
{
    const QJsonObject local = readJson(QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json")));
    return QJsonDocument::fromJson(local.value(key).toString().toUtf8()).object();
}

QString recordText(const ProgramHome &home, const QString &key)
{
    return QString::fromUtf8(QJsonDocument(storedRecord(home, key)).toJson(QJsonDocument::Compact));
}

// Waits until the window stands still (two reads alike).
bool settles(const ScreenView &view, unsigned long window)
{
    QRect before;
    const auto same = [&] {
        const QRect now = view.frame(window);
        return std::exchange(before, now) == now && now.isValid();
    };
    return QTest::qWaitFor([&] { return same() && same(); }, scaledTimeout(20000));
}

} // namespace

class WindowFrameKeptJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // The user moves a window and at once closes it with Alt+F4, and the program ends with it:
    // the main window itself, or a file-transfer window that is the last one (the main window
    // closed before). The move is the frame stored, and the next start opens there.
    void aMoveRightBeforeTheProgramEndsIsKept_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("scale");
        QTest::newRow("main window") << QStringLiteral("main") << 1;
        QTest::newRow("main window, scale 2") << QStringLiteral("main") << 2;
        QTest::newRow("the last window, a file transfer") << QStringLiteral("file transfer") << 1;
    }
    void aMoveRightBeforeTheProgramEndsIsKept()
    {
        QFETCH(QString, window);
        QFETCH(int, scale);
        const bool main = window == QLatin1String("main");
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1920, 1080));
        ScreenView view(x.display());
        ProgramHome home(journey::kScenario);
        const QMap<QString, QString> env{{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)}};
        std::optional<Program> program(std::in_place, home, QStringList{}, x.display(), env);
        QString mainId;
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = x.shownWindow(QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program->log().right(900)), 60000);
        QString windowId = mainId;
        QString key = QStringLiteral("wm_Main");
        if (!main) {
            QVERIFY2(program->listening(), qPrintable(program->log().right(900)));
            Program ask(home, {QStringLiteral("--file-transfer"), kPeer}, x.display(), env);
            QVERIFY2(ask.ended(scaledTimeout(30000)) && ask.process().exitCode() == 0, qPrintable(ask.log()));
            QTRY_VERIFY2_WITH_TIMEOUT(!(windowId = x.shownWindow(QStringLiteral(" - File Transfer - "))).isEmpty(),
                                      qPrintable(program->log().right(2000)), 60000);
            key = QStringLiteral("wm_FileTransfer");
            // The main window goes first: the file transfer is the last window.
            QVERIFY(x.activate(mainId));
            QTRY_COMPARE_WITH_TIMEOUT(x.xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}), mainId, 10000);
            x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
            QTRY_VERIFY2_WITH_TIMEOUT(view.frame(mainId.toULong()).isNull(), qPrintable(program->log().right(2000)), 20000);
            QVERIFY(program->running());
        }
        const unsigned long w = windowId.toULong();
        QVERIFY2(settles(view, w), qPrintable(describe(view.frame(w))));
        QVERIFY(x.activate(windowId));
        // Alt+F4 goes to the window that holds the keyboard: once it holds it.
        QTRY_COMPARE_WITH_TIMEOUT(x.xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}), windowId, 10000);

        // Moved by the user, then closed at once: the window manager tells the program of the
        // move before the close, on the same connection.
        const QRect placed = view.frame(w);
        const QPoint to = placed.topLeft() + QPoint(60, 40) * scale;
        x.xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), windowId, QString::number(to.x()), QString::number(to.y())});
        x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        QVERIFY2(program->ended(scaledTimeout(30000)), qPrintable(program->log().right(2000)));
        QCOMPARE(program->process().exitCode(), 0);
        const QRect users(to / scale, placed.size() / scale);
        QVERIFY2(frameOf(storedRecord(home, key)) == users,
                 qPrintable(recordText(home, key) + QLatin1String(" wanted ") + describe(users) + QLatin1Char('\n') + program->log().right(2000)));

        // The next start of the main window opens there (where all of it lies on the screen: at
        // scale 2 the window is as large as the screen, and a frame reaching past it is fitted).
        if (!main || !QRect(0, 0, 1920, 1080).contains(QRect(to, placed.size())))
            return;
        program.emplace(home, QStringList{}, x.display(), env);
        QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = x.shownWindow(QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program->log().right(900)), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(view.frame(mainId.toULong()) == QRect(to, placed.size()),
                                  qPrintable(describe(view.frame(mainId.toULong())) + QLatin1String(" wanted ") + describe(QRect(to, placed.size()))),
                                  20000);
    }

    // The user maximises the main window where the program put it on a first start (never
    // moved): the next start opens maximised, and restored it stands at the program's own frame
    // again, which is still not kept as the user's; restored, the next start opens restored.
    void theUsersMaximiseOfAWindowNeverMovedIsKept_data()
    {
        QTest::addColumn<int>("scale");
        QTest::newRow("scale 1") << 1;
        QTest::newRow("scale 2") << 2;
    }
    void theUsersMaximiseOfAWindowNeverMovedIsKept()
    {
        QFETCH(int, scale);
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1920, 1080));
        ScreenView view(x.display());
        ProgramHome home(journey::kScenario);
        const QMap<QString, QString> env{{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)}};
        const QString key = QStringLiteral("wm_Main");
        std::optional<Program> program;
        QString mainId;
        unsigned long main = 0;
        const auto start = [&] {
            program.emplace(home, QStringList{}, x.display(), env);
            QTRY_VERIFY2_WITH_TIMEOUT(!(mainId = x.shownWindow(QStringLiteral("^Tessavon$"))).isEmpty(), qPrintable(program->log().right(900)), 60000);
            main = mainId.toULong();
        };
        const auto quit = [&] {
            QVERIFY(x.activate(mainId));
            QTRY_COMPARE_WITH_TIMEOUT(x.xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}), mainId, 10000);
            x.xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
            QVERIFY2(program->ended(scaledTimeout(30000)), qPrintable(program->log().right(2000)));
        };
        const auto seen = [&] {
            return describe(view.frame(main)) + QLatin1String(view.maximized(main) ? " maximised" : "") + QLatin1String(", stored ") +
                   recordText(home, key) + QLatin1Char('\n') + program->log().right(1500);
        };

        start();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(settles(view, main), qPrintable(seen()));
        const QRect placed = view.frame(main);
        view.askState(main, true, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
        QTRY_VERIFY2_WITH_TIMEOUT(view.maximized(main), qPrintable(seen()), 15000);
        quit();
        if (QTest::currentTestFailed())
            return;
        // The state is kept, no frame: none of it is the user's.
        QJsonObject record = storedRecord(home, key);
        QVERIFY2(record.value(QStringLiteral("isMaximized")).toBool() && record.value(QStringLiteral("width")).isNull() &&
                     record.value(QStringLiteral("offsetWidth")).isNull(),
                 qPrintable(seen()));

        start();
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(view.maximized(main), qPrintable(seen()), 20000);
        view.askState(main, false, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
        // At the program's own frame again, as on the first start.
        QTRY_VERIFY2_WITH_TIMEOUT(!view.maximized(main) && view.frame(main) == placed,
                                  qPrintable(seen() + QLatin1String(" wanted ") + describe(placed)), 20000);
        quit();
        if (QTest::currentTestFailed())
            return;
        record = storedRecord(home, key);
        QVERIFY2(record.contains(QStringLiteral("isMaximized")) && !record.value(QStringLiteral("isMaximized")).toBool() &&
                     record.value(QStringLiteral("width")).isNull(),
                 qPrintable(seen()));

        start();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(settles(view, main), qPrintable(seen()));
        QVERIFY2(!view.maximized(main) && view.frame(main) == placed, qPrintable(seen()));
    }
};

TESSAVON_TEST_MAIN(WindowFrameKeptJourneyTest)
#include "window_frame_kept_journey_test.moc"
