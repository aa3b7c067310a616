#include "widgets/window/host_window_frames.h"
#include "support/test_support.h"

#include <QStringList>

#include <algorithm>
#include <utility>

// The frame tracker of a window, played without a window manager: the program's asks, the window
// manager's answers in every order, late or never, and states nobody asked for (the user's
// maximise or minimise through the window manager). Each case is a script of steps on one
// window, with the user's frame checked where the script says and at its end.
namespace {

using Event = HostWindowFrames::Event;

// A window the tracker follows: it stands where the script puts it; the program's own moves put
// it there at once (as the toolkit does, and tells the tracker of them as it would).
class ScriptedWindow final : public HostWindowFrames::Window {
public:
    QRect at{100, 100, 800, 600};
    Qt::WindowStates states = Qt::WindowNoState;
    bool shown = true;
    bool keepsCaption = false;
    bool holdsAState = false;
    QSize least{200, 150};
    qint64 clock = 0;
    QList<qint64> wakes;
    int putBacksQueued = 0;
    QStringList requests;
    QStringList events;
    HostWindowFrames *frames = nullptr;

    QRect frame() const override { return at; }
    Qt::WindowStates state() const override { return states; }
    bool isShown() const override { return shown; }
    bool keepsCaptionInWorkArea() const override { return keepsCaption; }
    bool windowManagerHoldsAState() const override { return holdsAState; }
    QSize answeredSize(const QSize &asked) const override { return asked.expandedTo(least); }
    QString name() const override { return QStringLiteral("scripted"); }
    void requestFrame(const QRect &to) override { requests << QStringLiteral("ask ") + text(to); }
    void setFrame(const QRect &to) override
    {
        requests << QStringLiteral("set ") + text(to);
        states &= ~(Qt::WindowMaximized | Qt::WindowFullScreen);
        at = to;
        frames->noteFrameChange();
    }
    void putBackLater() override { ++putBacksQueued; }
    void wakeAfter(qint64 ms) override { wakes << clock + ms; }
    void happened(Event event) override
    {
        switch (event) {
        case Event::Minimized:
            events << QStringLiteral("min");
            break;
        case Event::Maximized:
            events << QStringLiteral("max");
            break;
        case Event::Unmaximized:
            events << QStringLiteral("-max");
            break;
        case Event::EnteredFullscreen:
            events << QStringLiteral("full");
            break;
        case Event::LeftFullscreen:
            events << QStringLiteral("-full");
            break;
        case Event::WayBackEnded:
            events << QStringLiteral("back");
            break;
        case Event::FollowColumnsLater:
        case Event::ColumnLimitAgain:
            break;
        }
    }

    static QString text(const QRect &r) { return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }
};

Qt::WindowStates stateNamed(const QString &name)
{
    Qt::WindowStates s;
    if (name.contains(QLatin1String("max")))
        s |= Qt::WindowMaximized;
    if (name.contains(QLatin1String("full")))
        s |= Qt::WindowFullScreen;
    if (name.contains(QLatin1String("min")))
        s |= Qt::WindowMinimized;
    return s;
}

QRect rectOf(const QStringList &words, int from)
{
    return QRect(words.value(from).toInt(), words.value(from + 1).toInt(), words.value(from + 2).toInt(), words.value(from + 3).toInt());
}

QString userFrameText(const std::optional<QRect> &frame)
{
    return frame ? ScriptedWindow::text(*frame) : QStringLiteral("none");
}

} // namespace

class HostWindowFramesTest : public QObject {
    Q_OBJECT

