// Port forwarding: a forward listens on 127.0.0.1 at its local port and relays every TCP
// connection, both ways, to the remote host and port as the peer would reach them (the
// simulated peer resolves them on this machine), until it is removed or its session closes.
//
// One worker thread per forward carries all of its connections with non-blocking sockets and
// poll(): a forward used for a long time (a browser opens thousands of short connections)
// keeps one thread and a bounded amount of memory. Each connection holds at most
// kMaxPending bytes per direction; a side whose buffer is full is not read until the other
// side has taken some of it. Beyond kMaxConnections open connections, new ones wait in the
// listening socket's backlog.
#include "core_log.h"
#include "shown_text.h"
#include "dispatch.h"
#include "peer_store.h"
#include "sim_peer.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tvcore {
namespace {

constexpr int kPollMs = 200;
constexpr qsizetype kMaxPending = 256 * 1024;
constexpr size_t kMaxConnections = 512;
constexpr qsizetype kReadChunk = 64 * 1024;

struct Forward {
    QString sid;
    int localPort = 0;
    QByteArray host;
    int remotePort = 0;
    int listenFd = -1; // owned by the worker once it runs
    int wakeFd = -1;   // written to when the forward stops, so the worker ends at once
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false}; // the worker gave up the port (its session ended)
    std::thread worker;
};

bool sessionAlive(const QString &sid) { return bool(SimSessions::instance().get(sid)); }

// One relayed connection: side 0 is the client that connected to the local port, side 1 the
// remote host. pending[i] holds what side i sent and the other side has not taken yet.
struct Relay {
    int fd[2] = {-1, -1};
    QByteArray pending[2];
    bool eof[2] = {false, false};     // side i finished sending
    bool shutDown[2] = {false, false}; // side i was told that nothing more comes
    bool connecting = true;
    std::vector<sockaddr_storage> addrs;
    std::vector<socklen_t> addrLens;
    size_t nextAddr = 0;
    bool failed = false;

    ~Relay()
    {
        for (int f : fd)
            if (f >= 0)
                ::close(f);
    }
    bool done() const
    {
        return failed || (eof[0] && eof[1] && pending[0].isEmpty() && pending[1].isEmpty());
    }
};

// The addresses of the remote host (resolved on this machine, as the peer would).
bool resolve(const QByteArray &host, int port, Relay &r)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(host.constData(), service.constData(), &hints, &res) != 0)
        return false;
    for (addrinfo *a = res; a; a = a->ai_next) {
        sockaddr_storage s{};
        std::memcpy(&s, a->ai_addr, a->ai_addrlen);
        r.addrs.push_back(s);
        r.addrLens.push_back(a->ai_addrlen);
    }
    freeaddrinfo(res);
    return !r.addrs.empty();
}

// Starts a non-blocking connect to the next address; false when none is left.
bool connectNext(Relay &r)
{
    while (r.nextAddr < r.addrs.size()) {
        const size_t i = r.nextAddr++;
        if (r.fd[1] >= 0) {
            ::close(r.fd[1]);
            r.fd[1] = -1;
        }
        const auto *addr = reinterpret_cast<const sockaddr *>(&r.addrs[i]);
        const int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            continue;
        r.fd[1] = fd;
        if (::connect(fd, addr, r.addrLens[i]) == 0) {
            r.connecting = false;
            return true;
        }
        if (errno == EINPROGRESS)
            return true;
    }
    return false;
}

// Reads what side i has to give into its buffer; the end of its stream is noted.
void readSide(Relay &r, int i)
{
    char buf[kReadChunk];
    const qsizetype room = kMaxPending - r.pending[i].size();
    if (room <= 0)
        return;
    const ssize_t got = ::recv(r.fd[i], buf, size_t(std::min(room, kReadChunk)), 0);
    if (got > 0) {
        r.pending[i].append(buf, got);
    } else if (got == 0) {
        r.eof[i] = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        r.failed = true;
    }
}

// Hands side i's buffer to the other side as far as it takes it; once side i has ended and
// everything went over, the other side learns that nothing more comes.
void writeTo(Relay &r, int i)
{
    const int other = 1 - i;
    QByteArray &buf = r.pending[i];
    if (!buf.isEmpty()) {
        const ssize_t w = ::send(r.fd[other], buf.constData(), size_t(buf.size()), MSG_NOSIGNAL);
        if (w > 0)
            buf.remove(0, qsizetype(w));
        else if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            r.failed = true;
    }
    if (buf.isEmpty() && r.eof[i] && !r.shutDown[other]) {
        ::shutdown(r.fd[other], SHUT_WR);
        r.shutDown[other] = true;
    }
}

