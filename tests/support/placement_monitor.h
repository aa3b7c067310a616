#pragma once

// Checks where the program's windows stand, after every step of a window journey, as the X
// server and the window manager show them:
//  (a) every shown window of the program lies within the work area of its monitor (the monitor
//      less the columns reserved on it), unless the user put it elsewhere; a window that
//      reserves a column, or is full screen, within its monitor;
//  (b) no window that stays above the others (a column, a window kept above) covers the caption
//      buttons of another window of the program (the three at its top right), nor a question it
//      shows;
//  (b') no window of the program stands over a window kept above (or a column) unless the user
//      put it there or made it full screen: a window the window manager takes for a full-screen
//      one of the old kind (no decorations, as large as its monitor) would hide the manager;
//  (c) no text of a shown window is cut: the program's cut-text monitor logs each
//      (TESSAVON_CUT_TEXT_MONITOR, support/program_process.h fails the journey on its lines).
// A step is each act of the user through the X server (an xdotool call that acts) and each step
// the journey names itself (`step`). After it, the monitor waits until the windows stand still,
// then until the rules hold; a breach that lasts fails the journey with the step named and what
// was seen.

#include "support/program_process.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <functional>
#include <optional>

// Xlib's macros (None, Status, ...) come last, after every Qt header.
#include "support/x_property.h"

#include <X11/Xutil.h>

namespace journey {

// A program window as the monitor sees it at one moment.
struct PlacedWindow {
    unsigned long id = 0;
    QString title;
    // The client area, and the frame the window manager put around it (the same without one).
    QRect client;
    QRect frame;
    bool fullScreen = false;
    bool keptAbove = false;
    // It reserves a column at a screen edge (_NET_WM_STRUT_PARTIAL or _NET_WM_STRUT).
    bool reserves = false;
    // The questions (dialogs over its page) it shows, on the screen (its _TESSAVON_QUESTIONS).
    QList<QRect> questions;
    bool operator==(const PlacedWindow &) const = default;
};

// The rules over one moment's windows (bottom to top), pure: the breaches, each said in words.
// `monitors` the monitors' rectangles, `workArea` the window manager's (over the whole screen),
// `scale` the program's, `userPlaced` the windows the user put where they are.
inline QStringList placementBreaches(const QList<PlacedWindow> &windows, const QList<QRect> &monitors, const QRect &workArea, double scale,
                                     const QSet<unsigned long> &userPlaced)
{
    const auto describe = [](const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); };
    const auto named = [](const PlacedWindow &w) { return QStringLiteral("'%1' (%2)").arg(w.title).arg(w.id); };
    QStringList out;
    // The monitor a window stands on: the one with the most of it, else the one nearest.
    const auto monitorOf = [&](const QRect &r) {
        QRect best;
        qint64 most = -1;
        for (const QRect &m : monitors) {
            const QRect common = m.intersected(r);
            const qint64 area = common.isValid() ? qint64(common.width()) * common.height() : 0;
            if (area > most) {
                most = area;
                best = m;
            }
        }
        return best;
    };
    for (const PlacedWindow &w : windows) {
        const QRect monitor = monitorOf(w.frame);
        QRect area = monitor;
        // One monitor: the window manager's work area is exact. Over several it is one rectangle
        // for all, so each monitor's is the monitor less the columns reserved on it.
        if (monitors.size() == 1 && workArea.isValid())
            area = area.intersected(workArea);
        if (!w.reserves && !w.fullScreen) {
            for (const PlacedWindow &column : windows) {
                if (!column.reserves || !monitor.intersects(column.frame))
                    continue;
                if (column.frame.right() >= monitor.right() - 1)
                    area.setRight(std::min(area.right(), column.frame.left() - 1));
                else if (column.frame.left() <= monitor.left() + 1)
                    area.setLeft(std::max(area.left(), column.frame.right() + 1));
            }
        }
        const QRect allowed = w.reserves || w.fullScreen ? monitor : area;
        if (!userPlaced.contains(w.id) && !allowed.contains(w.frame))
            out << QStringLiteral("window %1 at %2 reaches past %3 %4")
                       .arg(named(w), describe(w.frame),
                            w.reserves || w.fullScreen ? QStringLiteral("its monitor") : QStringLiteral("the work area of its monitor"),
                            describe(allowed));
    }
    for (qsizetype below = 0; below < windows.size(); ++below) {
        const PlacedWindow &kept = windows.at(below);
        if (!kept.keptAbove && !kept.reserves)
            continue;
        for (qsizetype above = below + 1; above < windows.size(); ++above) {
            const PlacedWindow &o = windows.at(above);
            if (!o.keptAbove && !o.reserves && !o.fullScreen && !userPlaced.contains(o.id) && o.frame.intersects(kept.frame))
                out << QStringLiteral("window %1 at %2 stands over window %3 at %4, which is kept above")
                           .arg(named(o), describe(o.frame), named(kept), describe(kept.frame));
        }
    }
    const int button = int(27 * scale + 0.5);
    for (qsizetype below = 0; below < windows.size(); ++below) {
        const PlacedWindow &w = windows.at(below);
        if (w.fullScreen)
            continue;
        const QRect buttons(w.client.right() + 1 - 3 * button, w.client.top(), 3 * button, button);
        for (qsizetype above = below + 1; above < windows.size(); ++above) {
            const PlacedWindow &o = windows.at(above);
            if ((o.keptAbove || o.reserves) && o.frame.intersects(buttons))
                out << QStringLiteral("window %1 at %2, kept above, covers the caption buttons of window %3 at %4")
                           .arg(named(o), describe(o.frame), named(w), describe(buttons));
            for (const QRect &question : w.questions)
                if ((o.keptAbove || o.reserves) && o.frame.intersects(question))
                    out << QStringLiteral("window %1 at %2, kept above, covers the question of window %3 at %4")
                               .arg(named(o), describe(o.frame), named(w), describe(question));
        }
    }
    return out;
}

