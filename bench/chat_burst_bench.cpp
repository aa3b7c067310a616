// A burst of chat messages (1,000 by default, one a millisecond) into the connection-manager
// window: how long the window's event loop is held at a time, how long each message waits to
// be on screen, what the burst costs in memory, and how long a chat of 2,000 messages takes to
// open.
//
// Method: the stand-in core is loaded offscreen in this process with a scenario of one
// accepted client whose peer sends 1,000 chat lines one millisecond apart, starting 1.5 s
// after it connects. The real connection-manager window is started ("--cm", as the program
// does) and its side page shows the chat. Every event the loop hands out is timed (the
// longest is the longest single step), and a zero-interval timer beats when the loop is idle:
// the gap between two beats is how long the loop stayed busy, one step after another. Resident memory
// (VmRSS) is read before the first and after the last message; a chat holds at most its
// newest 2,000 messages, so the bytes per message are given against both the messages
// received and those held. A message counts as on screen once the list was painted with it as
// its newest row; its wait is measured from when the peer sent it (the first message's arrival
// plus one millisecond per message). After the burst a second chat of 2,000 messages is
// opened: its time runs from the change of chat to the end of the first paint of the list.
// Figures in milliseconds and megabytes; "--messages N" changes the count.
#include "app/app_startup.h"
#include "app/layer_wiring.h"
#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "widgets/chat/chat_page.h"
#include "widgets/chat/chat_message_view.h"
#include "models/session/chat_message_list_model.h"
#include "models/session/chat_model.h"
#include "foundation/window_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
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
         QJsonObject{
             {"reply_ms", 100},
             {"clients",
              QJsonArray{QJsonObject{
                  {"id", 101}, {"peer_id", "318204756"}, {"name", "Anna"}, {"kind", "remote"}, {"arrive_ms", 0}, {"authorized", true}, {"chat", chat}}}}}}};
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
    QByteArray longestWhat;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!measuring || _depth > 0)
            return QApplication::notify(receiver, event);
        ++_depth;
        // The receiver may be gone once its event is handled (a deferred delete is handled by
        // deleting it, a close may delete a window): what names it is taken before, and its
        // name after only while it lives.
        const char *className = receiver->metaObject()->className();
        const int type = int(event->type());
        const QPointer<QObject> alive(receiver);
        QElapsedTimer t;
        t.start();
        const bool done = QApplication::notify(receiver, event);
        const qint64 took = t.nsecsElapsed();
        if (took > longestNs) {
            longestNs = took;
            longestWhat = QByteArray(className) + " " + (alive ? alive->objectName().toUtf8() : QByteArrayLiteral("(deleted by its event)")) +
                          " event " + QByteArray::number(type);
        }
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

    auto facility = std::make_unique<MultiWindowFacility>(MultiWindowFacility::Launcher{}, hostWindowFactory());
    startWindowInstance({QStringLiteral("--cm")}, facility.get(), makeProgramServices());

    QElapsedTimer clock;
    clock.start();
    // Gaps in buckets of 10 us up to one second (the last bucket holds the longer ones), so
    // that the measurement itself holds no memory that grows with the burst.
    std::vector<quint64> gapBuckets(100001, 0);
    quint64 gapCount = 0;
    qint64 worstGapNs = 0;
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
        if (measuring && lastBeat >= 0) {
            const qint64 gap = now - lastBeat;
            ++gapBuckets[std::min<size_t>(size_t(gap / 10000), gapBuckets.size() - 1)];
            ++gapCount;
            worstGapNs = qMax(worstGapNs, gap);
        }
        lastBeat = now;
    });
    beat.start();

    // The newest message painted: message texts carry their number.
    int newestPainted = 0;
    qint64 firstArrivedAt = -1;
    qint64 worstWaitNs = 0;
    bool done = false;
    auto numberOf = [](const QString &text) { return text.section(QLatin1Char(' '), 1, 1).toInt(); };
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && onPaint)
                QTimer::singleShot(0, this, [this] { onPaint(); });
            return false;
        }
    } paintWatch;
    paintWatch.onPaint = [&] {
        if (!page || done || firstArrivedAt < 0)
            return;
        ChatMessageListModel *rows = page->messageView()->messages();
        if (rows->rowCount() == 0)
            return;
        const int newest = numberOf(rows->message(rows->rowCount() - 1).text);
        const qint64 now = clock.nsecsElapsed();
        for (int i = newestPainted + 1; i <= newest; ++i)
            worstWaitNs = qMax(worstWaitNs, now - (firstArrivedAt + qint64(i - 1) * 1000000));
        newestPainted = qMax(newestPainted, newest);
        shown = newestPainted;
        if (newestPainted >= messages) {
            done = true;
            app.exit(0);
        }
    };

    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!page) {
            if (HostWindow *host = cmWindow())
                page = host->findChild<ChatPage *>();
            if (page) {
                page->messageView()->viewport()->installEventFilter(&paintWatch);
                auto arrived = [&] {
                    // The chat model holds the message at once; the list shows it a frame later.
                    const MessageBody *body = page ? page->chatModel()->chat(page->chatModel()->currentKey) : nullptr;
                    if (firstArrivedAt < 0 && body && !body->chatMessages.isEmpty()) {
                        firstArrivedAt = clock.nsecsElapsed();
                        measuring = true;
                        app.measuring = true;
                        memoryBefore = residentMb();
                        firstShownAt = clock.elapsed();
                    }
                };
                QObject::connect(page->chatModel(), &ChatModel::changed, &paintWatch, arrived);
                arrived();
            }
            if (!page && clock.elapsed() > 60000) {
                std::fprintf(stderr, "the chat page never opened\n");
                app.exit(1);
            }
            return;
        }
        if (clock.elapsed() > 900000) {
            std::fprintf(stderr, "only %d of %d messages shown after 15 minutes\n", shown, messages);
            app.exit(1);
        }
    });
    watch.start();

    const int code = app.exec();
    const double memoryAfter = residentMb();
    const qint64 lastShownAt = clock.elapsed();
    app.measuring = false;
    const int held = page ? page->shownCount() : 0;

    // Opening another chat of 2,000 messages: the change of chat, the layout and one paint.
    double openMs = 0;
    if (page) {
        ChatModel *chat = page->chatModel();
        const MessageKey other{QStringLiteral("other-peer"), 102};
        const ChatUser partner{QStringLiteral("other-peer"), QStringLiteral("Jonas")};
        for (int i = 0; i < MessageBody::kMaxMessages; ++i)
            chat->insertMessage(other, ChatMessage{QStringLiteral("Message %1 of an earlier talk, a few words long").arg(i + 1), partner,
                                                   QDateTime::currentDateTime()});
        const MessageKey back = chat->currentKey;
        QElapsedTimer open;
        open.start();
        chat->changeCurrentKey(other);
        page->messageView()->doItemsLayout();
        page->messageView()->viewport()->repaint();
        openMs = double(open.nsecsElapsed()) / 1e6;
        chat->changeCurrentKey(back);
    }
    auto percentile = [&](double q) {
        const quint64 wanted = quint64(double(gapCount) * q);
        quint64 seen = 0;
        for (size_t i = 0; i < gapBuckets.size(); ++i)
            if ((seen += gapBuckets[i]) > wanted)
                return double(i) / 100.0;
        return 0.0;
    };
    auto ms = [](qint64 ns) { return double(ns) / 1e6; };
    const double median = percentile(0.5);
    const double p99 = percentile(0.99);
    const double worst = ms(worstGapNs);
    std::printf("chat burst: %d messages sent 1 ms apart into the connection-manager window (offscreen)\n", messages);
    std::printf(
        "  newest shown: message %d; first arrived to last shown: %lld ms; longest wait of a message from its sending to its first paint: %.1f ms\n",
        shown, static_cast<long long>(lastShownAt - firstShownAt), double(worstWaitNs) / 1e6);
    std::printf("  gaps between idle turns of the loop: %llu; median %.2f ms, 99th percentile %.2f ms, worst %.2f ms\n",
                static_cast<unsigned long long>(gapCount), median, p99, worst);
    std::printf("  longest single event handled on the GUI thread: %.2f ms (%s)\n", ms(app.longestNs), app.longestWhat.constData());
    std::printf("  resident memory: %.1f MB before, %.1f MB after (+%.1f MB): %.2f KB per message received, %.2f KB per message held (%d held)\n",
                memoryBefore, memoryAfter, memoryAfter - memoryBefore, (memoryAfter - memoryBefore) * 1024 / messages,
                held > 0 ? (memoryAfter - memoryBefore) * 1024 / held : 0.0, held);
    std::printf("  opening a chat of %d messages (change, layout, first paint): %.2f ms\n", int(MessageBody::kMaxMessages), openMs);
    facility.reset();
    return code;
}