void acceptNew(Forward *fw, std::list<Relay> &relays)
{
    while (relays.size() < kMaxConnections) {
        const int client = ::accept4(fw->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;
        Relay &r = relays.emplace_back();
        r.fd[0] = client;
        if (!resolve(fw->host, fw->remotePort, r) || !connectNext(r)) {
            coreLog(QStringLiteral("port forward %1: cannot reach %2:%3").arg(fw->localPort).arg(QString::fromUtf8(fw->host)).arg(fw->remotePort));
            r.failed = true;
        }
    }
}

// The forward's worker: accepts, connects and copies for every connection until the forward
// is stopped or its session ends.
void runForward(Forward *fw)
{
    std::list<Relay> relays;
    std::vector<pollfd> fds;
    std::vector<std::pair<Relay *, int>> owners; // per pollfd after the first two: relay and side
    QElapsedTimer sinceCheck;
    sinceCheck.start();
    while (!fw->stop) {
        fds.clear();
        owners.clear();
        fds.push_back({fw->listenFd, short(relays.size() < kMaxConnections ? POLLIN : 0), 0});
        fds.push_back({fw->wakeFd, POLLIN, 0});
        for (Relay &r : relays) {
            if (r.connecting) {
                fds.push_back({r.fd[1], POLLOUT, 0});
                owners.emplace_back(&r, 1);
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                short events = 0;
                if (!r.eof[i] && r.pending[i].size() < kMaxPending)
                    events |= POLLIN;
                if (!r.pending[1 - i].isEmpty())
                    events |= POLLOUT;
                // A side with nothing to do is left out: a hang-up it reports could not be
                // acted on before the other side has taken what is pending.
                fds.push_back({events ? r.fd[i] : -1, events, 0});
                owners.emplace_back(&r, i);
            }
        }
        const int n = ::poll(fds.data(), nfds_t(fds.size()), kPollMs);
        if (n < 0 && errno != EINTR)
            break;
        if (sinceCheck.elapsed() >= kPollMs) {
            sinceCheck.restart();
            if (!sessionAlive(fw->sid)) {
                coreLog(QStringLiteral("port forward %1 stopped with its session").arg(fw->localPort));
                break;
            }
        }
        if (n <= 0)
            continue;
        for (size_t k = 2; k < fds.size(); ++k) {
            const short rev = fds[k].revents;
            if (!rev)
                continue;
            auto [r, side] = owners[k - 2];
            if (r->failed)
                continue;
            if (r->connecting) {
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(r->fd[1], SOL_SOCKET, SO_ERROR, &err, &len);
                if (err == 0 && !(rev & (POLLERR | POLLHUP))) {
                    r->connecting = false;
                } else if (!connectNext(*r)) {
                    coreLog(QStringLiteral("port forward %1: cannot reach %2:%3").arg(fw->localPort).arg(QString::fromUtf8(fw->host)).arg(fw->remotePort));
                    r->failed = true;
                }
                continue;
            }
            if (rev & POLLERR)
                r->failed = true; // reset by either end
            else if (rev & (POLLIN | POLLHUP))
                readSide(*r, side);
        }
        // What was read is passed on at once where the other side takes it.
        for (Relay &r : relays)
            if (!r.connecting && !r.failed)
                for (int i = 0; i < 2 && !r.failed; ++i)
                    writeTo(r, i);
        relays.remove_if([](const Relay &r) { return r.done(); });
        if (fds[0].revents & POLLIN)
            acceptNew(fw, relays);
    }
    relays.clear();
    ::close(fw->listenFd);
    fw->listenFd = -1;
    fw->ended = true;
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

    // Starts listening; an error text when the port cannot be had. A port that a forward of
    // another session holds is in use for this one, whichever peer it belongs to.
    QString start(const QString &sid, int localPort, const QString &host, int remotePort)
    {
        reapDead();
        QMutexLocker lock(&_mutex);
        if (localPort <= 0 || localPort > 65535 || remotePort <= 0 || remotePort > 65535)
            return TV_TEXT("Invalid port %1").arg(localPort <= 0 || localPort > 65535 ? localPort : remotePort);
        if (auto existing = _forwards.find(localPort); existing != _forwards.end()) {
            if (existing->second->sid == sid)
                return TV_TEXT("Port %1 is already forwarded").arg(localPort);
            return TV_TEXT("Local port %1 is already in use").arg(localPort);
        }
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return TV_TEXT("Cannot open a socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            ::close(fd);
            return TV_TEXT("Cannot open a socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        // Connections of an earlier forward on the port that are still closing do not keep
        // it; another listener on it still does.
        const int reuse = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(localPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
            const int err = errno;
            ::close(fd);
            ::close(wake);
            if (err == EADDRINUSE)
                return TV_TEXT("Local port %1 is already in use").arg(localPort);
            return TV_TEXT("Cannot listen on local port %1: %2").arg(localPort).arg(QString::fromLocal8Bit(std::strerror(err)));
        }
        auto fw = std::make_unique<Forward>();
        fw->sid = sid;
        fw->localPort = localPort;
        fw->host = host.toUtf8();
        fw->remotePort = remotePort;
        fw->listenFd = fd;
        fw->wakeFd = wake;
        Forward *raw = fw.get();
        fw->worker = std::thread([raw] { runForward(raw); });
        _forwards[localPort] = std::move(fw);
        coreLog(QStringLiteral("port forward 127.0.0.1:%1 -> %2:%3").arg(localPort).arg(host).arg(remotePort));
        return {};
    }

    // Stops the session's forward on the port; a forward of another session is left alone.
    void stop(const QString &sid, int localPort)
    {
        QMutexLocker lock(&_mutex);
        auto it = _forwards.find(localPort);
        if (it == _forwards.end() || it->second->sid != sid)
            return;
        stopForward(it->second.get());
        _forwards.erase(it);
    }

private:
    Forwards() { SimSessions::instance(); } // outlives the workers
    static void stopForward(Forward *fw)
    {
        fw->stop = true;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(fw->wakeFd, &one, sizeof one);
        if (fw->worker.joinable())
            fw->worker.join();
        if (fw->wakeFd >= 0)
            ::close(fw->wakeFd);
        fw->wakeFd = -1;
    }
    // Forwards whose session has gone stop listening, so their ports are free again.
    void reapDead()
    {
        QMutexLocker lock(&_mutex);
        for (auto it = _forwards.begin(); it != _forwards.end();) {
            if (it->second->ended || !sessionAlive(it->second->sid)) {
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

QJsonArray withoutPort(const QJsonArray &list, int localPort)
{
    QJsonArray out;
    for (const QJsonValue &v : list)
        if (v.toArray().at(0).toInt() != localPort)
            out.append(v);
    return out;
}

// The stored forwards of a port-forward session start listening when it is connected (before
// the interface hears of the connection). A stored forward whose port cannot be had now
// (another peer's forward or another program holds it) stays saved: its failure belongs to
// this start, and the page is told which and why, to show on the forward's row.
const bool hooked = [] {
    addSessionConnectedHook([](const QString &sid, const QString &peer, bool, bool isPortForward) {
        if (!isPortForward)
            return;
        for (const QJsonValue &v : peers::portForwards(peer)) {
            const QJsonArray t = v.toArray();
            const QString err = Forwards::instance().start(sid, t.at(0).toInt(), t.at(1).toString(), t.at(2).toInt());
            if (err.isEmpty())
                continue;
            coreLog(QStringLiteral("stored port forward not started: %1").arg(err));
            if (auto s = SimSessions::instance().get(sid))
                s->postAfterPeerInfo(QJsonObject{{"name", "port_forward_failed"}, {"local_port", QString::number(t.at(0).toInt())}, {"err", err}});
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
             r.fail(QStringLiteral("port_forward"), TV_TEXT("No such session"));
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
         QJsonArray list = withoutPort(peers::portForwards(peer), localPort);
         list.append(QJsonArray{localPort, host, remotePort});
         peers::setPortForwards(peer, list);
         r.ok();
     }},
    {"session_remove_port_forward",
     [](const Call &c, Reply r) {
         const QString sid = c.args.sid("sessionId");
         const int localPort = int(c.args.num("localPort"));
         Forwards::instance().stop(sid, localPort);
         const QString peer = peerOf(sid);
         if (!peer.isEmpty())
             peers::setPortForwards(peer, withoutPort(peers::portForwards(peer), localPort));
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