    // Runs the script's steps one by one:
    //   at X Y W H        the window manager (or the user through it) puts the window there
    //   ask S / tell S    the program asks for the state S / the window manager tells S
    //                     (S: normal, max, full, maxfull, min, maxmin)
    //   holds / holdsnot  the window manager says (or no longer says) the window is in a state
    //   wait MS           time passes; what is due by then runs
    //   turn              the event loop turns: queued put-backs run
    //   program X Y W H   the program moves or narrows the window itself (keeps it clear)
    //   keep X Y W H      the program keeps the window clear of a column, from the user's frame
    //   fit X Y W H from X Y W H   the program puts the window at its fit of the user's frame
    //   place X Y W H     the program puts the window on a screen of its choice
    //   fullFrom          the program's toggle takes it full screen (from the state it has)
    //   leaveFull         the program's toggle takes it out of full screen
    //   hide              the program hides the window
    //   is X Y W H | is none   the user's frame now
    // A failing check names the step.
    static void play(ScriptedWindow &window, HostWindowFrames &frames, const QStringList &script)
    {
        int stepNumber = 0;
        for (const QString &step : script) {
            const QStringList w = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString verb = w.value(0);
            ++stepNumber;
            const QString where = QStringLiteral("step %1 \"%2\"").arg(stepNumber).arg(step);
            if (verb == QLatin1String("at")) {
                window.at = rectOf(w, 1);
                frames.noteFrameChange();
            } else if (verb == QLatin1String("ask")) {
                window.states = stateNamed(w.value(1));
                frames.stateAsked(window.states);
            } else if (verb == QLatin1String("tell")) {
                window.states = stateNamed(w.value(1));
                frames.stateWordSeen(window.states);
                frames.stateTold(window.states);
            } else if (verb == QLatin1String("holds")) {
                window.holdsAState = true;
            } else if (verb == QLatin1String("holdsnot")) {
                window.holdsAState = false;
            } else if (verb == QLatin1String("wait")) {
                window.clock += w.value(1).toLongLong();
                // Every wake due by now, the earliest first (a wake may ask for another).
                for (;;) {
                    const auto due = std::min_element(window.wakes.begin(), window.wakes.end());
                    if (due == window.wakes.end() || *due > window.clock)
                        break;
                    window.wakes.erase(due);
                    frames.wake();
                }
            } else if (verb == QLatin1String("turn")) {
                for (int n = std::exchange(window.putBacksQueued, 0); n > 0; --n)
                    frames.putBackFrameBeforeState();
            } else if (verb == QLatin1String("program")) {
                const QRect to = rectOf(w, 1);
                frames.programFrameAsked(to);
                window.requestFrame(to);
            } else if (verb == QLatin1String("keep")) {
                frames.setKeptClearFrom(rectOf(w, 1));
            } else if (verb == QLatin1String("fit")) {
                frames.setFrameFittedFrom(rectOf(w, 1), rectOf(w, 6));
            } else if (verb == QLatin1String("place")) {
                frames.placeOnScreenFor(rectOf(w, 1), true);
            } else if (verb == QLatin1String("fullFrom")) {
                frames.fullscreenAsked(window.states.testFlag(Qt::WindowMaximized));
                window.states |= Qt::WindowFullScreen;
                frames.stateAsked(window.states);
            } else if (verb == QLatin1String("leaveFull")) {
                window.states = frames.takeMaximizedBeforeFullscreen() ? Qt::WindowMaximized : Qt::WindowNoState;
                frames.stateAsked(window.states);
            } else if (verb == QLatin1String("hide")) {
                window.shown = false;
                frames.hiddenByProgram();
            } else if (verb == QLatin1String("is")) {
                const QString expected = w.mid(1).join(QLatin1Char(' '));
                const QString actual = userFrameText(frames.userFrame());
                QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1: the user's frame is %2, not %3").arg(where, actual, expected)));
            } else {
                QFAIL(qPrintable(where + QStringLiteral(": no such step")));
            }
        }
    }

private slots:
    void followsTheUsersFrameThroughEveryOrderOfAnswers_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("requests");
        const auto row = [](const char *name, const QStringList &script, const char *events, const char *requests = "") {
            QTest::newRow(name) << script << QString::fromLatin1(events) << QString::fromLatin1(requests);
        };

        // The window stands at 100 100 800 600 as each script begins.
        row("moved by the user", {"at 300 200 800 600", "is 300 200 800 600"}, "");
        row("resized by the user", {"at 100 100 900 650", "is 100 100 900 650"}, "");

        // Maximised at the program's ask: the maximised frame is the window manager's.
        row("maximised, answered in order", {"ask max", "tell max", "at 0 0 1280 770", "is 100 100 800 600"}, "max");
        row("maximised, the frame before the word", {"ask max", "at 0 0 1280 770", "tell max", "is 100 100 800 600"}, "max");
        row("maximised and restored, then moved by the user",
            {"ask max", "tell max", "at 0 0 1280 770", "ask normal", "tell normal", "at 100 100 800 600", "is 100 100 800 600", "at 400 300 800 600",
             "is 400 300 800 600"},
            "max -max");
        row("maximised, the answer an age late", {"ask max", "wait 6000", "tell max", "at 0 0 1280 770", "is 100 100 800 600"}, "max");

        // States nobody in the program asked for: the user's, through the window manager.
        row("maximised by the user, the frame before the toolkit's word",
            {"holds", "at 0 0 1280 770", "tell max", "is 100 100 800 600", "holdsnot", "tell normal", "at 100 100 800 600", "is 100 100 800 600"},
            "max -max");
        row("maximised by the user, moved right after the restore",
            {"holds", "at 0 0 1280 770", "tell max", "holdsnot", "tell normal", "at 100 100 800 600", "at 250 150 800 600", "is 250 150 800 600"},
            "max -max");
        row("minimised by the user, frames meanwhile are none of the user's",
            {"tell min", "at -32000 -32000 800 600", "is 100 100 800 600", "tell normal", "at 100 100 800 600", "is 100 100 800 600"}, "min");
        row("minimised from maximised, back maximised", {"ask max", "tell max", "tell maxmin", "tell max", "is 100 100 800 600"}, "max min max");
        row("full screen by the window manager's key, and back",
            {"holds", "tell full", "at 0 0 1280 800", "holdsnot", "tell normal", "at 100 100 800 600", "wait 600", "is 100 100 800 600"},
            "full -full back");