// Reads the moments from the X server, and checks the rules after each step.
class PlacementMonitor {
public:
    // `scale` is the program's (QT_SCALE_FACTOR); `windowClass` picks the program's windows (the
    // class part of WM_CLASS).
    // Where the timing of the user's acts is what a journey tests (an act at once after a change
    // of the column), `stepAfterEveryAct` false: the acts only note the windows the user put
    // where they are, and the journey names its steps once it has seen each act's outcome.
    PlacementMonitor(const XServer &x, double scale, const QString &windowClass = QStringLiteral("Tessavon"), bool stepAfterEveryAct = true)
        : _x(x), _scale(scale), _class(windowClass), _stepAfterEveryAct(stepAfterEveryAct), _display(XOpenDisplay(x.display().toLatin1().constData()))
    {
        _monitors = readMonitors();
        afterUserAct() = [this](const QStringList &args) { afterAct(args); };
    }
    ~PlacementMonitor()
    {
        afterUserAct() = nullptr;
        if (_display)
            XCloseDisplay(_display);
    }
    PlacementMonitor(const PlacementMonitor &) = delete;
    PlacementMonitor &operator=(const PlacementMonitor &) = delete;

    QList<QRect> monitors() const { return _monitors; }
    // The user put the window where it stands (the work-area rule leaves it alone).
    void userPlaced(unsigned long window) { _userPlaced.insert(window); }
    // The program's shown windows now, bottom to top.
    QList<PlacedWindow> windows() const;
    QStringList breaches() const { return placementBreaches(windows(), _monitors, workArea(), _scale, _userPlaced); }
    // The steps checked so far.
    int steps() const { return _steps; }

    // Checks the rules after the step `name`: waits for the windows to stand still, then for the
    // rules to hold; fails the test (naming the step) when they do not within the limit.
    void step(const QString &name)
    {
        ++_steps;
        if (!_display || QTest::currentTestFailed())
            return;
        QList<PlacedWindow> last = windows();
        QElapsedTimer still;
        still.start();
        const bool stoodStill = QTest::qWaitFor(
            [&] {
                const QList<PlacedWindow> now = windows();
                if (now != last) {
                    last = now;
                    still.restart();
                }
                return still.elapsed() >= kStillMs;
            },
            scaledTimeout(10000));
        QStringList seen;
        if (!stoodStill)
            seen << QStringLiteral("the windows kept moving for %1 s").arg(scaledTimeout(10000) / 1000);
        else if (QTest::qWaitFor([&] { return (seen = breaches()).isEmpty(); }, scaledTimeout(kHoldMs)))
            return;
        QStringList shown;
        for (const PlacedWindow &w : windows())
            shown << QStringLiteral("'%1' %2,%3 %4x%5").arg(w.title).arg(w.frame.x()).arg(w.frame.y()).arg(w.frame.width()).arg(w.frame.height());
        const QString message = QStringLiteral("the placement monitor saw a breach in %1 after the step '%2': %3 (windows: %4)")
                                    .arg(currentTestName(), name, seen.join(QLatin1String("; ")), shown.join(QLatin1String(", ")));
        if (onBreach)
            onBreach(message);
        else
            QTest::qFail(message.toUtf8().constData(), __FILE__, __LINE__);
    }
    // Told of each breach in place of failing the test (a test of the monitor itself).
    std::function<void(const QString &message)> onBreach;

