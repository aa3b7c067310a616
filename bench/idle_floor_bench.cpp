// The floor of idle cost: a bare widget window whose event loop wakes as the program's does at
// rest (the 500 ms server poll and the two one-second polls, all doing nothing). Run by
// bench/idle_cost.sh floor, measured the same way as the program; what the program uses above
// this is the cost of its polls' work, the rest is what a wake-up costs on the machine.
// Arguments: "none" runs no timer (the cost of the window alone).
#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("idle floor"));
    label.resize(900, 500);
    label.show();
    const bool timers = !(argc > 1 && QByteArray(argv[1]) == "none");
    int ticks = 0;
    QTimer serverPoll;
    QTimer homePoll;
    QTimer statusPoll;
    for (QTimer *timer : {&serverPoll, &homePoll, &statusPoll})
        QObject::connect(timer, &QTimer::timeout, [&ticks] { ++ticks; });
    if (timers) {
        serverPoll.start(500);
        homePoll.start(1000);
        statusPoll.start(1000);
    }
    return app.exec();
}
