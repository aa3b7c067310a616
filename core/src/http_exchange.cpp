/*
 * Carries one HTTP request from connecting to a single callback, as a state machine driven by the
 * socket's signals and kept in _stage. start() opens the socket, connected() begins the proxy
 * talk, TLS or the request, and readMore() hands whatever arrives to feed(), which collects it in
 * _in and runs the step that fits the stage. The steps take whole pieces off the front of _in and
 * leave a partial one for the next read. finishAnswer() and fail() are the two ways to report;
 * both set Stage::Ended first, and the handlers test that stage so that late signals do nothing.
 */
#include "http_exchange.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslSocket>
#include <algorithm>
#include <cstring>
#include <utility>
#include <zlib.h>

namespace tvcore::web {

namespace {

// What the socket holds before it is read; the rest waits in the kernel.
constexpr qint64 kSocketBuffer = 64 * 1024;
// The proxy's answers are a few bytes each.
constexpr qint64 kMostProxyBytes = 512;

bool isToken(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        // strchr also finds the terminating zero of its list, so '\0' has to be ruled out before
        // it is asked.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
    });
}

bool isFieldValue(const QByteArray &value)
{
    // A line break inside a value would end the header line early and turn the rest of the value
    // into further lines of the request.
    return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// A socket's failure in words for the log. Never the address.
QString socketFailure(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("the connection was refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("the server's name could not be resolved");
    case QAbstractSocket::SocketTimeoutError:
        return QStringLiteral("the connection timed out");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("the network is unreachable");
    case QAbstractSocket::SslHandshakeFailedError:
        return QStringLiteral("the secure connection could not be set up");
    default:
        return QStringLiteral("network error %1").arg(int(error));
    }
}

} // namespace

