// One port forward carrying 30,000 short TCP connections: the program's address space and
// thread count before and after, and the time taken.
//
// Method: one window instance of the interface loads the stand-in core (beside this program),
// starts a port-forward session to a scenario peer and adds a forward from a free port of
// 127.0.0.1 to a server on 127.0.0.1 that runs in a thread of this program: for every
// connection it reads one byte, sends it back and closes. The client, on the main thread,
// then opens BENCH_CONNECTIONS (default 30,000) connections one after the other through the
// forward, each sending one byte, reading it back and the end, and closing with a reset (so
// that no socket of the client waits in TIME_WAIT). VmSize and Threads are read from
// /proc/self/status after the first connection and after the last. Loopback only.
#include "foundation/window_context.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
// The test's echo ends, shared with the port-forward test.
#include "../tests/support/echo_once.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <qcoro/qcorotask.h>

namespace {

const int kConnections = qEnvironmentVariableIntValue("BENCH_CONNECTIONS") > 0 ? qEnvironmentVariableIntValue("BENCH_CONNECTIONS") : 30000;

sockaddr_in loopback(quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A port of 127.0.0.1 that is free now, below the range the system hands out by itself.
quint16 freePort()
{
    for (quint16 p = quint16(20000 + QCoreApplication::applicationPid() % 10000); p < 32000; ++p) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(p);
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0;
        ::close(fd);
        if (free)
            return p;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;tessavon.core.info=false");
    QTemporaryDir data;
    const QString scenario = data.filePath(QStringLiteral("scenario.json"));
    {
        QFile f(scenario);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(QJsonObject{{"remote_peers", QJsonArray{QJsonObject{{"id", "700100200"}, {"platform", "Linux"}, {"version", "1.3.9"}}}}})
                    .toJson());
    }
    qputenv("TESSAVON_DATA_DIR", data.path().toUtf8());
    qputenv("TESSAVON_SCENARIO", scenario.toUtf8());
    QApplication app(argc, argv);
    WindowContext window(nullptr, DesktopType::portForward, 1);
    QCoro::waitFor(window.coreBridge().init(QStringLiteral("port forward")));
    Session session(window);
    SessionRequest start;
    start.id = QStringLiteral("700100200");
    start.type = WindowType::PortForward;
    session.start(start);

    // The remote end: one byte back, then closed by the server.
    EchoOnceServer server;
    const quint16 serverPort = server.port;

    const quint16 local = freePort();
    try {
        QCoro::waitFor(session.bind().sessionAddPortForward(session.sessionId, local, QStringLiteral("127.0.0.1"), serverPort));
    } catch (const std::exception &e) {
        std::printf("the forward was not added: %s\n", e.what());
        return 1;
    }
    std::printf("port forward benchmark: %d short connections through 127.0.0.1:%u -> 127.0.0.1:%u\n", kConnections, local, serverPort);
    if (!echoOnce(local, 'a')) {
        std::printf("the first connection was not carried\n");
        return 1;
    }
    const qint64 vmBefore = selfStatus("VmSize"), threadsBefore = selfStatus("Threads");
    QElapsedTimer t;
    t.start();
    int failed = 0;
    for (int i = 0; i < kConnections; ++i) {
        if (!echoOnce(local, char('a' + i % 26)))
            ++failed;
        if ((i + 1) % 5000 == 0)
            std::printf("  %6d connections: VmSize %lld kB, threads %lld\n", i + 1, selfStatus("VmSize"), selfStatus("Threads"));
    }
    const double secs = double(t.nsecsElapsed()) / 1e9;
    const qint64 vmAfter = selfStatus("VmSize"), threadsAfter = selfStatus("Threads");
    std::printf("before: VmSize %lld kB, threads %lld\n", vmBefore, threadsBefore);
    std::printf("after:  VmSize %lld kB, threads %lld\n", vmAfter, threadsAfter);
    std::printf("%d carried, %d failed, in %.1f s (%.0f connections/s)\n", kConnections - failed, failed, secs, double(kConnections) / secs);

    QCoro::waitFor(session.bind().sessionRemovePortForward(session.sessionId, local));
    QCoro::waitFor(session.close(true));
    return failed == 0 ? 0 : 1;
}
