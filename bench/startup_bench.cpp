// Time from process start to the first painted frame of the main window's home page, against
// the same for a bare Qt window, as a ratio.
//
// Method: the program is started as a child process, offscreen, with
// TESSAVON_BENCH_FIRST_PAINT=1, which makes it print "first-paint" on stdout when the home
// page has painted for the first time and then quit. The time runs from just before the
// child is started to the moment the line arrives; the bare window is this program started
// again with --bare, measured the same way, so both include process start-up and Qt's own
// initialisation. Each figure is the median of several runs after one warm-up run.
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_done)
            return;
        _done = true;
        std::printf("first-paint\n");
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    bool _done = false;
};

double runOnce(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TESSAVON_BENCH_FIRST_PAINT"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false;tessavon.core.info=false"));
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    double elapsed = -1;
    while (process.waitForReadyRead(20000)) {
        if (process.readAllStandardOutput().contains("first-paint")) {
            elapsed = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (!process.waitForFinished(5000))
        process.kill();
    return elapsed;
}

double median(const QString &program, const QStringList &arguments, int runs)
{
    runOnce(program, arguments); // warm-up: file cache, font cache
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double t = runOnce(program, arguments);
        if (t < 0)
            return -1;
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--bare") {
        QApplication app(argc, argv);
        BareWindow window;
        window.resize(1000, 640);
        window.show();
        return QApplication::exec();
    }
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    const int runs = 9;
    const double program = median(dir + QStringLiteral("/tessavon-desktop"), {}, runs);
    const double bare = median(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, runs);
    std::printf("start to first paint, median of %d runs after a warm-up (offscreen):\n", runs);
    if (program < 0 || bare < 0) {
        std::printf("  a run did not report its first paint (program %.1f ms, bare %.1f ms)\n", program, bare);
        return 1;
    }
    std::printf("  main window home page: %8.1f ms\n", program);
    std::printf("  bare Qt window:        %8.1f ms\n", bare);
    std::printf("  ratio:                 %8.2f\n", program / bare);
    return 0;
}
