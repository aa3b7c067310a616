// A frame the program gave a window is never stored as the user's, in the real program under a
// window manager: a first start (no frame stored) and a stored frame that comes back fitted or
// centred (a monitor gone, another scale) keep what was stored (or no frame, with the user's
// maximised state alone) through every change of state the user makes, until the user moves the
// window. (Maximised and restored, a frame
// centred because its monitor was gone was stored at the centre, 2240,180 became 320,220; at
// scale 2 a first start stored its default frame fitted to the screen, 960x540 at 0,0, and later
// starts at scale 1 opened that small.)
#include "support/journey_app.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "journeys/column_desk.h"

using column_desk::describe;
using column_desk::frameOf;
using column_desk::readJson;
using column_desk::ScreenView;
using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

const QString kPeer = QStringLiteral("222333444");

QString frameRecord(const QRect &r)
{
    return QStringLiteral("{\"width\":%1.0,\"height\":%2.0,\"offsetWidth\":%3.0,\"offsetHeight\":%4.0,\"isMaximized\":false,\"isFullscreen\":false}")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y());
}

bool writeJson(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(object).toJson()) > 0;
}

struct Kind {
    QString key;
    QString title;
    QStringList args;
    // Where a window of the kind opens from the stored frame (the remote-desktop windows one
    // cascade step from it).
    int cascade;
};

Kind kindNamed(const QString &name)
{
    if (name == QLatin1String("session"))
        return {QStringLiteral("wm_RemoteDesktop"), QStringLiteral(" - Remote Desktop - "), {QStringLiteral("--connect"), kPeer}, 56};
    if (name == QLatin1String("file transfer"))
        return {QStringLiteral("wm_FileTransfer"), QStringLiteral(" - File Transfer - "), {QStringLiteral("--file-transfer"), kPeer}, 0};
    if (name == QLatin1String("port forward"))
        return {QStringLiteral("wm_PortForward"), QStringLiteral(" - Port Forward - "), {QStringLiteral("--port-forward"), kPeer}, 0};
    return {QStringLiteral("wm_Main"), QStringLiteral("^Tessavon$"), {}, 0};
}

} // namespace

