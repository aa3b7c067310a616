#pragma once

// The real program as a separate process (its own data folder and scenario), and an X
// server of its own with xdotool, for journeys that only a whole process shows: quitting,
// a second start, a start-up failure.

#include "support/keyboard_breaches.h"
#include "support/test_timeouts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QScopeGuard>
#include <QJsonObject>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace journey {
// The classes of a program run as a process of its own: journey_app.h has a `Program` of its
// own, run inside the test, and both headers serve journeys linked into one test program. Their
// own inline namespace keeps the two apart at link time (one name, two classes, would be one
// class to the linker, and one would get the other's destructor).
inline namespace process {

// The process is sent `signal` when the test process ends, however it ends: a failed check
// returns and the owners below end their processes, but an abort, a fatal error, the default X
// error handler (which exits) or a time-out's kill run no destructor, and an X server, a window
// manager or the program left behind would take a display and the machine's time for good.
inline void endsWithTheTest(QProcess &process, int signal = SIGKILL)
{
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test, signal] {
        ::prctl(PR_SET_PDEATHSIG, signal);
        // The test ended before the call above: nobody is left to send the signal.
        if (::getppid() != test)
            ::_exit(127);
    });
}

inline QString programPath()
{
    // The program is built into the folder of the test programs.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tessavon-desktop"));
}

// A data folder, a runtime folder and a scenario file, fresh for one test.
class ProgramHome {
public:
    explicit ProgramHome(const QByteArray &scenario)
    {
        QDir(_dir.path()).mkpath(QStringLiteral("data"));
        QDir(_dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile file(scenarioPath());
        if (file.open(QIODevice::WriteOnly))
            file.write(scenario);
    }
    QString dataDir() const { return _dir.filePath(QStringLiteral("data")); }
    QString runtimeDir() const { return _dir.filePath(QStringLiteral("run")); }
    QString scenarioPath() const { return _dir.filePath(QStringLiteral("scenario.json")); }

    QProcessEnvironment environment(const QString &display = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSAVON_DATA_DIR"), dataDir());
        env.insert(QStringLiteral("TESSAVON_SCENARIO"), scenarioPath());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true;qt.*.debug=false"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        if (display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.remove(QStringLiteral("DISPLAY"));
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        return env;
    }

private:
    QTemporaryDir _dir;
};

// The whole log of one run of the program, written to a file as it comes: a failure's message
// quotes only the end of the log, and a run that failed under load is explained by what came
// before. The file is kept when the test failed (the test's output names it) or when the test
// program was ended before the run was over (a time-out), and removed otherwise. The files go
// to TESSAVON_TEST_LOG_DIR, else to program-logs/ beside the folder of the test programs.
class ProgramLogFile {
public:
    ProgramLogFile()
    {
        QString folder = qEnvironmentVariable("TESSAVON_TEST_LOG_DIR");
        if (folder.isEmpty())
            folder = QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../program-logs")));
        if (!QDir().mkpath(folder))
            return;
        static int runs = 0;
        const QMetaObject *test = QTest::testObject() ? QTest::testObject()->metaObject() : nullptr;
        QString name = QStringLiteral("%1.%2").arg(QString::fromUtf8(test ? test->className() : "test"),
                                                   QString::fromUtf8(QTest::currentTestFunction() ? QTest::currentTestFunction() : "start"));
        if (QTest::currentDataTag())
            name += QLatin1Char('.') + QString::fromUtf8(QTest::currentDataTag());
        // Only what a file name holds safely, whatever the data tag says.
        for (QChar &c : name)
            if (!c.isLetterOrNumber() && c != u'.' && c != u'_' && c != u'-')
                c = u'_';
        _file.setFileName(QDir(folder).filePath(QStringLiteral("%1.%2.%3.log").arg(name).arg(QCoreApplication::applicationPid()).arg(++runs)));
        if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qWarning().noquote() << QStringLiteral("the program's log cannot be written to %1: %2").arg(_file.fileName(), _file.errorString());
    }
    ~ProgramLogFile()
    {
        if (!_file.isOpen())
            return;
        _file.close();
        if (QTest::currentTestFailed())
            qWarning().noquote() << QStringLiteral("the program's whole log (%1 bytes): %2").arg(_file.size()).arg(_file.fileName());
        else
            _file.remove();
    }
    ProgramLogFile(const ProgramLogFile &) = delete;
    ProgramLogFile &operator=(const ProgramLogFile &) = delete;

