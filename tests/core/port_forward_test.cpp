#include "support/local_ports.h"
#include "support/file_scenario.h"

#include "common/window_context.h"
#include "generated_bridge/bridge_error.h"
#include "models/model.h"
#include "models/native_model.h"
#include "tessavon_impl.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

// A web server on 127.0.0.1 that answers every request with a fixed page.
class HttpServer : public QTcpServer {
public:
    HttpServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body("hello through the tunnel");
                    s->write("HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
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
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [&socket] { socket.write("GET / HTTP/1.0\r\nHost: localhost\r\n\r\n"); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] { finished = true; });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            finished = true;
    });
    socket.connectToHost(QHostAddress::LocalHost, port);
    QElapsedTimer t;
    t.start();
    while (!finished && t.elapsed() < 5000)
        QTest::qWait(10);
    return answer + socket.readAll();
}

QJsonArray storedForwards(WindowContext &w, const QString &peer)
{
    return QJsonDocument::fromJson(w.platformFFI().ffiBind().mainGetPeerSync(peer).toUtf8()).object().value("port_forwards").toArray();
}

} // namespace

// Forwarded ports carry real TCP on the loopback interface.
class PortForwardTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> window;

    std::unique_ptr<FFI> startSession()
    {
        auto ffi = std::make_unique<FFI>(*window);
        SessionStartArgs a;
        a.id = FileScenario::kLinuxPeer;
        a.isPortForward = true;
        ffi->start(a);
        return ffi;
    }

private slots:
    void initTestCase()
    {
        window = std::make_unique<WindowContext>(DesktopType::portForward, 1);
        QCoro::waitFor(window->platformFFI().init(QStringLiteral("port forward")));
    }

    void aForwardCarriesAnHttpRequestUntilRemoved()
    {
        HttpServer server;
        QVERIFY(server.isListening());
        auto ffi = startSession();
        const quint16 local = unusedLocalPort();
        awaitTask(ffi->bind().sessionAddPortForward(ffi->sessionId, local, QStringLiteral("127.0.0.1"), server.serverPort()));
        QVERIFY(storedForwards(*window, FileScenario::kLinuxPeer).contains(QJsonArray{local, "127.0.0.1", server.serverPort()}));
        // Twice: every connection is relayed, not only the first.
        for (int i = 0; i < 2; ++i) {
            const QByteArray answer = fetch(local);
            QVERIFY2(answer.startsWith("HTTP/1.0 200 OK"), answer.constData());
            QVERIFY(answer.endsWith("hello through the tunnel"));
        }
        awaitTask(ffi->bind().sessionRemovePortForward(ffi->sessionId, local));
        QVERIFY(storedForwards(*window, FileScenario::kLinuxPeer).isEmpty());
        QVERIFY(fetch(local).isEmpty());
        awaitTask(ffi->close(true));
    }

    void aPortInUseIsAClearErrorAndNoRow()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        auto ffi = startSession();
        try {
            awaitTask(ffi->bind().sessionAddPortForward(ffi->sessionId, taken.serverPort(), QStringLiteral("localhost"), 80));
            QFAIL("a port in use was accepted");
        } catch (const BridgeError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("already in use")), qPrintable(e.message()));
        }
        for (const QJsonValue &v : storedForwards(*window, FileScenario::kLinuxPeer))
            QVERIFY(v.toArray().at(0).toInt() != taken.serverPort());
        awaitTask(ffi->close(true));
    }

    // The stored forwards listen again when the next session to the peer is connected, and
    // stop with the session.
    void storedForwardsFollowTheirSession()
    {
        HttpServer server;
        const quint16 local = unusedLocalPort();
        {
            auto ffi = startSession();
            awaitTask(ffi->bind().sessionAddPortForward(ffi->sessionId, local, QStringLiteral("localhost"), server.serverPort()));
            awaitTask(ffi->close(true));
        }
        QTRY_VERIFY_WITH_TIMEOUT(CoreTestApi::instance().log().contains(QStringLiteral("port forward %1 stopped with its session").arg(local)), 5000);
        QVERIFY(fetch(local).isEmpty());
        auto again = startSession();
        QTRY_VERIFY_WITH_TIMEOUT(fetch(local).endsWith("hello through the tunnel"), 5000);
        awaitTask(again->bind().sessionRemovePortForward(again->sessionId, local));
        awaitTask(again->close(true));
    }
};

TESSAVON_FILE_TEST_MAIN(PortForwardTest)
#include "port_forward_test.moc"