// Owns zlib's state for one packed body. It cannot be copied, because two owners would both call
// inflateEnd on the same internal state.
struct HttpExchange::Inflater {
    // 15 is the largest window, and adding 32 makes zlib detect a gzip or a zlib header by itself.
    // The zeroed stream below selects zlib's default allocators.
    Inflater() { ok = inflateInit2(&stream, 15 + 32) == Z_OK; }
    ~Inflater()
    {
        if (ok)
            inflateEnd(&stream);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    z_stream stream{};
    bool ok = false;
    // Set once zlib has seen the end of the packed stream; finishAnswer() takes a body without it
    // as cut short.
    bool ended = false;
};

// Stores the arguments and prepares the timer. The socket is made in start(), so abort(), fail()
// and the destructor have to cope with a null _socket.
HttpExchange::HttpExchange(QUrl url, QByteArray method, QList<QPair<QByteArray, QByteArray>> headers, std::optional<QByteArray> body,
                           bool acceptsGzip, SocksProxy proxy, HttpExchangeLimits limits, Done done)
    : _url(std::move(url)), _method(std::move(method)), _sentHeaders(std::move(headers)), _sentBody(std::move(body)), _acceptsGzip(acceptsGzip),
      _proxy(std::move(proxy)), _limits(limits), _done(std::move(done))
{
    _stall.setSingleShot(true);
    _stall.setInterval(_limits.stallTimeoutMs);
    connect(&_stall, &QTimer::timeout, this, [this] { fail(QStringLiteral("no byte came for %1 s").arg(_limits.stallTimeoutMs / 1000)); });
}

HttpExchange::~HttpExchange()
{
    if (_socket) {
        // Disconnected before abort(), which can emit disconnected() at once and would call back
        // into an object that is being destroyed. The socket has no parent, hence the delete.
        _socket->disconnect(this);
        _socket->abort();
        delete _socket;
    }
}

// To be called once, since each call makes a new socket. The checks up front fail before there is
// a socket, so the callback may run before start() returns.
void HttpExchange::start()
{
    for (const auto &[name, value] : std::as_const(_sentHeaders))
        if (!isToken(name) || !isFieldValue(value))
            return fail(QStringLiteral("a header name or value is not allowed"));
    const bool https = _url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (https && !QSslSocket::supportsSsl())
        return fail(QStringLiteral("TLS is not available"));
    // The login message gives each length in one byte, so 255 bytes of UTF-8 is the most that
    // fits. Characters are not what counts: 200 letters of two bytes each are 400 bytes and are
    // refused.
    if (_proxy.username.toUtf8().size() > 255 || _proxy.password.toUtf8().size() > 255)
        return fail(QStringLiteral("the proxy's user name or password is longer than 255 bytes"));
    _socket = new QSslSocket;
    // The proxy is spoken to here; no proxy of the application's may stand in between.
    _socket->setProxy(QNetworkProxy::NoProxy);
    // With a bounded buffer the socket stops reading while it is full, so a fast server is slowed
    // down instead of filling memory.
    _socket->setReadBufferSize(kSocketBuffer);
    connect(_socket, &QSslSocket::connected, this, &HttpExchange::connected);
    connect(_socket, &QSslSocket::encrypted, this, &HttpExchange::sendRequest);
    connect(_socket, &QSslSocket::readyRead, this, &HttpExchange::readMore);
    // Progress in sending counts as life too, so a long upload does not run into the stall
    // timeout. The stage test keeps a late signal from starting the timer again after the end.
    connect(_socket, &QSslSocket::bytesWritten, this, [this] {
        if (_stage != Stage::Ended)
            _stall.start();
    });
    connect(_socket, &QSslSocket::disconnected, this, &HttpExchange::closedByPeer);
    connect(_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A close by the server is the normal end of an answer without a length, so it goes to
        // closedByPeer() and is not reported as an error here.
        if (error == QAbstractSocket::RemoteHostClosedError)
            closedByPeer();
        else if (!_proxy.host.isEmpty() && _stage == Stage::Idle)
            fail(QStringLiteral("the proxy could not be reached: ") + socketFailure(error));
        else
            fail(socketFailure(error));
    });
    // Single-shot and restarted at every sign of progress: it limits the silence between two
    // events, not the length of the whole exchange.
    _stall.start();
    if (_proxy.host.isEmpty())
        _socket->connectToHost(_url.host(), quint16(_url.port(https ? 443 : 80)));
    else
        _socket->connectToHost(_proxy.host, _proxy.port);
}

void HttpExchange::abort()
{
    // With the stage at Ended, later calls of fail() and finishAnswer() return at once, so _done
    // is never run after this.
    _stage = Stage::Ended;
    _stall.stop();
    if (_socket)
        _socket->abort();
}

void HttpExchange::connected()
{
    _stall.start();
    if (_proxy.host.isEmpty()) {
        if (_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
            _stage = Stage::Tls;
            _socket->setPeerVerifyName(_url.host());
            _socket->startClientEncryption();
        } else {
            sendRequest();
        }
        return;
    }
    // No authentication, or a user name and password when one is set.
    _stage = Stage::ProxyGreeting;
    // Version 5, the number of methods offered, then the methods: 0 for none, 2 for user name and
    // password. The lengths are explicit because a zero byte would otherwise end the literal.
    _socket->write(_proxy.username.isEmpty() ? QByteArray("\x05\x01\x00", 3) : QByteArray("\x05\x02\x00\x02", 4));
}

void HttpExchange::readMore()
{
    // During the handshake the bytes belong to TLS; the request goes out on encrypted(), and
    // reading resumes with the stage Head.
    if (!_socket || _stage == Stage::Ended || _stage == Stage::Tls)
        return;
    _stall.start();
    while (_stage != Stage::Ended && _socket->bytesAvailable() > 0) {
        const QByteArray chunk = _socket->read(kSocketBuffer);
        if (chunk.isEmpty())
            break;
        feed(chunk);
    }
}