    void append(const QByteArray &bytes)
    {
        if (_file.isOpen() && !bytes.isEmpty()) {
            _file.write(bytes);
            _file.flush();
        }
    }

private:
    QFile _file;
};

// One run of the program; its log (standard error) is collected as it comes, and written whole
// to a file that a failed test keeps (ProgramLogFile).
class Program {
public:
    Program(const ProgramHome &home, const QStringList &args, const QString &display = {}, const QMap<QString, QString> &overrides = {})
    {
        QProcessEnvironment env = home.environment(display);
        // Every breach of the keyboard's rules is logged, and fails the journey (watchBreaches).
        env.insert(QStringLiteral("TESSAVON_KEYBOARD_MONITOR"), QStringLiteral("1"));
        for (auto it = overrides.begin(); it != overrides.end(); ++it)
            env.insert(it.key(), it.value());
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&_process, &QProcess::readyReadStandardError, [this] { take(); });
        _logFile.append(QStringLiteral("%1 %2\n").arg(programPath(), args.join(u' ')).toUtf8());
        endsWithTheTest(_process);
        _process.start(programPath(), args);
        _process.waitForStarted(scaledTimeout(10000));
    }
    ~Program()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(scaledTimeout(5000));
        }
        take();
        if (_process.exitStatus() == QProcess::CrashExit || _process.exitCode() != 0)
            _logFile.append(QStringLiteral("(ended: %1, exit code %2)\n")
                                .arg(_process.exitStatus() == QProcess::CrashExit ? QStringLiteral("crashed or killed") : QStringLiteral("normally"))
                                .arg(_process.exitCode())
                                .toUtf8());
    }
    QProcess &process() { return _process; }
    // Whether the program has ended, within `ms`. A program that ended while an earlier wait
    // turned the event loop counts as ended (QProcess::waitForFinished says false for a
    // process that finished already).
    bool ended(int ms) { return _process.state() == QProcess::NotRunning || _process.waitForFinished(ms); }
    // Everything logged so far.
    QString log()
    {
        take();
        return _log;
    }
    bool running() const { return _process.state() != QProcess::NotRunning; }
    // Whether the program listens for later starts of it (which hand it what to open), within
    // `ms`: it has read its options and shows its first window by then. A journey's start:
    //     Program program(home, {}, x.display());
    //     QVERIFY2(program.listening(), qPrintable(program.log().right(900)));
    [[nodiscard]] bool listening(int ms = 60000)
    {
        const auto listens = [this] { return log().contains(QStringLiteral("single instance: listening")); };
        tessavonTryWait(listens, scaledTimeout(ms));
        return listens();
    }

private:
    void take()
    {
        const QByteArray bytes = _process.readAllStandardError();
        _logFile.append(bytes);
        _log += QString::fromUtf8(bytes);
        watchBreaches();
    }
    // The journey fails as soon as the log it read holds a breach the keyboard monitor logged or a
    // text the cut-text monitor saw cut (its step named), at the latest as the program's run ends.
    void watchBreaches()
    {
        const qsizetype end = _log.lastIndexOf(u'\n') + 1;
        if (end <= _watched)
            return;
        const QStringView lines = QStringView(_log).mid(_watched, end - _watched);
        const QStringList breaches = keyboardBreaches(lines);
        const QStringList cuts = cutTexts(lines);
        _watched = end;
        for (const QString &line : breaches)
            failOnKeyboardBreach(line, QStringLiteral("the program's log"));
        for (const QString &line : cuts)
            failOnCutText(line, QStringLiteral("the program's log"));
    }

    ProgramLogFile _logFile;
    QProcess _process;
    QString _log;
    qsizetype _watched = 0;
};

// Called after each act of the user through the X server (an xdotool call that acts, with its
// arguments) while it is set: the placement monitor checks the windows after every step.
inline std::function<void(const QStringList &)> &afterUserAct()
{
    static std::function<void(const QStringList &)> hook;
    return hook;
}

