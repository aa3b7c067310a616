/*
 * Runs TCP port forwards end to end: a test adds a forward through a session's bridge, sends real
 * bytes to the local port with fetch, and checks the answer, the peer's stored list and the error
 * text. Sessions come from startSession on one shared window, and the tests share the peers'
 * stored forwards, so they remove what they add before closing. Closing a session alone leaves its
 * forward stored, which the tests of saved forwards build on. The other tests cover busy ports,
 * RDP sessions, and thread and memory growth over many connections.
 */
#include "support/echo_once.h"
#include "support/test_support.h"
#include "support/recorded_dialogs.h"
#include "support/local_ports.h"
#include "support/file_scenario.h"

#include "foundation/window_context.h"
#include "base/bridge/bridge_error.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "pages/port_forward_page.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A web server on 127.0.0.1 that answers every request with a fixed page.
class HttpServer : public QTcpServer {
public:
    HttpServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the queue is
            // emptied each time.
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    // The blank line ends the request's headers. fetch sends its whole request in
                    // one write, so the blank line is looked for in the bytes just read and
                    // nothing is kept between reads.
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body("hello through the tunnel");
                    // The length is taken from the body, 24 bytes here, so the page can be changed
                    // without touching the header.
                    s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // The socket closes only after the pending bytes are written. This close is
                    // also what ends fetch's wait.
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system choose a free port; the tests read it back with serverPort().
        listen(QHostAddress::LocalHost, 0);
    }
};

// Sends a request to 127.0.0.1:port and gives everything that came back; the event loop runs
// meanwhile (the web server answers on it).
QByteArray fetch(quint16 port)
{
    QTcpSocket socket;
    QByteArray answer;
    bool finished = false;
    // The request is written only once the connection is up, from inside the event loop that the
    // wait below runs.
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&socket] { socket.write("GET / HTTP/1.0\r\nHost: localhost\r\n\r\n"); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] { finished = true; });
    // The server closing its end is reported as an error too, but it is the normal end of an
    // answer, so the disconnected signal is left to finish it. Other errors, such as a refused
    // connection, end the wait at once and leave the answer empty, which the tests read as
    // "nothing listens here".
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            finished = true;
    });
    socket.connectToHost(QHostAddress::LocalHost, port);
    QElapsedTimer t;
    t.start();
    // Waits in steps of 10 ms with the event loop running, since HttpServer lives on this same
    // thread and a blocking wait would keep it from answering. When the time is up, whatever has
    // arrived is returned.
    while (!finished && t.elapsed() < scaledTimeout(5000))
        QTest::qWait(10);
    return answer + socket.readAll();
}

// Reads the peer's record afresh on each call. An entry is an array of local port, host and remote
// port. A record without "port_forwards", or one that does not parse, gives an empty array, so an
// empty result does not tell these cases apart.
QJsonArray storedForwards(WindowContext &w, const QString &peer)
{
    return QJsonDocument::fromJson(w.coreBridge().binding().mainGetPeerSync(peer).toUtf8()).object().value("port_forwards").toArray();
}

} // namespace

// Forwarded ports carry real TCP on the loopback interface.
class PortForwardTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> window;

    // Returns without waiting for the peer to connect. Tests that depend on the connection wait
    // for peerInfoReceived or repeat fetch until it succeeds.
    std::unique_ptr<Session> startSession(const QString &peer = QLatin1String(FileScenario::kLinuxPeer), bool rdp = false)
    {
        auto session = std::make_unique<Session>(*window);
        SessionRequest a;
        a.id = peer;
        a.type = WindowType::PortForward;
        a.isRDP = rdp;
        session->start(a);
        return session;
    }
    // Compares the local port only, the first element of an entry; host and remote port are
    // ignored.
    static bool contains(const QJsonArray &forwards, int localPort)
    {
        for (const QJsonValue &v : forwards)
            if (v.toArray().at(0).toInt() == localPort)
                return true;
        return false;
    }

