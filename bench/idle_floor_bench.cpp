// The floor of idle cost: a bare widget window whose event loop wakes as the program's does at
// rest (the 500 ms server poll and the two one-second polls, all doing nothing). Run by
// bench/idle_cost.sh floor, measured the same way as the program; what the program uses above
// this is the cost of its polls' work, the rest is what a wake-up costs on the machine.
// Arguments: "none" runs no timer (the cost of the window alone); "caret" adds a focused line
// edit whose caret blinks, as the ID field's does in the program's main window at rest: of the
// field's size and font, and empty, as the ID field is while it has the focus (it shows no hint
// then), so that a blink draws no text. It has the same wake-ups as the program: the blinks, the
// polls, and the turn in which each poll's answers come (below). Its frame is the base style's,
// which a blink draws again whole (clipped to the caret). "caret-flat" is the same with a field
// without a frame: a blink fills the caret's pixels and draws the caret, the least a line edit
// does for it (the program's ID field fills only the caret's pixels too, under its rounded frame).
// "cm" is the floor of the connection
// manager with three clients at rest: a window of its size, minimised as the manager minimises
// itself once a session is accepted, with its 500 ms poll and a one-second timer per client's
// card (each counts the session's time; a minimised card sets no text). Each poll also posts a
// call to itself: the core's answers to a poll's reads come back in a turn of the event loop of
// their own, a second wake-up.
#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QTimer>
#include <QVBoxLayout>
#include <array>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool flat = mode == "caret-flat";
    if (flat)
        mode = "caret";
    QLabel label(QStringLiteral("idle floor"));
    QWidget caretWindow;
    if (mode == "caret") {
        auto *layout = new QVBoxLayout(&caretWindow);
        layout->addWidget(new QLabel(QStringLiteral("idle floor"), &caretWindow));
        auto *field = new QLineEdit(&caretWindow);
        // The size and type of the program's ID field (its box is 360 wide with 20 each side).
        field->setFixedSize(320, 44);
        field->setFrame(!flat);
        QFont font = field->font();
        font.setPixelSize(22);
        field->setFont(font);
        layout->addWidget(field);
        caretWindow.resize(900, 500);
        caretWindow.show();
        caretWindow.activateWindow();
        field->setFocus();
    } else if (mode == "cm") {
        label.resize(300, 490);
        label.showMinimized();
    } else {
        label.resize(900, 500);
        label.show();
    }
    const bool timers = mode != "none";
    int ticks = 0;
    QTimer serverPoll;
    QTimer homePoll;
    QTimer statusPoll;
    for (QTimer *timer : {&serverPoll, &homePoll, &statusPoll})
        QObject::connect(timer, &QTimer::timeout, [&ticks] { ++ticks; });
    std::array<QTimer, 3> cardTimers;
    if (mode == "cm") {
        QObject::connect(&serverPoll, &QTimer::timeout, [&ticks, &label] {
            QMetaObject::invokeMethod(
                &label, [&ticks] { ++ticks; }, Qt::QueuedConnection);
        });
        serverPoll.start(500);
        for (QTimer &timer : cardTimers) {
            QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
            timer.start(1000);
        }
    } else if (timers) {
        if (mode == "caret") {
            // Each poll's answers come back in a turn of their own, as the core's do.
            for (QTimer *timer : {&serverPoll, &homePoll, &statusPoll})
                QObject::connect(timer, &QTimer::timeout, [&ticks, &label] {
                    QMetaObject::invokeMethod(
                        &label, [&ticks] { ++ticks; }, Qt::QueuedConnection);
                });
        }
        serverPoll.start(500);
        homePoll.start(1000);
        statusPoll.start(1000);
    }
    return app.exec();
}
