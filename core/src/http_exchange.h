#pragma once

// One HTTP/1.1 request and its answer over a connection of its own, straight to the server or
// through a SOCKS5 proxy, with TLS for https. Every part of the answer is bounded as it is
// read: the status line and the headers, the body (by its length, its chunks or the close),
// the unpacked size of a packed body, and the wait for the next byte. Lives on the thread that
// made it; ending it (or deleting it) closes the connection at once.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QSslSocket;

namespace tvcore::web {

struct HttpAnswer {
    int status = 0;
    // In the order they came; repeated names joined with ", ".
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct HttpExchangeLimits {
    qint64 maxBodyBytes = 8 * 1024 * 1024;
    qint64 maxHeaderBytes = 64 * 1024;
    qint64 maxLineBytes = 8 * 1024;
    int stallTimeoutMs = 30000;
};

struct SocksProxy {
    QString host; // empty: no proxy
    quint16 port = 1080;
    QString username;
    QString password;
};

class HttpExchange : public QObject {
public:
    // Called once: the whole answer, or why there is none (a text for the log that names
    // neither the address nor anything the request carried).
    using Done = std::function<void(std::optional<HttpAnswer> answer, const QString &why)>;

    HttpExchange(QUrl url, QByteArray method, QList<QPair<QByteArray, QByteArray>> headers, std::optional<QByteArray> body, bool acceptsGzip,
                 SocksProxy proxy, HttpExchangeLimits limits, Done done);
    ~HttpExchange() override;

    void start();
    // Ends the exchange without an answer (nothing is reported) and closes the connection.
    void abort();

private:
    enum class Stage { Idle, ProxyGreeting, ProxyLogin, ProxyConnect, Tls, Head, BodyByLength, Chunks, BodyToClose, Ended };
    enum class ChunkPart { Size, Data, DataEnd, Trailers };

    void connected();
    void readMore();
    void closedByPeer();
    void feed(QByteArray data);
    bool proxyStep();
    void sendRequest();
    // False when the answer ended (finished or failed).
    bool headStep();
    bool headComplete();
    void bodyStep();
    bool takeBody(const QByteArray &bytes);
    void finishAnswer();
    void fail(const QString &why);
    // A whole line from the buffer, without its line end; false when none yet (or too long:
    // then the exchange failed and `failed` says so). A line of the head (or of the trailers)
    // counts against the head's limit, a chunk's framing against the body's.
    bool nextLine(QByteArray &line, bool &failed, bool ofHead = true);
    // Everything that may come over the wire after the head: the body, packed or not, and the
    // framing of its chunks.
    qint64 maxWireBytes() const { return 2 * _limits.maxBodyBytes + 1024 * 1024; }
    QByteArray header(const QByteArray &name) const;

    QUrl _url;
    QByteArray _method;
    QList<QPair<QByteArray, QByteArray>> _sentHeaders;
    std::optional<QByteArray> _sentBody;
    bool _acceptsGzip = false;
    SocksProxy _proxy;
    HttpExchangeLimits _limits;
    Done _done;

    QSslSocket *_socket = nullptr;
    QTimer _stall;
    Stage _stage = Stage::Idle;
    QByteArray _in;
    qint64 _headBytes = 0;
    HttpAnswer _answer;
    qint64 _bodyLeft = 0;
    qint64 _wireBytes = 0;
    ChunkPart _chunkPart = ChunkPart::Size;
    struct Inflater;
    std::unique_ptr<Inflater> _inflater;
};

} // namespace tvcore::web