class WindowProgramFrameJourneyTest : public QObject {
    Q_OBJECT

private slots:
    // A window of each kind that stores its frame, at scale 1 and 2, with no frame stored or
    // with one the program has to centre on the screens of now: a seeded random walk of the
    // user's changes of state (maximise and restore through the window manager or the caption's
    // button, minimise and back, full screen and back, the desktop shown and hidden), each
    // followed by a save, stores nothing new; the user's move then is stored.
    void aFrameTheProgramGaveIsNeverStored_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("scale");
        // Null: none stored.
        QTest::addColumn<QRect>("stored");
        QTest::newRow("main, first start, scale 2") << QStringLiteral("main") << 2 << QRect();
        QTest::newRow("main, first start, scale 1") << QStringLiteral("main") << 1 << QRect();
        // Stored on a second monitor (right of this one) that is gone.
        QTest::newRow("main, monitor gone") << QStringLiteral("main") << 1 << QRect(2240, 180, 1280, 640);
        // Stored at scale 1 where the screen at scale 2 (960x540) does not reach.
        QTest::newRow("main, off the screen at scale 2") << QStringLiteral("main") << 2 << QRect(1000, 600, 1280, 720);
        QTest::newRow("session, first start, scale 2") << QStringLiteral("session") << 2 << QRect();
        QTest::newRow("session, monitor gone") << QStringLiteral("session") << 1 << QRect(2240, 180, 1000, 600);
        QTest::newRow("file transfer, first start") << QStringLiteral("file transfer") << 1 << QRect();
        QTest::newRow("file transfer, off the screen at scale 2") << QStringLiteral("file transfer") << 2 << QRect(2240, 180, 1000, 600);
        QTest::newRow("port forward, first start, scale 2") << QStringLiteral("port forward") << 2 << QRect();
    }
    void aFrameTheProgramGaveIsNeverStored()
    {
        QFETCH(QString, kind);
        QFETCH(int, scale);
        QFETCH(QRect, stored);
        const Kind k = kindNamed(kind);
        JOURNEY_X_WITH_WINDOW_MANAGER(x, wm, QSize(1920, 1080));
        ScreenView view(x.display());

        ProgramHome home(journey::kScenario);
        const QString options = QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json"));
        if (!stored.isNull())
            QVERIFY(writeJson(options, QJsonObject{{k.key, frameRecord(stored)}}));
        const QMap<QString, QString> env{{QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale)}};
        Program program(home, {}, x.display(), env);
        QString windowId;
        if (k.args.isEmpty()) {
            QTRY_VERIFY2_WITH_TIMEOUT(!(windowId = x.shownWindow(k.title)).isEmpty(), qPrintable(program.log().right(900)), 60000);
        } else {
            QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
            Program ask(home, k.args, x.display(), env);
            QVERIFY2(ask.ended(scaledTimeout(30000)) && ask.process().exitCode() == 0, qPrintable(ask.log()));
            QTRY_VERIFY2_WITH_TIMEOUT(!(windowId = x.shownWindow(k.title)).isEmpty(), qPrintable(program.log().right(2000)), 60000);
        }
        const unsigned long window = windowId.toULong();
        const auto record = [&] { return readJson(options).value(k.key); };
        const auto storedText = [&] {
            const QJsonValue v = record();
            return v.isUndefined() ? QStringLiteral("nothing") : v.toString();
        };
        // What is kept: the frame stored at the start, or none (the state as the window has it:
        // the user's maximise of a window at the program's frame is the user's, its frame is not).
        const auto keptAsBefore = [&](bool maximised) {
            const QJsonObject r = QJsonDocument::fromJson(record().toString().toUtf8()).object();
            if (stored.isNull())
                return record().isUndefined() ? !maximised
                                              : (r.value(QStringLiteral("width")).isNull() && r.value(QStringLiteral("height")).isNull() &&
                                                 r.value(QStringLiteral("offsetWidth")).isNull() && r.value(QStringLiteral("offsetHeight")).isNull() &&
                                                 r.value(QStringLiteral("isMaximized")).toBool() == maximised);
            return frameOf(r) == stored && r.value(QStringLiteral("isMaximized")).toBool() == maximised;
        };
        const QRegularExpression saved(QStringLiteral("Saving frame|not saved: the program placed it"));
        const auto saves = [&] {
            qsizetype n = 0;
            for (auto it = saved.globalMatch(program.log()); it.hasNext(); it.next())
                ++n;
            return n;
        };

        // Shown where the program put it: the frame it comes back to after each change.
        QRect placed;
        QTRY_VERIFY2_WITH_TIMEOUT(!(placed = view.frame(window)).isNull(), qPrintable(program.log().right(1500)), 30000);
        const auto settled = [&] {
            const QRect now = view.frame(window);
            if (now == placed)
                return true;
            placed = now;
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(settled() && settled(), qPrintable(QStringLiteral("still moving, at ") + describe(placed)), 20000);
        const auto seen = [&] {
            return QStringLiteral("window %1%2%3, placed %4, stored %5\n%6")
                .arg(describe(view.frame(window)), QLatin1String(view.maximized(window) ? " maximised" : ""),
                     QLatin1String(view.fullScreen(window) ? " full screen" : ""), describe(placed), storedText(), program.log().right(1500));
        };
        const auto back = [&] { return !view.maximized(window) && !view.fullScreen(window) && view.frame(window) == placed; };
        // Maximised by the window manager (a key of its own, a task bar) or the caption's
        // button, and restored the same way; each change saves.
        const auto maximiseAndRestore = [&](bool withButton) {
            const auto ask = [&](bool on) {
                if (withButton) {
                    // The maximise button: the second from the right of the caption.
                    const QRect f = view.frame(window);
                    x.xdotool({QStringLiteral("windowactivate"), windowId});
                    x.click(QPoint(f.right() - (13 + 27) * scale, f.top() + 13 * scale));
                } else {
                    view.askState(window, on, "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT");
                }
            };
            // Saved after the change: the state stored with the frame kept (or a save that stored
            // nothing, and nothing stored).
            qsizetype before = saves();
            ask(true);
            QTRY_VERIFY2_WITH_TIMEOUT(view.maximized(window) && saves() > before && keptAsBefore(true), qPrintable(seen()), 20000);
            before = saves();
            ask(false);
            QTRY_VERIFY2_WITH_TIMEOUT(back() && saves() > before && keptAsBefore(false), qPrintable(seen()), 20000);
        };
        // Nothing stored by the window coming up.
        maximiseAndRestore(false);
        if (QTest::currentTestFailed())
            return;

        const QStringList steps{QStringLiteral("maximise"), QStringLiteral("maximise button"), QStringLiteral("minimise"),
                                QStringLiteral("full screen"), QStringLiteral("show desktop")};
        const quint32 seed = qEnvironmentVariableIsSet("TESSAVON_WALK_SEED") ? quint32(qEnvironmentVariableIntValue("TESSAVON_WALK_SEED"))
                                                                             : QRandomGenerator::system()->generate();
        QRandomGenerator random(seed);
        QStringList walked;
        for (int i = 0; i < 6 && !QTest::currentTestFailed(); ++i) {
            const QString step = steps.at(int(random.bounded(quint32(steps.size()))));
            walked << step;
            const QString where = QStringLiteral("seed %1, steps %2").arg(seed).arg(walked.join(QStringLiteral(", ")));
            if (step == QLatin1String("maximise") || step == QLatin1String("maximise button")) {
                maximiseAndRestore(step == QLatin1String("maximise button"));
            } else if (step == QLatin1String("minimise")) {
                x.xdotool({QStringLiteral("windowminimize"), windowId});
                QTRY_VERIFY2_WITH_TIMEOUT(view.wmState(window) == 3, qPrintable(where + QLatin1Char('\n') + seen()), 20000);
                x.xdotool({QStringLiteral("windowactivate"), windowId});
                QTRY_VERIFY2_WITH_TIMEOUT(view.wmState(window) == 1 && back(), qPrintable(where + QLatin1Char('\n') + seen()), 20000);
            } else if (step == QLatin1String("full screen")) {
                view.askState(window, true, "_NET_WM_STATE_FULLSCREEN");
                QTRY_VERIFY2_WITH_TIMEOUT(view.fullScreen(window) && view.frame(window).size() == QSize(1920, 1080),
                                          qPrintable(where + QLatin1Char('\n') + seen()), 20000);
                view.askState(window, false, "_NET_WM_STATE_FULLSCREEN");
                QTRY_VERIFY2_WITH_TIMEOUT(back(), qPrintable(where + QLatin1Char('\n') + seen()), 20000);
            } else {
                journey::showDesktopByKey(x, true);
                QTRY_VERIFY2_WITH_TIMEOUT(view.frame(window).isNull(), qPrintable(where + QLatin1Char('\n') + seen()), 20000);
                journey::showDesktopByKey(x, false);
                QTRY_VERIFY2_WITH_TIMEOUT(back(), qPrintable(where + QLatin1Char('\n') + seen()), 20000);
            }
            if (QTest::currentTestFailed())
                qWarning().noquote() << where;
            // Whatever the step saved is in by the end of the next save.
            maximiseAndRestore(false);
            if (QTest::currentTestFailed())
                qWarning().noquote() << where;
        }
        if (QTest::currentTestFailed())
            return;

        // The user moves the window: that frame (in the toolkit's pixels) is the one kept now.
        const QPoint to = placed.topLeft() + QPoint(40, 30) * scale;
        x.xdotool({QStringLiteral("windowmove"), windowId, QString::number(to.x()), QString::number(to.y())});
        const QRect users(to / scale - QPoint(k.cascade, k.cascade), placed.size() / scale);
        QTRY_VERIFY2_WITH_TIMEOUT(frameOf(QJsonDocument::fromJson(record().toString().toUtf8()).object()) == users,
                                  qPrintable(seen() + QLatin1String(" wanted ") + describe(users)), 20000);
    }
};

TESSAVON_TEST_MAIN(WindowProgramFrameJourneyTest)
#include "window_program_frame_journey_test.moc"
