// Port forwarding: a forward listens on 127.0.0.1 at its local port and relays every TCP
// connection, both ways, to the remote host and port as the peer would reach them (the
// simulated peer resolves them on this machine), until it is removed or its session closes.
#include "core_log.h"
#include "dispatch.h"
#include "peer_store.h"
#include "sim_peer.h"

#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tvcore {
namespace {

constexpr int kPollMs = 200;

struct Forward {
    QString sid;
    int localPort = 0;
    QByteArray host;
    int remotePort = 0;
    std::atomic<int> listenFd{-1};
    std::atomic<bool> stop{false};
    std::thread acceptor;
    QMutex mutex; // guards the relays
    std::vector<std::thread> relays;
};

bool sessionAlive(const QString &sid) { return bool(SimSessions::instance().get(sid)); }

int connectTo(const QByteArray &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(host.constData(), service.constData(), &hints, &res) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = res; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(res);
    return fd;
}

// Copies both ways until either side closes, the forward stops or the session ends.
void relay(Forward *fw, int client)
{
    const int upstream = connectTo(fw->host, fw->remotePort);
    if (upstream < 0) {
        coreLog(QStringLiteral("port forward %1: cannot reach %2:%3").arg(fw->localPort).arg(QString::fromUtf8(fw->host)).arg(fw->remotePort));
        ::close(client);
        return;
    }
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    bool open[2] = {true, true};
    char buf[64 * 1024];
    while (!fw->stop && (open[0] || open[1])) {
        fds[0].events = open[0] ? POLLIN : 0;
        fds[1].events = open[1] ? POLLIN : 0;
        const int n = ::poll(fds, 2, kPollMs);
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0) {
            if (!sessionAlive(fw->sid))
                break;
            continue;
        }
        bool failed = false;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::recv(fds[i].fd, buf, sizeof buf, 0);
            const int other = fds[1 - i].fd;
            if (got <= 0) {
                // One side finished sending: pass the half-close on.
                open[i] = false;
                ::shutdown(other, SHUT_WR);
                continue;
            }
            ssize_t sent = 0;
            while (sent < got) {
                const ssize_t w = ::send(other, buf + sent, size_t(got - sent), MSG_NOSIGNAL);
                if (w <= 0) {
                    failed = true;
                    break;
                }
                sent += w;
            }
            if (failed)
                break;
        }
        if (failed)
            break;
    }
    ::close(client);
    ::close(upstream);
}

void acceptLoop(Forward *fw)
{
    while (!fw->stop) {
        const int fd = fw->listenFd.load();
        if (fd < 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, kPollMs);
        if (n <= 0) {
            if (!sessionAlive(fw->sid)) {
                // The session ended: the port is given up at once.
                const int mine = fw->listenFd.exchange(-1);
                if (mine >= 0)
                    ::close(mine);
                coreLog(QStringLiteral("port forward %1 stopped with its session").arg(fw->localPort));
                break;
            }
            continue;
        }
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        QMutexLocker lock(&fw->mutex);
        fw->relays.emplace_back([fw, client] { relay(fw, client); });
    }
}

class Forwards {
public:
    static Forwards &instance()
    {
        static Forwards f;
        return f;
    }
    ~Forwards()
    {
        QMutexLocker lock(&_mutex);
        for (auto &[k, fw] : _forwards)
            stopForward(fw.get());
    }

