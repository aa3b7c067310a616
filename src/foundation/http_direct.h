#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// Stops a direct request from another thread. The sender hands it every socket it opens; an
// abort shuts them down, so that a connect, read or write blocked on them returns at once, and
// the sender reports the reason. The sockets are held through duplicates of their own, so that
// a socket the client library has already closed is never confused with a new file of the
// same number.
class HttpAbort {
public:
    enum class Reason { none, cancelled, deadline, tooLarge };

    HttpAbort() = default;
    HttpAbort(const HttpAbort &) = delete;
    HttpAbort &operator=(const HttpAbort &) = delete;
    ~HttpAbort() { releaseSockets(); }

    // The first reason stays.
    void abort(Reason why)
    {
        int expected = int(Reason::none);
        _reason.compare_exchange_strong(expected, int(why));
        std::lock_guard lock(_mutex);
        for (int fd : _sockets)
            ::shutdown(fd, SHUT_RDWR);
    }
    Reason reason() const { return Reason(_reason.load()); }
    bool aborted() const { return reason() != Reason::none; }

    // Called by the sender for each socket it creates, before it connects.
    void watchSocket(int fd)
    {
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            return;
        std::lock_guard lock(_mutex);
        _sockets.push_back(own);
        if (aborted())
            ::shutdown(own, SHUT_RDWR);
    }
    // Called by the sender once it is done with the sockets.
    void releaseSockets()
    {
        std::lock_guard lock(_mutex);
        for (int fd : _sockets)
            ::close(fd);
        _sockets.clear();
    }
    // The bytes received so far on the request's sockets: the status line, headers and
    // framing included, which no size check of the body sees.
    std::uint64_t bytesReceived() const;

private:
    mutable std::mutex _mutex;
    std::vector<int> _sockets;
    std::atomic<int> _reason{int(Reason::none)};
};

// One request sent directly, on a connection of its own. The client library that sends it, and
// the TLS libraries it needs, live in a module of their own (libtessavon_http.so beside the
// interface library): loaded at the first direct request, in the worker thread that sends it,
// so that the program's start does not map and relocate them.
struct HttpDirectRequest {
    QUrl url;
    QByteArray method; // "GET", "POST", ...
    QMap<QString, QString> headers;
    QByteArray body;
    bool hasBody = false;
    std::chrono::milliseconds connectTimeout{15000};
    // The longest wait for the next byte to go out or come in.
    std::chrono::milliseconds stallTimeout{30000};
    // The whole exchange ends by then, however the server trickles its answer; the time it was
    // given, for the failure text.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::chrono::milliseconds timeLimit{60000};
    // The answer's body, after unpacking, may be at most this long.
    qint64 maxBodyBytes = 2 * 1024 * 1024;
    // A compressed answer is unpacked only when the request asked for one; otherwise it fails.
    bool decompress = false;
    // Shared with whoever may stop the request; the sender makes its own when none is given.
    std::shared_ptr<HttpAbort> abort;
};

struct HttpDirectResult {
    bool ok = false;
    QString error; // in words a user can act on, when not ok
    // The failure was the network's (the server could not be reached, or the connection broke),
    // not the server's answer: too large, too slow, redirected, malformed.
    bool networkFault = false;
    int status = 0;
    QMap<QString, QString> headers; // names in lower case
    QByteArray body;
};

// The module's one export.
extern "C" void tessavon_http_send_direct(const HttpDirectRequest &request, HttpDirectResult &result);
using HttpDirectSend = void (*)(const HttpDirectRequest &, HttpDirectResult &);

// Sends through the module, loading it once; without it, the result says why.
HttpDirectResult sendHttpDirect(const HttpDirectRequest &request);

// "The server did not finish its answer within 60 s": the failure of a request that ran out of
// its time.
inline QString httpDeadlineText(std::chrono::milliseconds limit)
{
    return QStringLiteral("The server did not finish its answer within %1 s").arg((limit.count() + 999) / 1000);
}

// "2 MiB", "512 KiB", "300 bytes": a size limit in a failure text.
inline QString httpSizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}