// An X server of the test's own (no window manager) and xdotool to act on it.
class XServer {
public:
    explicit XServer(const QSize &screen = QSize(1280, 800))
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        _xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || _xdotool.isEmpty())
            return;
        // The server takes the first free display itself and names it on its standard output. A
        // number picked here could be taken by another test's server at the same moment: this
        // one then ends at once, and a check made before it ends would take the other's display.
        // Where the machine's displays are shared out (TESSAVON_TEST_X_DISPLAYS="first-last"),
        // only those are tried, one after the other, each named by the server once it is ready.
        QList<std::optional<int>> numbers{std::nullopt};
        const QStringList range = qEnvironmentVariable("TESSAVON_TEST_X_DISPLAYS").split(u'-');
        if (range.size() == 2 && range[0].toInt() > 0 && range[1].toInt() >= range[0].toInt()) {
            numbers.clear();
            for (int n = range[0].toInt(); n <= range[1].toInt(); ++n)
                numbers << n;
        }
        QByteArray why;
        for (const std::optional<int> &number : numbers) {
            why = start(xvfb, screen, number);
            if (usable())
                return;
        }
        QTest::qFail(why.constData(), __FILE__, __LINE__);
    }
    ~XServer()
    {
        if (_server) {
            _server->terminate();
            if (!_server->waitForFinished(5000))
                _server->kill();
        }
    }
    bool usable() const { return !_display.isEmpty(); }
    QString display() const { return _display; }
    qint64 processId() const { return _server ? _server->processId() : 0; }

    // Runs xdotool on this display; its output, trimmed. No call of the journeys waits on an
    // event (no --sync: a wait is the test's own, on a condition read from the server), so a
    // call only asks the server and ends; only a starved machine holds one up, for many seconds
    // at times. A call still running at its limit is ended, and the test's log says which call,
    // for how long and what its process was doing (the kernel's state and wait channel).
    QString xdotool(const QStringList &args, int timeoutMs = 60000) const
    {
        noteUserAct(args);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), _display);
        p.setProcessEnvironment(env);
        endsWithTheTest(p);
        p.start(_xdotool, args);
        if (!p.waitForFinished(scaledTimeout(timeoutMs))) {
            const QString doing = processState(p.processId());
            p.kill();
            const bool ended = p.waitForFinished(scaledTimeout(30000));
            qWarning().noquote() << QStringLiteral("xdotool %1 ran past its %2 s (%3) and was %4")
                                        .arg(args.join(u' '))
                                        .arg(scaledTimeout(timeoutMs) / 1000)
                                        .arg(doing, ended ? QStringLiteral("ended") : QStringLiteral("killed but has not ended"));
            return {};
        }
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        const bool acts = !args.isEmpty() && !args.first().startsWith(QLatin1String("get")) && args.first() != QLatin1String("search");
        if (acts && afterUserAct())
            afterUserAct()(args);
        return out;
    }

    // The first shown window whose title matches, once it is there (empty, and said, if none
    // came within the limit).
    QString waitForWindow(const QString &titlePattern, int ms = 30000) const
    {
        QString found;
        if (QTest::qWaitFor([&] { return !(found = shownWindow(titlePattern)).isEmpty(); }, scaledTimeout(ms)))
            return found;
        qWarning().noquote() << QStringLiteral("no shown window titled %1 within %2 s").arg(titlePattern).arg(scaledTimeout(ms) / 1000);
        return {};
    }
    // The first shown window whose title matches, or none (does not wait).
    QString shownWindow(const QString &titlePattern) const
    {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), titlePattern}).section(u'\n', 0, 0);
    }

    // The window manager asked to make the window the active one (as a task bar does; a
    // minimised window comes back), until it is: false, and said, if it was not within the limit.
    bool activate(const QString &window, int ms = 10000) const
    {
        xdotool({QStringLiteral("windowactivate"), window});
        return waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}) == window; }, ms,
                       [&] { return QStringLiteral("window %1 (%2) made active").arg(window, name(window)); },
                       [&] { return QStringLiteral("the active window is %1").arg(described(xdotool({QStringLiteral("getactivewindow")}))); });
    }
    // The keyboard given to the window directly (no window manager asked), until it has it.
    bool focus(const QString &window, int ms = 10000) const
    {
        xdotool({QStringLiteral("windowfocus"), window});
        return waitFor(
            [&] {
                return xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}) == window;
            },
            ms, [&] { return QStringLiteral("the keyboard at window %1 (%2)").arg(window, name(window)); },
            [&] {
                return QStringLiteral("it is at %1").arg(described(xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("-f")})));
            });
    }
    QString name(const QString &window) const { return xdotool({QStringLiteral("getwindowname"), window}); }

    QRect geometry(const QString &window) const
    {
        const QStringList lines = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(u'\n');
        QRect r;
        for (const QString &line : lines) {
            const int value = line.section(u'=', 1).toInt();
            if (line.startsWith(QLatin1String("X=")))
                r.moveLeft(value);
            else if (line.startsWith(QLatin1String("Y=")))
                r.moveTop(value);
            else if (line.startsWith(QLatin1String("WIDTH=")))
                r.setWidth(value);
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                r.setHeight(value);
        }
        return r;
    }

    // Where the pointer is (none when it cannot be read).
    std::optional<QPoint> pointer() const
    {
        int x = -1, y = -1;
        for (const QString &line : xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).split(u'\n')) {
            if (line.startsWith(QLatin1String("X=")))
                x = line.mid(2).toInt();
            else if (line.startsWith(QLatin1String("Y=")))
                y = line.mid(2).toInt();
        }
        return x >= 0 && y >= 0 ? std::optional<QPoint>(QPoint(x, y)) : std::nullopt;
    }
    // A click at the place ("click" and what follows it: the button), in
    // one call: the X server takes the move and the click of one client in that order, so the
    // click lands where the pointer was moved with nothing to wait for, and as soon after the
    // move as it can (a window placed anew in between would take a click meant for another).
    // Not xdotool's own wait for the pointer (mousemove --sync): it waits until the pointer has
    // left the place it is at, which a move to that same place never does. A double click is
    // one gesture of its own (support/x_double_click.h): xdotool's two clicks may arrive too far
    // apart on a loaded machine.
    void click(const QPoint &at, const QStringList &click = {QStringLiteral("1")}) const
    {
        xdotool(QStringList{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click")} << click);
    }

private:
    // Waits for the condition; when it did not come, says what was waited for and what was seen.
    template <class Condition, class What, class Seen>
    static bool waitFor(Condition condition, int ms, What what, Seen seen)
    {
        if (QTest::qWaitFor(condition, scaledTimeout(ms)))
            return true;
        qWarning().noquote() << QStringLiteral("waited %1 s for %2: %3").arg(scaledTimeout(ms) / 1000).arg(what(), seen());
        return false;
    }
    QString described(const QString &window) const
    {
        return window.isEmpty() ? QStringLiteral("none") : QStringLiteral("%1 (%2)").arg(window, name(window));
    }
    // What the kernel says a process is doing: its state (R running, S waiting, D waiting
    // uninterruptibly, as for the disk) and where it waits.
    static QString processState(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return QStringLiteral("its state unknown");
        const QByteArray fields = stat.readAll();
        const QByteArray state = fields.mid(fields.lastIndexOf(')') + 2, 1);
        const QByteArray waits = wchan.open(QIODevice::ReadOnly) ? wchan.readAll() : QByteArray();
        return QStringLiteral("state %1, waiting in %2")
            .arg(QString::fromLatin1(state), waits.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(waits));
    }

    // Starts the server (on display `number`, or the first free one); what went wrong when it
    // did not come up.
    QByteArray start(const QString &xvfb, const QSize &screen, std::optional<int> number)
    {
        auto server = std::make_unique<QProcess>();
        server->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{QStringLiteral("-displayfd"),
                         QStringLiteral("1"),
                         QStringLiteral("-screen"),
                         QStringLiteral("0"),
                         QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                         QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"),
                         QStringLiteral("-noreset")};
        if (number)
            args.prepend(QStringLiteral(":%1").arg(*number));
        // Asked to end as it is at the end of a test: it removes its display's lock and socket.
        endsWithTheTest(*server, SIGTERM);
        server->start(xvfb, args);
        // Installed, a server that does not come up is a failure, not a skip: a loaded machine
        // would otherwise pass a journey it never ran. A start there may take many seconds.
        const int limit = scaledTimeout(60000);
        if (!server->waitForStarted(limit))
            return QByteArrayLiteral("Xvfb is installed but did not start");
        QByteArray named;
        QDeadlineTimer deadline(limit);
        while (!named.contains('\n') && server->state() == QProcess::Running && !deadline.hasExpired()) {
            server->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            named += server->readAllStandardOutput();
        }
        bool ok = false;
        const int namedNumber = named.trimmed().toInt(&ok);
        if (ok && named.contains('\n') && server->state() == QProcess::Running) {
            _display = QStringLiteral(":%1").arg(namedNumber);
            _server = std::move(server);
            return {};
        }
        const QByteArray why = QByteArrayLiteral("Xvfb is installed but did not name its display within ") + QByteArray::number(limit / 1000) +
                               QByteArrayLiteral(" s: ") + server->readAllStandardError().right(500);
        server->kill();
        server->waitForFinished(scaledTimeout(5000));
        return why;
    }

    QString _xdotool;
    QString _display;
    std::unique_ptr<QProcess> _server;
};

// A window manager (openbox) on an X server, for as long as the object lives; it owns the
// screen once it has set the root window's _NET_SUPPORTING_WM_CHECK (ask the server).
class WindowManagerProcess {
public:
    explicit WindowManagerProcess(const QString &display)
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        _process.setProcessEnvironment(env);
        endsWithTheTest(_process, SIGTERM);
        _process.start(openbox, {QStringLiteral("--sm-disable")});
        _process.waitForStarted(scaledTimeout(10000));
    }
    ~WindowManagerProcess()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(scaledTimeout(5000)))
                _process.kill();
        }
    }
    bool running() const { return _process.state() == QProcess::Running; }
    // Its process (a journey may stop and resume it: a window manager late to every request).
    qint64 processId() const { return _process.processId(); }