    // Starts listening; an error text when the port cannot be had.
    QString start(const QString &sid, int localPort, const QString &host, int remotePort)
    {
        reapDead();
        QMutexLocker lock(&_mutex);
        if (localPort <= 0 || localPort > 65535 || remotePort <= 0 || remotePort > 65535)
            return QStringLiteral("Invalid port %1").arg(localPort <= 0 || localPort > 65535 ? localPort : remotePort);
        auto existing = _forwards.find(localPort);
        if (existing != _forwards.end()) {
            if (existing->second->sid == sid && sessionAlive(sid))
                return QStringLiteral("Port %1 is already forwarded").arg(localPort);
            stopForward(existing->second.get());
            _forwards.erase(existing);
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return QStringLiteral("Cannot open a socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(localPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EADDRINUSE)
                return QStringLiteral("Local port %1 is already in use").arg(localPort);
            return QStringLiteral("Cannot listen on local port %1: %2").arg(localPort).arg(QString::fromLocal8Bit(std::strerror(err)));
        }
        auto fw = std::make_unique<Forward>();
        fw->sid = sid;
        fw->localPort = localPort;
        fw->host = host.toUtf8();
        fw->remotePort = remotePort;
        fw->listenFd = fd;
        Forward *raw = fw.get();
        fw->acceptor = std::thread([raw] { acceptLoop(raw); });
        _forwards[localPort] = std::move(fw);
        coreLog(QStringLiteral("port forward 127.0.0.1:%1 -> %2:%3").arg(localPort).arg(host).arg(remotePort));
        return {};
    }

    void stop(int localPort)
    {
        QMutexLocker lock(&_mutex);
        auto it = _forwards.find(localPort);
        if (it == _forwards.end())
            return;
        stopForward(it->second.get());
        _forwards.erase(it);
    }

    bool isListening(int localPort)
    {
        QMutexLocker lock(&_mutex);
        auto it = _forwards.find(localPort);
        return it != _forwards.end() && !it->second->stop;
    }

private:
    Forwards() { SimSessions::instance(); } // outlives the relay threads
    static void stopForward(Forward *fw)
    {
        fw->stop = true;
        if (fw->acceptor.joinable())
            fw->acceptor.join();
        const int fd = fw->listenFd.exchange(-1);
        if (fd >= 0)
            ::close(fd);
        std::vector<std::thread> relays;
        {
            QMutexLocker lock(&fw->mutex);
            relays.swap(fw->relays);
        }
        for (auto &t : relays)
            t.join();
    }
    // Forwards whose session has gone stop listening, so their ports are free again.
    void reapDead()
    {
        QMutexLocker lock(&_mutex);
        for (auto it = _forwards.begin(); it != _forwards.end();) {
            if (!sessionAlive(it->second->sid)) {
                stopForward(it->second.get());
                it = _forwards.erase(it);
            } else {
                ++it;
            }
        }
    }

    QMutex _mutex;
    std::map<int, std::unique_ptr<Forward>> _forwards;
};

QString peerOf(const QString &sid)
{
    auto s = SimSessions::instance().get(sid);
    return s ? s->peerId() : QString();
}

// The stored forwards of a port-forward session start listening when it is connected.
const bool hooked = [] {
    addSessionConnectedHook([](const QString &sid, const QString &peer, bool, bool isPortForward) {
        if (!isPortForward)
            return;
        for (const QJsonValue &v : peers::portForwards(peer)) {
            const QJsonArray t = v.toArray();
            const QString err = Forwards::instance().start(sid, t.at(0).toInt(), t.at(1).toString(), t.at(2).toInt());
            if (!err.isEmpty())
                coreLog(QStringLiteral("stored port forward not started: %1").arg(err));
        }
    });
    return true;
}();

const bool registered = registerHandlers({
    {"session_add_port_forward",
     [](const Call &c, Reply r) {
         const QString sid = c.args.sid("sessionId");
         const QString peer = peerOf(sid);
         if (peer.isEmpty()) {
             r.fail(QStringLiteral("port_forward"), QStringLiteral("No such session"));
             return;
         }
         const int localPort = int(c.args.num("localPort"));
         const int remotePort = int(c.args.num("remotePort"));
         const QString host = c.args.str("remoteHost");
         const QString err = Forwards::instance().start(sid, localPort, host, remotePort);
         if (!err.isEmpty()) {
             coreLog(QStringLiteral("port forward refused: %1").arg(err));
             r.fail(QStringLiteral("port_forward"), err);
             return;
         }
         QJsonArray list;
         for (const QJsonValue &v : peers::portForwards(peer))
             if (v.toArray().at(0).toInt() != localPort)
                 list.append(v);
         list.append(QJsonArray{localPort, host, remotePort});
         peers::setPortForwards(peer, list);
         r.ok();
     }},
    {"session_remove_port_forward",
     [](const Call &c, Reply r) {
         const QString sid = c.args.sid("sessionId");
         const int localPort = int(c.args.num("localPort"));
         Forwards::instance().stop(localPort);
         const QString peer = peerOf(sid);
         if (!peer.isEmpty()) {
             QJsonArray list;
             for (const QJsonValue &v : peers::portForwards(peer))
                 if (v.toArray().at(0).toInt() != localPort)
                     list.append(v);
             peers::setPortForwards(peer, list);
         }
         r.ok();
     }},
    {"session_new_rdp",
     [](const Call &c, Reply r) {
         coreLog(QStringLiteral("RDP requested for %1").arg(peerOf(c.args.sid("sessionId"))));
         r.ok();
     }},
});

} // namespace
} // namespace tvcore