void HttpExchange::closedByPeer()
{
    if (_stage == Stage::Ended)
        return;
    // The socket may still hold the last bytes of the answer when the close is reported. If
    // reading them completes the answer, the stage is Ended and the fail() below does nothing.
    readMore();
    if (_stage == Stage::BodyToClose)
        finishAnswer();
    else
        fail(QStringLiteral("the connection closed before the answer was whole"));
}

void HttpExchange::feed(QByteArray data)
{
    if (_in.isEmpty())
        _in = std::move(data);
    else
        _in.append(data);
    // A step that returns true has changed the stage or may have more to do with what is left in
    // _in, so the loop goes round again: one read can hold the head and the start of the body.
    // False means that more bytes are needed or that the exchange has ended.
    for (;;) {
        switch (_stage) {
        case Stage::ProxyGreeting:
        case Stage::ProxyLogin:
        case Stage::ProxyConnect:
            if (!proxyStep())
                return;
            break;
        case Stage::Head:
            if (!headStep())
                return;
            break;
        case Stage::BodyByLength:
        case Stage::Chunks:
        case Stage::BodyToClose:
            bodyStep();
            return;
        case Stage::Idle:
        case Stage::Tls:
            // Nothing may come before the request; what does is not an answer to it.
            return fail(QStringLiteral("bytes came before the request was sent"));
        case Stage::Ended:
            return;
        }
    }
}