private slots:
    void initTestCase()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::portForward, 1);
        // The tests call the core through this bridge, so its start is waited for before the first
        // of them runs.
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("port forward")));
    }

    void aForwardCarriesAnHttpRequestUntilRemoved()
    {
        HttpServer server;
        QVERIFY(server.isListening());
        auto session = startSession();
        const quint16 local = unusedLocalPort();
        awaitTask(session->bind().sessionAddPortForward(session->sessionId, local, QStringLiteral("127.0.0.1"), server.serverPort()));
        // Compares the whole entry, so a wrong host or remote port fails as well as a missing row.
        QVERIFY(storedForwards(*window, FileScenario::kLinuxPeer).contains(QJsonArray{local, "127.0.0.1", server.serverPort()}));
        // Twice: every connection is relayed, not only the first.
        for (int i = 0; i < 2; ++i) {
            const QByteArray answer = fetch(local);
            QVERIFY2(answer.startsWith("HTTP/1.0 200 OK"), answer.constData());
            QVERIFY(answer.endsWith("hello through the tunnel"));
        }
        awaitTask(session->bind().sessionRemovePortForward(session->sessionId, local));
        QVERIFY(storedForwards(*window, FileScenario::kLinuxPeer).isEmpty());
        // The stored row being gone does not prove that the listener is, so the port itself is
        // tried too.
        QVERIFY(fetch(local).isEmpty());
        awaitTask(session->close(true));
    }

    void aPortInUseIsAClearErrorAndNoRow()
    {
        // Holds a system-chosen port on the loopback address for the whole test, so the add below
        // must collide with it.
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        auto session = startSession();
        try {
            awaitTask(session->bind().sessionAddPortForward(session->sessionId, taken.serverPort(), QStringLiteral("localhost"), 80));
            QFAIL("a port in use was accepted");
        } catch (const BridgeError &e) {
            // The core's refusal comes out of awaitTask as a BridgeError.
            QVERIFY2(e.message().contains(QStringLiteral("already in use")), qPrintable(e.message()));
        }
        for (const QJsonValue &v : storedForwards(*window, FileScenario::kLinuxPeer))
            QCOMPARE_NE(v.toArray().at(0).toInt(), taken.serverPort());
        awaitTask(session->close(true));
    }

    // The stored forwards listen again when the next session to the peer is connected, and
    // stop with the session.
    void storedForwardsFollowTheirSession()
    {
        // Declared outside the inner block because both sessions forward to this same server port.
        HttpServer server;
        const quint16 local = unusedLocalPort();
        {
            auto session = startSession();
            awaitTask(session->bind().sessionAddPortForward(session->sessionId, local, QStringLiteral("localhost"), server.serverPort()));
            // Closed without removing the forward, so the entry stays stored for the second
            // session.
            awaitTask(session->close(true));
        }
        // The listener may stop a little after close has returned; the log line marks the moment
        // from which the port must be silent.
        QTRY_VERIFY_WITH_TIMEOUT(CoreTestApi::instance().log().contains(QStringLiteral("port forward %1 stopped with its session").arg(local)), 5000);
        QVERIFY(fetch(local).isEmpty());
        auto again = startSession();
        // startSession does not wait for the connection, so the fetch is repeated until the stored
        // forward listens again.
        QTRY_VERIFY_WITH_TIMEOUT(fetch(local).endsWith("hello through the tunnel"), 5000);
        awaitTask(again->bind().sessionRemovePortForward(again->sessionId, local));
        awaitTask(again->close(true));
    }

    // Thousands of short connections through one forward leave no thread and no thread stack
    // behind (each used to keep a finished thread's 8 MB stack until the program aborted).
    void manyShortConnectionsLeaveNothingBehind()
    {
        EchoOnceServer server;
        auto session = startSession();
        const quint16 local = unusedLocalPort();
        awaitTask(session->bind().sessionAddPortForward(session->sessionId, local, QStringLiteral("127.0.0.1"), server.port));
        QVERIFY(echoOnce(local, 'a')); // the forward's own worker is running from here on
        // Measured after the first echo, so that what the forward itself needs is not counted as
        // growth.
        const qint64 vmBefore = selfStatus("VmSize"), threadsBefore = selfStatus("Threads");
        constexpr int kConnections = 2000;
        int carried = 0;
        for (int i = 0; i < kConnections; ++i)
            carried += echoOnce(local, char('a' + i % 26)) ? 1 : 0;
        QCOMPARE(carried, kConnections);
        const qint64 vmAfter = selfStatus("VmSize"), threadsAfter = selfStatus("Threads");
        qInfo("%d connections: VmSize %lld -> %lld kB, threads %lld -> %lld", kConnections, vmBefore, vmAfter, threadsBefore, threadsAfter);
        // The limit is 262144 kB, or 256 MB. Kept stacks of 8 MB would reach it after 32
        // connections, far fewer than the 2000 made here.
        QVERIFY2(vmAfter - vmBefore < 256 * 1024, qPrintable(QStringLiteral("address space grew by %1 kB").arg(vmAfter - vmBefore)));
        // Leaves room for two threads that have nothing to do with the number of connections.
        QCOMPARE_LE(threadsAfter, threadsBefore + 2);
        awaitTask(session->bind().sessionRemovePortForward(session->sessionId, local));
        awaitTask(session->close(true));
    }

    // A port that one peer's forward holds is in use for every other peer: the second peer's
    // add fails, and its remove or close does not stop the first peer's forward.
    void aPortHeldByOnePeerIsInUseForAnother()
    {
        HttpServer server;
        const quint16 local = unusedLocalPort();
        auto first = startSession(QLatin1String(FileScenario::kLinuxPeer));
        awaitTask(first->bind().sessionAddPortForward(first->sessionId, local, QStringLiteral("localhost"), server.serverPort()));
        auto second = startSession(QLatin1String(FileScenario::kWindowsPeer));
        try {
            awaitTask(second->bind().sessionAddPortForward(second->sessionId, local, QStringLiteral("localhost"), 80));
            QFAIL("a port held by another peer's forward was taken over");
        } catch (const BridgeError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("already in use")), qPrintable(e.message()));
        }
        QVERIFY(!contains(storedForwards(*window, FileScenario::kWindowsPeer), local));
        // Removing a port this session does not hold must neither throw nor touch the first peer's
        // listener, which the fetch below checks.
        awaitTask(second->bind().sessionRemovePortForward(second->sessionId, local));
        awaitTask(second->close(true));
        QVERIFY(fetch(local).endsWith("hello through the tunnel"));
        QVERIFY(contains(storedForwards(*window, FileScenario::kLinuxPeer), local));
        awaitTask(first->bind().sessionRemovePortForward(first->sessionId, local));
        awaitTask(first->close(true));
    }

    // A saved forward whose port cannot be had as its session starts (another peer's forward
    // or another program holds it) stays saved: its row says why at this start, after the page
    // heard of the connection, and once the port is free the next start listens on it again.
    // It used to be deleted for good.
    void aSavedForwardWhosePortIsBusyIsKept_data()
    {
        QTest::addColumn<bool>("byAnotherPeer");
        QTest::newRow("another peer's forward") << true;
        QTest::newRow("another program") << false;
    }
    void aSavedForwardWhosePortIsBusyIsKept()
    {
        QFETCH(bool, byAnotherPeer);
        HttpServer server;
        const quint16 local = unusedLocalPort();
        {
            auto earlier = startSession(QLatin1String(FileScenario::kWindowsPeer));
            awaitTask(earlier->bind().sessionAddPortForward(earlier->sessionId, local, QStringLiteral("localhost"), server.serverPort()));
            awaitTask(earlier->close(true));
        }
        // Both possible holders are declared out here so that the port stays taken for the whole
        // life of the page.
        std::unique_ptr<Session> holder;
        QTcpServer other;
        if (byAnotherPeer) {
            holder = startSession(QLatin1String(FileScenario::kLinuxPeer));
            // Nothing is fetched through this forward; it only has to occupy the local port.
            awaitTask(holder->bind().sessionAddPortForward(holder->sessionId, local, QStringLiteral("localhost"), 9));
        } else {
            // The closed session's forward lets its port go at the next start of one.
            auto passing = startSession(QLatin1String(FileScenario::kLinuxPeer));
            const quint16 elsewhere = unusedLocalPort();
            awaitTask(passing->bind().sessionAddPortForward(passing->sessionId, elsewhere, QStringLiteral("localhost"), 9));
            awaitTask(passing->bind().sessionRemovePortForward(passing->sessionId, elsewhere));
            awaitTask(passing->close(true));
            // Must come after the passing session above, or the port may still be held by the
            // closed one.
            QVERIFY2(other.listen(QHostAddress::LocalHost, local), qPrintable(other.errorString()));
        }
        {
            PortForwardPageArgs args;
            args.request.id = QLatin1String(FileScenario::kWindowsPeer);
            PortForwardPage page(*window, args);
            // failures() is keyed by local port, and the entry appears only some time after the
            // page is made.
            QTRY_VERIFY_WITH_TIMEOUT(page.failures().contains(local), 10000);
            QVERIFY2(page.failures().value(local).contains(QStringLiteral("already in use")), qPrintable(page.failures().value(local)));
            QVERIFY2(std::any_of(page.pfs().cbegin(), page.pfs().cend(), [local](const PortForwardEntry &e) { return e.localPort == local; }),
                     "the row of the saved forward is gone");
            QLabel *shown = page.findChild<QLabel *>(QStringLiteral("tunnelFailure"));
            QVERIFY(shown);
            QVERIFY2(shown->text().contains(QString::number(local)), qPrintable(shown->text()));
            QVERIFY2(contains(storedForwards(*window, FileScenario::kWindowsPeer), local),
                     qPrintable(QJsonDocument(storedForwards(*window, FileScenario::kWindowsPeer)).toJson()));
        }
        // Frees the port in both cases: holder is null in the "another program" case, and closing
        // a server that never listened does nothing.
        if (holder) {
            awaitTask(holder->bind().sessionRemovePortForward(holder->sessionId, local));
            awaitTask(holder->close(true));
        }
        other.close();
        auto later = startSession(QLatin1String(FileScenario::kWindowsPeer));
        // wait() counts only a signal that arrives while it runs, so the spy is set up directly
        // after the start.
        QSignalSpy connected(later->sessionState(), &SessionState::peerInfoReceived);
        QVERIFY(connected.wait(scaledTimeout(10000)));
        QTRY_VERIFY_WITH_TIMEOUT(fetch(local).endsWith("hello through the tunnel"), 10000);
        awaitTask(later->bind().sessionRemovePortForward(later->sessionId, local));
        awaitTask(later->close(true));
    }

    // An RDP page's session does not start the peer's saved TCP forwards.
    void anRdpSessionStartsNoSavedForward()
    {
        HttpServer server;
        const quint16 local = unusedLocalPort();
        {
            auto session = startSession();
            awaitTask(session->bind().sessionAddPortForward(session->sessionId, local, QStringLiteral("localhost"), server.serverPort()));
            awaitTask(session->close(true));
        }
        // The first session's listener has to be gone first, or the silence checked later would
        // prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(fetch(local).isEmpty(), 5000);
        const QString started = QStringLiteral("port forward 127.0.0.1:%1").arg(local);
        // The first session has already logged a start for this port, so the count is compared
        // with this one rather than with zero.
        const qsizetype startsBefore = CoreTestApi::instance().log().count(started);
        auto rdp = startSession(QLatin1String(FileScenario::kLinuxPeer), true);
        QSignalSpy connected(rdp->sessionState(), &SessionState::peerInfoReceived);
        // Stored forwards start once a session is connected, so their absence means something only
        // after this point.
        QVERIFY(connected.wait(scaledTimeout(10000)));
        QCOMPARE(CoreTestApi::instance().log().count(started), startsBefore);
        QVERIFY(fetch(local).isEmpty());
        // Not started must not mean deleted: the entry has to survive the RDP session.
        QVERIFY(contains(storedForwards(*window, FileScenario::kLinuxPeer), local));
        awaitTask(rdp->close(true));
        // The saved forward is the plain page's again.
        auto plain = startSession();
        QTRY_VERIFY2_WITH_TIMEOUT(fetch(local).endsWith("hello through the tunnel"), qPrintable(CoreTestApi::instance().log().right(3000)), 5000);
        awaitTask(plain->bind().sessionRemovePortForward(plain->sessionId, local));
        awaitTask(plain->close(true));
    }
};

// Supplies the program's main. The .moc include below is needed because the Q_OBJECT class is
// declared in a .cpp file.
TESSAVON_FILE_TEST_MAIN(PortForwardTest)
#include "port_forward_test.moc"