        // Full screen over maximised: the window manager tells each step of its way.
        row("full screen from maximised, steps told",
            {"ask max", "tell max", "at 0 0 1280 770", "fullFrom", "tell normal", "tell max", "at 0 0 1280 770", "tell maxfull", "at 0 0 1280 800",
             "is 100 100 800 600"},
            "max full");
        row("full screen from maximised and back to maximised",
            {"ask max", "tell max", "fullFrom", "tell normal", "tell maxfull", "leaveFull", "tell max", "is 100 100 800 600"}, "max full -full");

        // Answers that never come, or come after the window stopped waiting for them.
        row("full screen, the answer never comes after a step",
            {"ask full", "tell normal", "at 100 100 800 600", "is 100 100 800 600", "wait 5001", "is 100 100 800 600", "wait 600"}, "full -full back");
        row("full screen, the answer after the window gave up on it",
            {"ask full", "tell normal", "wait 5001", "tell full", "at 0 0 1280 800", "is 100 100 800 600"}, "full -full full");
        row("full screen asked, maximised told, nothing more", {"ask full", "tell max", "wait 5001", "is 100 100 800 600"}, "full max -full");

        // The way back from full screen.
        row("back from full screen, as high as the screen: put back",
            {"ask full", "tell full", "at 0 0 1280 800", "ask normal", "tell normal", "at 100 100 800 800", "turn", "at 100 100 800 600", "wait 600",
             "is 100 100 800 600"},
            "full -full back", "ask 100 100 800 600");
        row("back from full screen, the full-screen frame told last: put back",
            {"ask full", "tell full", "at 0 0 1280 800", "ask normal", "tell normal", "at 100 100 800 600", "at 0 0 1280 800", "turn",
             "at 100 100 800 600", "wait 600", "is 100 100 800 600"},
            "full -full back", "ask 100 100 800 600");
        row("back from full screen, no word in time: put back at the end",
            {"ask full", "tell full", "at 0 0 1280 800", "ask normal", "wait 600", "at 100 100 800 600", "is 100 100 800 600"}, "full -full back",
            "ask 100 100 800 600");
        // The window manager's word comes after the way back ended and the frame from before was
        // asked for again: until that answer, the frame the window has is the state's, not the
        // user's (it is what the program keeps, at a close or a quit right then).
        row("back from full screen, the answer late past the way back",
            {"ask full", "tell full", "at 0 0 1280 800", "ask normal", "wait 600", "is 100 100 800 600", "tell normal", "at 0 0 1280 800",
             "is 100 100 800 600", "wait 2000", "is 100 100 800 600", "at 100 100 800 600", "is 100 100 800 600", "at 120 140 800 600",
             "is 120 140 800 600"},
            "full -full back", "ask 100 100 800 600");
        row("back from full screen, the answer late, then maximised by the user",
            {"ask full", "tell full", "at 0 0 1280 800", "ask normal", "wait 600", "tell normal", "at 0 0 1280 800", "holds", "tell max",
             "at 0 0 1280 770", "is 100 100 800 600"},
            "full -full back max", "ask 100 100 800 600");
        row("back from full screen, the answer late, moved by the user before it",
            {"ask full", "tell full", "at 0 0 1280 800", "ask normal", "wait 600", "tell normal", "wait 1500", "at 40 30 1280 800", "is 40 30 1280 800"},
            "full -full back", "ask 100 100 800 600");
        row("back from full screen, moved by the user at once",
            {"ask full", "tell full", "at 0 0 1280 800", "ask normal", "tell normal", "at 100 100 800 600", "at 500 300 800 600", "turn", "wait 600",
             "is 500 300 800 600"},
            "full -full");

        // Frames the program gives.
        row("kept clear of a column, moved by the user",
            {"keep 100 100 800 600", "program 100 100 500 600", "at 100 100 500 600", "is 100 100 800 600", "wait 1100", "at 150 120 500 600",
             "is 150 120 800 600"},
            "", "ask 100 100 500 600");
        row("kept clear of a column, height changed by the user",
            {"keep 100 100 800 600", "program 100 100 500 600", "at 100 100 500 600", "wait 1100", "at 100 80 500 700", "is 100 80 800 700"}, "",
            "ask 100 100 500 600");
        row("fitted from a frame of another screen, until the user moves it",
            {"fit 50 50 700 500 from 2000 100 800 600", "is 2000 100 800 600", "at 50 50 700 500", "is 2000 100 800 600", "at 60 60 700 500",
             "is 60 60 700 500"},
            "", "set 50 50 700 500");
        row("placed on a screen, then hidden: the user's frame again",
            {"at 300 200 800 600", "place 1280 0 1920 1080", "is none", "hide", "is 300 200 800 600"}, "", "set 1280 0 1920 1080;set 300 200 800 600");
    }

    void followsTheUsersFrameThroughEveryOrderOfAnswers()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, events);
        QFETCH(QString, requests);
        ScriptedWindow window;
        HostWindowFrames frames(window, [&window] { return window.clock; });
        window.frames = &frames;
        // It came up there.
        frames.noteFrameChange();
        play(window, frames, script);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(window.events.join(QLatin1Char(' ')), events);
        QCOMPARE(window.requests.join(QLatin1Char(';')), requests);
    }
};

TESSAVON_TEST_MAIN(HostWindowFramesTest)
#include "host_window_frames_test.moc"