bool HttpExchange::proxyStep()
{
    if (_in.size() > kMostProxyBytes) {
        fail(QStringLiteral("the proxy's answer is malformed"));
        return false;
    }
    const auto byte = [this](qsizetype i) { return quint8(_in.at(i)); };
    switch (_stage) {
    case Stage::ProxyGreeting: {
        if (_in.size() < 2)
            return false;
        const quint8 chosen = byte(1);
        // Method 2 is accepted only if it was offered, that is, with a user name set. Any other
        // choice, including 255 for "none acceptable", ends the exchange.
        if (byte(0) != 5 || (chosen != 0 && (chosen != 2 || _proxy.username.isEmpty()))) {
            fail(QStringLiteral("the proxy takes none of the offered ways to log in"));
            return false;
        }
        _in.remove(0, 2);
        if (chosen == 2) {
            const QByteArray user = _proxy.username.toUtf8();
            const QByteArray password = _proxy.password.toUtf8();
            _stage = Stage::ProxyLogin;
            // Login message: version 1, then each text after its length in one byte. start() has
            // checked that both lengths fit.
            _socket->write(QByteArray(1, '\x01') + char(user.size()) + user + char(password.size()) + password);
            return true;
        }
        break;
    }
    case Stage::ProxyLogin:
        if (_in.size() < 2)
            return false;
        if (byte(1) != 0) {
            fail(QStringLiteral("the proxy refused the user name and password"));
            return false;
        }
        _in.remove(0, 2);
        break;
    case Stage::ProxyConnect: {
        // Five bytes, because the fifth is the name's length when the reply carries a name, and
        // the size of the reply depends on it.
        if (_in.size() < 5)
            return false;
        if (byte(0) != 5 || byte(1) != 0) {
            fail(QStringLiteral("the proxy could not connect to the server (reply %1)").arg(byte(1)));
            return false;
        }
        const quint8 kind = byte(3);
        // Four leading bytes, the address and a port of two bytes: 4+4+2 = 10 for IPv4, 4+16+2 =
        // 22 for IPv6, and 4+1+n+2 for a name of n bytes. A name of 11 bytes makes 18. The
        // largest, 7+255 = 262, stays below kMostProxyBytes.
        const qsizetype size = kind == 1 ? 10 : kind == 4 ? 22 : kind == 3 ? 7 + byte(4) : -1;
        if (size < 0) {
            fail(QStringLiteral("the proxy's answer is malformed"));
            return false;
        }
        if (_in.size() < size)
            return false;
        _in.remove(0, size);
        // The server speaks only after the request (and TLS only after the client's hello).
        if (!_in.isEmpty()) {
            fail(QStringLiteral("bytes came before the request was sent"));
            return false;
        }
        if (_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
            _stage = Stage::Tls;
            // The socket was connected to the proxy's host, so the certificate has to be checked
            // against the server's name explicitly.
            _socket->setPeerVerifyName(_url.host());
            _socket->startClientEncryption();
        } else {
            sendRequest();
        }
        return false;
    }
    default:
        return false;
    }
    // Greeted (or logged in): the connection to the server, by its address or its name (the
    // proxy looks the name up).
    QByteArray ask("\x05\x01\x00", 3);
    const QString host = _url.host();
    // Parses only literal addresses and looks nothing up; for a name the protocol is neither IPv4
    // nor IPv6, and the last branch sends the name itself.
    const QHostAddress address(host);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = address.toIPv4Address();
        ask += char(1);
        ask += char(ip >> 24) + QByteArray(1, char(ip >> 16)) + char(ip >> 8) + char(ip);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR ip = address.toIPv6Address();
        ask += char(4);
        ask += QByteArray(reinterpret_cast<const char *>(ip.c), 16);
    } else {
        const QByteArray name = QUrl::toAce(host);
        if (name.isEmpty() || name.size() > 255) {
            fail(QStringLiteral("the server's name cannot be sent to the proxy"));
            return false;
        }
        ask += char(3);
        ask += char(name.size()) + name;
    }
    const quint16 port = quint16(_url.port(_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
    // High byte first: port 443 is 0x01BB and goes out as 01 BB.
    ask += char(port >> 8);
    ask += char(port & 0xff);
    _stage = Stage::ProxyConnect;
    _socket->write(ask);
    return true;
}

// Reached from connected() for plain HTTP, from proxyStep() once the tunnel stands, and from the
// encrypted() signal for https.
void HttpExchange::sendRequest()
{
    if (_stage == Stage::Ended)
        return;
    _stall.start();
    QByteArray target = _url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // An address without a path leaves an empty target or only a query: "?a=1" becomes "/?a=1".
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray host = _url.host(QUrl::FullyEncoded).toLatin1();
    // A colon in the host means an IPv6 literal, which needs brackets to keep it apart from the
    // port.
    if (host.contains(':'))
        host = '[' + host + ']';
    if (_url.port() != -1)
        host += ':' + QByteArray::number(_url.port());
    QByteArray request = _method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    // These headers are written here from the exchange's own state; a copy from the caller could
    // contradict the body's real length or the way the answer is read.
    static const QList<QByteArray> ours{"host", "content-length", "transfer-encoding", "connection", "accept-encoding"};
    for (const auto &[name, value] : std::as_const(_sentHeaders))
        if (!ours.contains(name.toLower()))
            request += name + ": " + value + "\r\n";
    request += _acceptsGzip ? "Accept-Encoding: gzip\r\n" : "Accept-Encoding: identity\r\n";
    request += "Connection: close\r\n";
    // Tests whether there is a body, not whether it has bytes: an empty one still sends
    // "Content-Length: 0".
    if (_sentBody)
        request += "Content-Length: " + QByteArray::number(_sentBody->size()) + "\r\n";
    request += "\r\n";
    if (_sentBody)
        request += *_sentBody;
    _stage = Stage::Head;
    _socket->write(request);
}

bool HttpExchange::nextLine(QByteArray &line, bool &failed, bool ofHead)
{
    failed = false;
    const qsizetype end = _in.indexOf('\n');
    // Without a line end the whole buffer counts as the line so far, so a line that never ends is
    // stopped once _in passes the limit instead of growing on.
    if (end < 0 ? _in.size() > _limits.maxLineBytes : end > _limits.maxLineBytes) {
        fail(QStringLiteral("a line of the answer's head is longer than %1 KiB").arg(_limits.maxLineBytes / 1024));
        failed = true;
        return false;
    }
    if (end < 0)
        return false;
    line = _in.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    _in.remove(0, end + 1);
    if (!ofHead) {
        // A chunk's framing: counted with the body's bytes.
        _wireBytes += end + 1;
        if (_wireBytes > maxWireBytes()) {
            fail(QStringLiteral("the answer is larger than the %1 MiB allowed").arg(_limits.maxBodyBytes / (1024 * 1024)));
            failed = true;
            return false;
        }
        return true;
    }
    _headBytes += end + 1;
    if (_headBytes > _limits.maxHeaderBytes) {
        fail(QStringLiteral("the answer's head is longer than %1 KiB").arg(_limits.maxHeaderBytes / 1024));
        failed = true;
        return false;
    }
    return true;
}

QByteArray HttpExchange::header(const QByteArray &name) const
{
    for (const auto &[key, value] : _answer.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpExchange::headStep()
{
    QByteArray line;
    bool failed = false;
    while (nextLine(line, failed)) {
        // Status 0 means that the status line is still to come. headComplete() returns to this
        // state after an interim answer by resetting _answer.
        if (_answer.status == 0) {
            const QList<QByteArray> parts = line.split(' ');
            bool ok = false;
            // "HTTP/1.1 200 OK" splits into "HTTP/1.1", "200", "OK". The code must have three
            // characters and be at least 100, so a stored status is never 0.
            const int status = parts.size() >= 2 && parts[1].size() == 3 ? parts[1].toInt(&ok) : 0;
            if (!parts[0].startsWith("HTTP/1.") || !ok || status < 100) {
                fail(QStringLiteral("the answer does not begin with an HTTP status line"));
                return false;
            }
            _answer.status = status;
            continue;
        }
        if (line.isEmpty())
            return headComplete();
        // A line that begins with a blank continues the value of the header before it, so there
        // has to be one.
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (_answer.headers.isEmpty()) {
                fail(QStringLiteral("a header line of the answer is malformed"));
                return false;
            }
            _answer.headers.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed();
        if (colon <= 0 || !isToken(name)) {
            fail(QStringLiteral("a header line of the answer is malformed"));
            return false;
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Joining repeated names keeps one entry per name, which lets header() stop at its first
        // match. Two Content-Length lines of 5 become "5, 5", which headComplete() takes apart
        // again.
        auto same = std::find_if(_answer.headers.begin(), _answer.headers.end(),
                                 [&](const auto &pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
        if (same != _answer.headers.end())
            same->second += ", " + value;
        else
            _answer.headers.append({name, value});
    }
    return false;
}

bool HttpExchange::headComplete()
{
    const QString tooLarge = QStringLiteral("the answer is larger than the %1 MiB allowed").arg(_limits.maxBodyBytes / (1024 * 1024));
    // An interim answer ("100 Continue"): the real one follows. Its lines still count against
    // the head's limit.
    if (_answer.status < 200) {
        _answer = {};
        return true;
    }
    const QByteArray encoding = header("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        if (!_acceptsGzip) {
            fail(QStringLiteral("the server sent a compressed answer that was not asked for"));
            return false;
        }
        if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate") {
            fail(QStringLiteral("the server packed its answer in a way that was not asked for"));
            return false;
        }
        _inflater = std::make_unique<Inflater>();
        if (!_inflater->ok) {
            fail(QStringLiteral("the packed answer cannot be unpacked"));
            return false;
        }
    }
    // Answers with these statuses have no body. They are handled before the length is looked at,
    // because a 304 may name a length whose bytes never follow.
    if (_answer.status == 204 || _answer.status == 304) {
        finishAnswer();
        return false;
    }
    const QByteArray transfer = header("Transfer-Encoding").toLower();
    // Looked at before Content-Length: when both are present, the transfer coding decides where
    // the body ends.
    if (!transfer.isEmpty()) {
        _stage = transfer.split(',').last().trimmed() == "chunked" ? Stage::Chunks : Stage::BodyToClose;
        _chunkPart = ChunkPart::Size;
        return true;
    }
    // Without a length the answer runs to the close.
    if (std::none_of(_answer.headers.begin(), _answer.headers.end(), [](const auto &pair) { return pair.first.toLower() == "content-length"; })) {
        _stage = Stage::BodyToClose;
        return true;
    }
    const QByteArray lengthText = header("Content-Length");
    // Repeated lengths must agree.
    qint64 length = -1;
    for (const QByteArray &piece : lengthText.split(',')) {
        bool ok = false;
        const qint64 one = piece.trimmed().toLongLong(&ok);
        if (!ok || one < 0 || (length >= 0 && one != length)) {
            fail(QStringLiteral("the answer's length is malformed"));
            return false;
        }
        length = one;
    }
    // A packed answer's length says nothing of its unpacked size: that is counted as it is read.
    if (length > _limits.maxBodyBytes) {
        fail(tooLarge);
        return false;
    }
    if (length == 0) {
        finishAnswer();
        return false;
    }
    _bodyLeft = length;
    _stage = Stage::BodyByLength;
    // True sends feed() straight on to bodyStep(), as the first bytes of the body may already be
    // in _in behind the head.
    return true;
}

void HttpExchange::bodyStep()
{
    switch (_stage) {
    case Stage::BodyByLength: {
        // Bytes past the announced length are dropped: with 10 left and 14 in _in, 10 are taken
        // and the other 4 are cleared.
        const qint64 n = std::min<qint64>(_in.size(), _bodyLeft);
        const bool whole = n == _in.size();
        // When all of _in is taken, takeBody() gets _in itself by reference, and fail() clears
        // _in; so takeBody() must not touch its bytes after a failure.
        if (!takeBody(whole ? _in : _in.left(n)))
            return;
        _in.clear();
        _bodyLeft -= n;
        if (_bodyLeft == 0)
            finishAnswer();
        return;
    }
    case Stage::BodyToClose: {
        const QByteArray bytes = std::exchange(_in, {});
        // Does not finish here: only the close, in closedByPeer(), tells that this body is whole.
        takeBody(bytes);
        return;
    }
    case Stage::Chunks:
        break;
    default:
        return;
    }
    QByteArray line;
    bool failed = false;
    // Runs until _in has no whole piece left; _chunkPart and _bodyLeft carry the position over to
    // the next read. For "5\r\nhello\r\n0\r\n\r\n" it goes through Size, Data, DataEnd, Size and
    // Trailers, and the empty last line finishes the answer.
    for (;;) {
        switch (_chunkPart) {
        case ChunkPart::Size: {
            if (!nextLine(line, failed, false))
                return;
            bool ok = false;
            const QByteArray sizeText = line.split(';').first().trimmed();
            // Fifteen hex digits reach at most 2^60 - 1, which fits into qint64. Anything after a
            // semicolon is an extension and is ignored: "1a3;x=y" is 419 bytes.
            const qint64 size = sizeText.size() <= 15 ? sizeText.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0) {
                fail(QStringLiteral("a chunk of the answer is malformed"));
                return;
            }
            // Refuses a single oversized chunk before its data is read; takeBody() keeps the sum
            // of the chunks within the limit.
            if (size > _limits.maxBodyBytes) {
                fail(QStringLiteral("the answer is larger than the %1 MiB allowed").arg(_limits.maxBodyBytes / (1024 * 1024)));
                return;
            }
            _bodyLeft = size;
            _chunkPart = size == 0 ? ChunkPart::Trailers : ChunkPart::Data;
            break;
        }
        case ChunkPart::Data: {
            if (_in.isEmpty())
                return;
            const qint64 n = std::min<qint64>(_in.size(), _bodyLeft);
            if (!takeBody(_in.left(n)))
                return;
            _in.remove(0, n);
            _bodyLeft -= n;
            if (_bodyLeft == 0)
                _chunkPart = ChunkPart::DataEnd;
            break;
        }
        case ChunkPart::DataEnd:
            if (!nextLine(line, failed, false))
                return;
            if (!line.isEmpty()) {
                fail(QStringLiteral("a chunk of the answer is malformed"));
                return;
            }
            _chunkPart = ChunkPart::Size;
            break;
        case ChunkPart::Trailers:
            // Trailer lines are read up to the empty one and discarded, and nextLine() counts them
            // with the head's bytes.
            if (!nextLine(line, failed))
                return;
            if (line.isEmpty()) {
                finishAnswer();
                return;
            }
            break;
        }
    }
}

bool HttpExchange::takeBody(const QByteArray &bytes)
{
    const QString tooLarge = QStringLiteral("the answer is larger than the %1 MiB allowed").arg(_limits.maxBodyBytes / (1024 * 1024));
    // What came over the wire, packed or not, framing and all.
    _wireBytes += bytes.size();
    // With the default of 8 MiB the wire may carry 17 MiB. This count also covers what never
    // reaches the body, such as chunk framing and bytes after the end of a packed stream.
    if (_wireBytes > maxWireBytes()) {
        fail(tooLarge);
        return false;
    }
    if (!_inflater) {
        // The body never exceeds the limit, so the subtraction cannot go negative, and no sum has
        // to be formed that might overflow.
        if (bytes.size() > _limits.maxBodyBytes - _answer.body.size()) {
            fail(tooLarge);
            return false;
        }
        _answer.body.append(bytes);
        return true;
    }
    if (_inflater->ended)
        return true;
    z_stream &z = _inflater->stream;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    char out[16 * 1024];
    // Unpacks in pieces of at most 16 KiB and checks each one before appending it, so a small
    // input that unpacks to a huge body stops at the limit. A full output buffer calls for another
    // round even without input left, because zlib may still hold output back.
    do {
        z.next_out = reinterpret_cast<Bytef *>(out);
        z.avail_out = sizeof out;
        const int result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_STREAM_END)
            _inflater->ended = true;
        else if (result != Z_OK && result != Z_BUF_ERROR) {
            fail(QStringLiteral("the packed answer does not unpack"));
            return false;
        }
        const qsizetype produced = qsizetype(sizeof out - z.avail_out);
        if (produced > _limits.maxBodyBytes - _answer.body.size()) {
            fail(tooLarge);
            return false;
        }
        _answer.body.append(out, produced);
        // Z_BUF_ERROR only says that no progress was possible. The state stays valid and the next
        // call goes on with new input.
        if (result == Z_BUF_ERROR && produced == 0)
            break;
    } while (!_inflater->ended && (z.avail_in > 0 || z.avail_out == 0));
    return true;
}

void HttpExchange::finishAnswer()
{
    if (_stage == Stage::Ended)
        return;
    // A connection can close in the middle of a packed stream; without this check the part
    // unpacked so far would be reported as the whole body.
    if (_inflater && !_inflater->ended)
        return fail(QStringLiteral("the packed answer does not unpack"));
    // The body the interface gets is the unpacked one.
    if (_inflater)
        _answer.headers.removeIf([](const auto &pair) {
            const QByteArray name = pair.first.toLower();
            return name == "content-encoding" || name == "content-length";
        });
    // Set before the socket's abort(), which can emit disconnected() at once; closedByPeer() then
    // sees Ended and returns.
    _stage = Stage::Ended;
    _stall.stop();
    if (_socket)
        _socket->abort();
    if (_done)
        std::exchange(_done, {})(std::move(_answer), {});
}

void HttpExchange::fail(const QString &why)
{
    if (_stage == Stage::Ended)
        return;
    // As in finishAnswer(), the stage is set before the socket is aborted, so the close this
    // causes cannot report a second failure.
    _stage = Stage::Ended;
    _stall.stop();
    _in.clear();
    if (_socket)
        _socket->abort();
    if (_done)
        std::exchange(_done, {})(std::nullopt, why);
}

} // namespace tvcore::web
