// "Use all my displays for the remote session" in the real program, on an X server of two
// monitors side by side (1920x1080, and 1280x1024 to its right) under a window manager: the
// session's window goes full screen on the first monitor showing display 1, display 2 opens in
// a window of its own, full screen on the second monitor with live pictures; one window asks
// for the other display, once. Closed, both windows are taken again by the next connection.
// The frame the user gave a session window stays the one kept: the frames the program gave the
// windows on the way to full screen (600x400 near each monitor's corner) were once stored, and
// a later start opened the next session window there.
#include "support/journey_app.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Last: it brings Xlib, whose macros clash with Qt headers after it.
#include "support/x_walk.h"

#include <X11/Xutil.h>

using journey::Program;
using journey::ProgramHome;
using journey::WindowManagerProcess;
using journey::XServer;

namespace {

const QString kPeer = QStringLiteral("222333444");
// The monitors, as the window manager and the program see them.
const QRect kFirstMonitor(0, 0, 1920, 1080);
const QRect kSecondMonitor(1920, 0, 1280, 1024);
// The frame the user gave session windows before (stored by an earlier run).
const QRect kUserFrame(200, 150, 1000, 700);

// The peer's displays differ in shape, so that a window shows which one it draws: the wide
// first one fills the first monitor, the square second one stands between dark bars at the
// left and right of the second monitor (the wide one would leave bars above and below).
QByteArray twoDisplaysScenario()
{
    QJsonObject s = QJsonDocument::fromJson(journey::kScenario).object();
    QJsonArray peers = s.value(QStringLiteral("remote_peers")).toArray();
    for (qsizetype i = 0; i < peers.size(); ++i) {
        QJsonObject p = peers.at(i).toObject();
        if (p.value(QStringLiteral("id")).toString() == kPeer)
            p.insert(QStringLiteral("displays"), QJsonArray{QJsonObject{{"x", 0}, {"y", 0}, {"width", 800}, {"height", 450}},
                                                            QJsonObject{{"x", 800}, {"y", 0}, {"width", 600}, {"height", 600}}});
        peers[i] = p;
    }
    s.insert(QStringLiteral("remote_peers"), peers);
    return QJsonDocument(s).toJson();
}

QString frameRecord(const QRect &r)
{
    return QStringLiteral("{\"width\":%1.0,\"height\":%2.0,\"offsetWidth\":%3.0,\"offsetHeight\":%4.0,\"isMaximized\":false,\"isFullscreen\":false}")
        .arg(r.width())
        .arg(r.height())
        .arg(r.x())
        .arg(r.y());
}

QRect frameOf(const QJsonObject &record)
{
    return QRect(record.value(QStringLiteral("offsetWidth")).toInt(), record.value(QStringLiteral("offsetHeight")).toInt(),
                 record.value(QStringLiteral("width")).toInt(), record.value(QStringLiteral("height")).toInt());
}

bool writeJson(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(QJsonDocument(object).toJson()) > 0;
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Runs xrandr on the display; its exit code (-1 when it did not run).
int xrandr(const QString &display, const QStringList &args, QString *out = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStandardPaths::findExecutable(QStringLiteral("xrandr")), args);
    if (!p.waitForFinished(scaledTimeout(20000)) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode();
}

// What the X server shows and what the window manager says of the windows.
class ScreenView {
public:
    explicit ScreenView(const QString &display) : _display(XOpenDisplay(display.toLatin1().constData()))
    {
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~ScreenView()
    {
        if (_display)
            XCloseDisplay(_display);
    }
    ScreenView(const ScreenView &) = delete;
    ScreenView &operator=(const ScreenView &) = delete;

    bool fullScreen(unsigned long w) const
    {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, rest = 0;
        unsigned char *data = nullptr;
        bool on = false;
        if (XGetWindowProperty(_display, Window(w), XInternAtom(_display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &actual, &format, &count,
                               &rest, &data) == Success &&
            data && format == 32) {
            const Atom full = XInternAtom(_display, "_NET_WM_STATE_FULLSCREEN", False);
            const auto *states = reinterpret_cast<const unsigned long *>(data);
            for (unsigned long i = 0; i < count; ++i)
                on = on || states[i] == full;
        }
        if (data)
            XFree(data);
        return on;
    }
    // The window's area on the screen.
    QRect frame(unsigned long w) const
    {
        XWindowAttributes a{};
        Window child = 0;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(_display, Window(w), &a) || a.map_state != IsViewable ||
            !XTranslateCoordinates(_display, Window(w), DefaultRootWindow(_display), 0, 0, &x, &y, &child))
            return {};
        return QRect(x, y, a.width, a.height);
    }
    // Whether the picture covers this point of the screen (not the dark ground around it).
    bool pictureAt(const QPoint &at) const
    {
        XImage *image = XGetImage(_display, DefaultRootWindow(_display), at.x(), at.y(), 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
        return std::max({r, g, b}) > 40;
    }
    // A digest of what the screen shows in an area.
    QByteArray digest(const QRect &area) const
    {
        XImage *image =
            XGetImage(_display, DefaultRootWindow(_display), area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
        if (!image)
            return {};
        const QByteArray bytes(image->data, qsizetype(image->bytes_per_line) * image->height);
        XDestroyImage(image);
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    }

private:
    Display *_display = nullptr;
};

} // namespace

class AllDisplaysXJourneyTest : public QObject {
    Q_OBJECT

private slots:
    void eachDisplayFillsAMonitorOfItsOwn()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty())
            QSKIP("xrandr is needed to give the X server two monitors (x11-xserver-utils; scripts/install-deps.sh installs it)");
        XServer x(QSize(3200, 1080));
        if (!x.usable())
            QSKIP("Xvfb and xdotool are needed (scripts/install-deps.sh installs them)");
        // Two monitors on the one X screen (the server keeps them: it does not reset when its
        // last client goes).
        QCOMPARE(xrandr(x.display(),
                        {QStringLiteral("--setmonitor"), QStringLiteral("S0"), QStringLiteral("1920/508x1080/286+0+0"), QStringLiteral("screen")}),
                 0);
        QCOMPARE(xrandr(x.display(),
                        {QStringLiteral("--setmonitor"), QStringLiteral("R"), QStringLiteral("1280/338x1024/271+1920+0"), QStringLiteral("none")}),
                 0);
        QString monitors;
        QCOMPARE(xrandr(x.display(), {QStringLiteral("--listmonitors")}, &monitors), 0);
        QVERIFY2(monitors.startsWith(QLatin1String("Monitors: 2")), qPrintable(monitors));
        WindowManagerProcess wm(x.display());
        QTRY_VERIFY_WITH_TIMEOUT(journey::windowManagerReady(x.display()) || !wm.running(), 20000);
        if (!wm.running())
            QSKIP("no window manager could be started (scripts/install-deps.sh installs openbox)");
        ScreenView screen(x.display());

        ProgramHome home(twoDisplaysScenario());
        // The user's choice in the settings, and the frame the user gave session windows before.
        QVERIFY(writeJson(QDir(home.dataDir()).filePath(QStringLiteral("options-user-default.json")),
                          QJsonObject{{"use_all_my_displays_for_the_remote_session", "Y"}}));
        QVERIFY(writeJson(QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json")),
                          QJsonObject{{"wm_RemoteDesktop", frameRecord(kUserFrame)}}));
        // The program runs (its main window open); the connection is asked for by a later start.
        Program program(home, {}, x.display());
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("single instance: listening")), qPrintable(program.log().right(900)), 60000);
        const auto connect = [&] {
            Program ask(home, {QStringLiteral("--connect"), kPeer}, x.display());
            return ask.process().waitForFinished(scaledTimeout(30000)) && ask.process().exitCode() == 0;
        };
        QVERIFY2(connect(), qPrintable(program.log().right(2000)));
        const QString asked = QStringLiteral("call open_monitor_session");

        // Window 1 full screen on the first monitor, window 2 on the second.
        QString first, second;
        const auto spread = [&] {
            first.clear();
            second.clear();
            const QString out = x.xdotool(
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(" - Remote Desktop - ")});
            for (const QString &w : out.split(u'\n', Qt::SkipEmptyParts)) {
                const QRect f = screen.frame(w.toULong());
                if (f == kFirstMonitor && screen.fullScreen(w.toULong()))
                    first = w;
                else if (f == kSecondMonitor && screen.fullScreen(w.toULong()))
                    second = w;
            }
            return !first.isEmpty() && !second.isEmpty();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(spread(), qPrintable(program.log().right(3000)), 60000);
        // Each shows its own display: the wide one fills the first monitor; the square one stands
        // between dark bars at the sides of the second.
        const auto displaysShown = [&] {
            return screen.pictureAt(QPoint(6, 540)) && screen.pictureAt(QPoint(1913, 540)) && !screen.pictureAt(QPoint(1920 + 6, 600)) &&
                   !screen.pictureAt(QPoint(3200 - 7, 600)) && screen.pictureAt(QPoint(1920 + 200, 1000));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(displaysShown(), qPrintable(program.log().right(2000)), 20000);
        // Live pictures on the second monitor (below the toolbar).
        const QRect picture(1920 + 160, 200, 960, 800);
        const QByteArray before = screen.digest(picture);
        QVERIFY(!before.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(screen.digest(picture) != before, 10000);
        // One window asked for the other display, once; no third window came (the main window
        // is no session window).
        QCOMPARE(int(program.log().count(asked)), 1);
        QVERIFY(!QTest::qWaitFor([&] { return program.log().count(asked) > 1; }, scaledTimeout(1500)));
        QCOMPARE(x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(" - Remote Desktop - ")})
                     .split(u'\n', Qt::SkipEmptyParts)
                     .size(),
                 2);

        // Both closed with Alt+F4 (the second first): they are kept hidden, and the next
        // connection takes them again, each full screen on its monitor once more.
        for (const QString &w : {second, first}) {
            x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), w});
            x.xdotool({QStringLiteral("key"), QStringLiteral("--window"), w, QStringLiteral("alt+F4")});
            QTRY_VERIFY2_WITH_TIMEOUT(screen.frame(w.toULong()).isEmpty(), qPrintable(program.log().right(2000)), 20000);
        }
        QVERIFY2(connect(), qPrintable(program.log().right(2000)));
        QTRY_VERIFY2_WITH_TIMEOUT(spread(), qPrintable(program.log().right(3000)), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(displaysShown(), qPrintable(program.log().right(2000)), 20000);

        // Neither window stored the frame the program gave it on the way to full screen: the
        // user's frame stays what the next session window opens with.
        const QString kept = QStringLiteral("Frame of window %1 not saved");
        const QString saved = QStringLiteral("Saving frame: %1: ");
        for (int id : {1, 2})
            QTRY_VERIFY2_WITH_TIMEOUT(program.log().count(kept.arg(id)) + program.log().count(saved.arg(id)) > 0,
                                      qPrintable(program.log().right(2000)), 20000);
        const QJsonObject local = readJson(QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json")));
        const QJsonObject shared = QJsonDocument::fromJson(local.value(QStringLiteral("wm_RemoteDesktop")).toString().toUtf8()).object();
        QVERIFY2(frameOf(shared) == kUserFrame && !shared.value(QStringLiteral("isFullscreen")).toBool(),
                 qPrintable(local.value("wm_RemoteDesktop").toString()));
        // The peer's own record, where window 1 kept the frame it opened with (the user's, one
        // step of the cascade further).
        const QJsonObject perPeer = readJson(QDir(home.dataDir()).filePath(QStringLiteral("options-peer-ui.json")));
        const QString peerText = perPeer.value(kPeer).toObject().value(QStringLiteral("wm_RemoteDesktop")).toString();
        if (!peerText.isEmpty()) {
            const QJsonObject peerFrame = QJsonDocument::fromJson(peerText.toUtf8()).object();
            QVERIFY2(frameOf(peerFrame).size() == kUserFrame.size() && !peerFrame.value(QStringLiteral("isFullscreen")).toBool(), qPrintable(peerText));
        }
    }
};

TESSAVON_TEST_MAIN(AllDisplaysXJourneyTest)
#include "all_displays_x_journey_test.moc"
