// A burst of 1,000 chat messages in one second into the connection-manager window: how long
// the window's event loop is held at a time, how long until the last message is shown, and
// what the burst costs in memory.
//
// Method: the stand-in core is loaded offscreen in this process with a scenario of one
// accepted client whose peer sends 1,000 chat lines one millisecond apart, starting 1.5 s
// after it connects. The real connection-manager window is started ("--cm", as the program
// does) and its side page shows the chat. Every event the loop hands out is timed (the
// longest is the longest single step), and a zero-interval timer beats when the loop is idle:
// the gap between two beats is how long the loop stayed busy, one step after another. Resident memory
// (VmRSS) is read before the first and after the last message. Figures in milliseconds and
// megabytes; "--messages N" changes the count.
#include "app/app_startup.h"
#include "native/host_window.h"
#include "native/multi_window_facility.h"
#include "common/widgets/chat_page.h"
#include "common/window_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

QString writeScenario(const QString &dir, int messages)
{
    QJsonArray chat;
    for (int i = 0; i < messages; ++i)
        chat.append(QJsonObject{{"at_ms", 1500 + i}, {"text", QStringLiteral("Message %1 of the burst, with a few words in it").arg(i + 1)}});
    const QJsonObject scenario{
        {"app_name", "Tessavon"},
        {"incoming_clients",
         QJsonObject{{"reply_ms", 100},
                     {"clients", QJsonArray{QJsonObject{{"id", 101}, {"peer_id", "318204756"}, {"name", "Anna"}, {"kind", "remote"}, {"arrive_ms", 0}, {"authorized", true}, {"chat", chat}}}}}}};
    const QString path = dir + QStringLiteral("/chat-burst-scenario.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(scenario).toJson());
    return path;
}

// Times every event the window's loop hands out (not those sent from inside another): the
// longest is the longest single step of the GUI thread.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool measuring = false;
    qint64 longestNs = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!measuring || _depth > 0)
            return QApplication::notify(receiver, event);
        ++_depth;
        QElapsedTimer t;
        t.start();
        const bool done = QApplication::notify(receiver, event);
        longestNs = qMax(longestNs, t.nsecsElapsed());
        --_depth;
        return done;
    }

private:
    int _depth = 0;
};

HostWindow *cmWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("connectionManagerWindow"))
            return qobject_cast<HostWindow *>(w);
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    int messages = 1000;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--messages") == 0)
            messages = qMax(1, atoi(argv[i + 1]));
    QTemporaryDir dir;
    qputenv("TESSAVON_DATA_DIR", dir.path().toUtf8());
    qputenv("TESSAVON_SCENARIO", writeScenario(dir.path(), messages).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;tessavon.core.info=false;qt.*=false");
    TimedApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TESSAVON_CORE_LIB"))
        qputenv("TESSAVON_CORE_LIB", (QCoreApplication::applicationDirPath() + QStringLiteral("/libtessavon.so")).toUtf8());

    auto facility = std::make_unique<MultiWindowFacility>(MultiWindowFacility::Launcher{});
    startWindowInstance({QStringLiteral("--cm")}, facility.get());

    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> gaps;
    qint64 lastBeat = -1;
    bool measuring = false;
    double memoryBefore = 0;
    qint64 firstShownAt = -1;
    int shown = 0;
    QPointer<ChatPage> page;

    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (measuring && lastBeat >= 0)
            gaps.push_back(now - lastBeat);
        lastBeat = now;
    });
    beat.start();

    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!page) {
            if (HostWindow *host = cmWindow())
                page = host->findChild<ChatPage *>();
            if (!page && clock.elapsed() > 60000) {
                std::fprintf(stderr, "the chat page never opened\n");
                app.exit(1);
            }
            return;
        }
        shown = int(page->shownTexts().size());
        if (shown > 0 && !measuring) {
            measuring = true;
            app.measuring = true;
            memoryBefore = residentMb();
            firstShownAt = clock.elapsed();
        }
        if (shown >= messages)
            app.exit(0);
        else if (clock.elapsed() > 900000) {
            std::fprintf(stderr, "only %d of %d messages shown after 15 minutes\n", shown, messages);
            app.exit(1);
        }
    });
    watch.start();

    const int code = app.exec();
    const double memoryAfter = residentMb();
    const qint64 lastShownAt = clock.elapsed();
    std::sort(gaps.begin(), gaps.end());
    auto ms = [](qint64 ns) { return double(ns) / 1e6; };
    const double median = gaps.empty() ? 0 : ms(gaps[gaps.size() / 2]);
    const double p99 = gaps.empty() ? 0 : ms(gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)]);
    const double worst = gaps.empty() ? 0 : ms(gaps.back());
    std::printf("chat burst: %d messages sent 1 ms apart into the connection-manager window (offscreen)\n", messages);
    std::printf("  shown: %d; first to last shown: %lld ms\n", shown, static_cast<long long>(lastShownAt - firstShownAt));
    std::printf("  gaps between idle turns of the loop: %zu; median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n", gaps.size(), median, p99, worst);
    std::printf("  longest single event handled on the GUI thread: %.2f ms\n", ms(app.longestNs));
    std::printf("  resident memory: %.1f MB before, %.1f MB after (+%.1f MB)\n", memoryBefore, memoryAfter, memoryAfter - memoryBefore);
    facility.reset();
    return code;
}