private:
    QProcess _process;
};

} // namespace process

// What a journey needs of the machine besides the program: an X server of its own with xdotool,
// a window manager on it, xrandr to give it monitors.
enum class Need { xServer, windowManager, xrandr };

// What is missing, and what installs it: the journey's skip message.
inline const char *whyMissing(Need need)
{
    switch (need) {
    case Need::xServer:
        return "Xvfb and xdotool are needed (scripts/install-deps.sh installs them)";
    case Need::windowManager:
        return "no window manager could be started (scripts/install-deps.sh installs openbox)";
    case Need::xrandr:
        return "xrandr is needed to give the X server two monitors (x11-xserver-utils; scripts/install-deps.sh installs it)";
    }
    return "a tool the journey needs is missing";
}

// Writes the program's log beside the test program, as `name`, when the test function has failed
// by the end of the scope that holds what this returns.
inline auto keepLogOnFailure(Program &program, const QString &name)
{
    return qScopeGuard([&program, name] {
        if (!QTest::currentTestFailed())
            return;
        QFile file(QDir(QCoreApplication::applicationDirPath()).filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(program.log().toUtf8());
    });
}

// The session windows' toolbar kept open (pinned) from the program's start: it hides itself after
// five seconds otherwise. False where the setting could not be written.
inline bool pinToolbar(const ProgramHome &home)
{
    QFile ui(QDir(home.dataDir()).filePath(QStringLiteral("options-local-ui.json")));
    if (!ui.open(QIODevice::WriteOnly))
        return false;
    return ui.write(QJsonDocument(QJsonObject{{"remoteMenubarState", QStringLiteral("{\"pin\":true}")}}).toJson()) > 0;
}

// Whether the process's main thread sleeps in a wait for input: back in its event loop, or
// waiting for an answer of the X server. Either way it has sent the X server what it asked of it
// before (a window system's requests leave in a batch as the program waits, not as it asks): a
// process stopped right after it logged a request may otherwise never send it.
inline bool sleepsWaitingForInput(qint64 pid)
{
    QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
    return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
}

inline bool hasXrandr()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xrandr")).isEmpty();
}

} // namespace journey

// Skips the test function it stands in unless `have` holds; `need` (a journey::Need) names what
// is missing. A skip returns from the test function, so it is a macro, as QSKIP is.
#define JOURNEY_SKIP_UNLESS(have, need)                                                                                                              \
    do {                                                                                                                                             \
        if (!(have))                                                                                                                                 \
            QSKIP(journey::whyMissing(journey::Need::need));                                                                                         \
    } while (false)