    // How long the windows must stand still before the rules are checked, and how long a breach
    // may last once they do (a window manager that places a window in two moves).
    static constexpr int kStillMs = 400;
    static constexpr int kHoldMs = 5000;

private:
    void afterAct(const QStringList &args)
    {
        // A move or a size the user gave a window: the user's place.
        if (!args.isEmpty() && (args.first() == QLatin1String("windowmove") || args.first() == QLatin1String("windowsize")))
            for (const QString &arg : args.mid(1))
                if (!arg.startsWith(u'-')) {
                    userPlaced(arg.toULong());
                    break;
                }
        if (_stepAfterEveryAct)
            step(QStringLiteral("xdotool ") + args.join(u' '));
    }
    QRect workArea() const
    {
        const QList<unsigned long> v = windowProperty(_display, DefaultRootWindow(_display), "_NET_WORKAREA", XA_CARDINAL, 4);
        return v.size() >= 4 ? QRect(int(v.at(0)), int(v.at(1)), int(v.at(2)), int(v.at(3))) : QRect();
    }
    QList<QRect> readMonitors() const;

    const XServer &_x;
    const double _scale;
    const QString _class;
    const bool _stepAfterEveryAct;
    Display *_display = nullptr;
    QList<QRect> _monitors;
    QSet<unsigned long> _userPlaced;
    int _steps = 0;
};

inline QList<QRect> PlacementMonitor::readMonitors() const
{
    // "Monitors: 2" and a line for each: " 0: +*L 1920/508x1080/286+0+0  L".
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), _x.display());
    p.setProcessEnvironment(env);
    p.start(QStandardPaths::findExecutable(QStringLiteral("xrandr")), {QStringLiteral("--listmonitors")});
    QList<QRect> out;
    if (p.waitForFinished(scaledTimeout(20000))) {
        static const QRegularExpression line(QStringLiteral("(\\d+)/\\d+x(\\d+)/\\d+\\+(\\d+)\\+(\\d+)"));
        for (const QString &text : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
            const QRegularExpressionMatch m = line.match(text);
            if (m.hasMatch())
                out << QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
        }
    }
    if (out.isEmpty() && _display)
        out << QRect(0, 0, DisplayWidth(_display, DefaultScreen(_display)), DisplayHeight(_display, DefaultScreen(_display)));
    return out;
}

inline QList<PlacedWindow> PlacementMonitor::windows() const
{
    QList<PlacedWindow> out;
    if (!_display)
        return out;
    const Window root = DefaultRootWindow(_display);
    const Atom fullScreen = XInternAtom(_display, "_NET_WM_STATE_FULLSCREEN", False);
    const Atom above = XInternAtom(_display, "_NET_WM_STATE_ABOVE", False);
    for (const unsigned long id : windowProperty(_display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 4096)) {
        const Window w = Window(id);
        XErrorTrap trap(_display);
        const std::optional<XWindowAttributes> attributes = windowAttributes(_display, w);
        if (!attributes || attributes->map_state != IsViewable || wmState(_display, w) != 1)
            continue;
        XClassHint hint{};
        QString windowClass;
        if (XGetClassHint(_display, w, &hint)) {
            windowClass = QString::fromLocal8Bit(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (windowClass != _class)
            continue;
        PlacedWindow placed;
        placed.id = id;
        char *name = nullptr;
        if (XFetchName(_display, w, &name) && name) {
            placed.title = QString::fromUtf8(name);
            XFree(name);
        }
        int x = 0, y = 0;
        Window child = 0;
        if (!XTranslateCoordinates(_display, w, root, 0, 0, &x, &y, &child) || trap.error())
            continue;
        placed.client = QRect(x, y, attributes->width, attributes->height);
        const QList<unsigned long> extents = windowProperty(_display, w, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
        placed.frame = extents.size() == 4 ? placed.client.adjusted(-int(extents.at(0)), -int(extents.at(2)), int(extents.at(1)), int(extents.at(3)))
                                           : placed.client;
        const QList<unsigned long> states = windowProperty(_display, w, "_NET_WM_STATE", XA_ATOM, 64);
        placed.fullScreen = states.contains(fullScreen);
        placed.keptAbove = states.contains(above);
        QList<unsigned long> strut = windowProperty(_display, w, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, 12);
        if (strut.isEmpty())
            strut = windowProperty(_display, w, "_NET_WM_STRUT", XA_CARDINAL, 4);
        for (qsizetype i = 0; i < std::min<qsizetype>(4, strut.size()); ++i)
            placed.reserves = placed.reserves || strut.at(i) > 0;
        const QList<unsigned long> questions = windowProperty(_display, w, "_TESSAVON_QUESTIONS", XA_CARDINAL, 64);
        for (qsizetype i = 0; i + 3 < questions.size(); i += 4)
            placed.questions << QRect(x + int(questions.at(i)), y + int(questions.at(i + 1)), int(questions.at(i + 2)), int(questions.at(i + 3)));
        out << placed;
    }
    return out;
}

} // namespace journey
