#pragma once

// The two ends of a forwarded TCP connection for the port-forward test and benchmark: a
// server that answers every connection with its first byte, and a client that checks it.
// Plain sockets, so that a test may block on its clients while the server runs.

#include <QFile>
#include <QtGlobal>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

// A server on 127.0.0.1 in a thread of its own (so that a test may block on its clients):
// every connection gets back the first byte it sends, and is then closed by the server.
class EchoOnceServer {
public:
    EchoOnceServer()
    {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(_fd, 256);
        socklen_t len = sizeof a;
        ::getsockname(_fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        _thread = std::thread([this] {
            for (;;) {
                const int c = ::accept4(_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) {
                    if (_stop)
                        return;
                    continue;
                }
                char b = 0;
                if (::recv(c, &b, 1, 0) == 1)
                    ::send(c, &b, 1, MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }
    ~EchoOnceServer()
    {
        _stop = true;
        ::shutdown(_fd, SHUT_RDWR);
        _thread.join();
        ::close(_fd);
    }
    quint16 port = 0;

private:
    int _fd = -1;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// One short connection through 127.0.0.1:port: a byte there, the same byte back, the end.
inline bool echoOnce(quint16 port, char byte)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1;
    char got = 0;
    ok = ok && ::recv(fd, &got, 1, 0) == 1 && got == byte && ::recv(fd, &got, 1, 0) == 0;
    // Closed with a reset: thousands of connections leave no sockets waiting behind.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
    return ok;
}

// A line of /proc/self/status ("VmSize", "Threads") as a number (kB for sizes).
inline qint64 selfStatus(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':'))
            return line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}
