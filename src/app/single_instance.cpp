#include "app/single_instance.h"

#include "foundation/log_redaction.h"
#include "widgets/window/keyboard_monitor.h"
#include "base/data_folder.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/deferred_resume.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::optional<uint> &expectedPeerUid()
{
    static std::optional<uint> uid;
    return uid;
}

QString userName()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("LOGNAME") : user;
}

// A folder (not a link to one) owned by this user that no one else may enter or list.
bool isPrivateFolder(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

QByteArray messageOf(const QStringList &args)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("args"), QJsonArray::fromStringList(args)}}).toJson(QJsonDocument::Compact) + '\n';
}

// The user id of the process at the other end of a connected local socket.
std::optional<uint> peerUid(int fd)
{
    struct ucred cred {};
    socklen_t size = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred))
        return std::nullopt;
    return uint(cred.uid);
}

// The process at the other end of a connected local socket; 0 when it is not known.
qint64 peerProcess(int fd)
{
    struct ucred cred {};
    socklen_t size = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred))
        return 0;
    return qint64(cred.pid);
}

// A socket's file descriptor, closed with it.
class SocketFd {
public:
    SocketFd() : _fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
    ~SocketFd()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    SocketFd(const SocketFd &) = delete;
    SocketFd &operator=(const SocketFd &) = delete;
    int get() const { return _fd; }
    int release() { return std::exchange(_fd, -1); }

private:
    int _fd;
};

// The address of a socket path; false when the path does not fit into one.
bool addressOf(const QString &path, sockaddr_un *address)
{
    const QByteArray name = QFile::encodeName(path);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address->sun_path))
        return false;
    std::memcpy(address->sun_path, name.constData(), size_t(name.size()));
    return true;
}

enum class Connect { connected, nobody, busy, failed };

// Connects without waiting: a Unix socket connects at once, or says that nothing listens, or
// that its queue of waiting connections is full.
Connect connectTo(int fd, const QString &path)
{
    sockaddr_un address{};
    if (!addressOf(path, &address))
        return Connect::failed;
    int result;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return Connect::connected;
    // Only a missing socket or one that nobody accepts on (left behind by an instance that
    // ended) may be taken over.
    if (errno == ENOENT || errno == ECONNREFUSED)
        return Connect::nobody;
    if (errno == EAGAIN || errno == EINPROGRESS)
        return Connect::busy;
    return Connect::failed;
}

// Whether `fd` can be read from or written to now (or has ended).
bool ready(int fd, short events)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) > 0;
}

// How long a waiting side pauses between two looks at its socket.
constexpr std::chrono::milliseconds kPause{5};
// Connections the system holds for the instance until it accepts them.
constexpr int kListenQueue = 50;

} // namespace

// One connection of a later start, as the running instance sees it: it reads one line of at
// most the instance's longest message, is closed after that line, when the line is not whole within the line
// time, or when it ends.
class SingleInstanceConnection : public QObject {
public:
    SingleInstanceConnection(int fd, SingleInstance *owner) : QObject(owner), _fd(fd), _process(peerProcess(fd)), _owner(owner)
    {
        _notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(_notifier, &QSocketNotifier::activated, this, [this] { readAvailable(); });
        // From the moment it is taken, not from its last byte: a byte now and then does not
        // keep a connection open.
        _idle.setSingleShot(true);
        _idle.setInterval(owner->_lineTimeout);
        connect(&_idle, &QTimer::timeout, this, [this] {
            // What arrived while this instance was busy is read first.
            readAvailable();
            if (_fd < 0)
                return;
            _owner->logOutsideCaused(QStringLiteral("single instance: a connection that sent no whole line in time was closed"));
            end();
        });
        _idle.start();
    }
    ~SingleInstanceConnection() override
    {
        // The notifier lets go of the descriptor before it is closed.
        delete _notifier;
        if (_fd >= 0)
            ::close(_fd);
    }

    // Closes the connection (at once) and lets go of this object.
    void end()
    {
        if (_fd < 0)
            return;
        _notifier->setEnabled(false);
        ::close(std::exchange(_fd, -1));
        _idle.stop();
        // What it read goes now: connections that come and go faster than the event loop
        // deletes them would otherwise each keep up to a message's worth until then.
        _buffer = QByteArray();
        deleteLater();
    }

    // Whether the answer reached the other side's socket. A few bytes into an empty socket
    // buffer go at once, unless the other side is gone or gave up (it stops reading first).
    bool reply(const QByteArray &text)
    {
        const bool sent = _fd >= 0 && ::send(_fd, text.constData(), size_t(text.size()), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(text.size());
        end();
        return sent;
    }

    void readAvailable()
    {
        if (_fd < 0)
            return;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::recv(_fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (got > 0) {
                _buffer.append(chunk, qsizetype(got));
                const qsizetype newline = _buffer.indexOf('\n');
                if (newline >= 0 && newline < _owner->_maxMessage) {
                    _owner->take(this);
                    return;
                }
                if (_buffer.size() > _owner->_maxMessage) {
                    _owner->logOutsideCaused(QStringLiteral("single instance: a message longer than allowed was dropped"));
                    end();
                    return;
                }
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // The other side ended (or failed) before a whole line.
            end();
            return;
        }
    }

    QByteArray line() const { return _buffer.left(_buffer.indexOf('\n') + 1); }
    bool isOpen() const { return _fd >= 0; }
    // The process that connected.
    qint64 process() const { return _process; }
    qsizetype bufferedBytes() const { return _buffer.capacity(); }

private:
    int _fd;
    const qint64 _process;
    SingleInstance *_owner;
    QSocketNotifier *_notifier = nullptr;
    QTimer _idle;
    QByteArray _buffer;
};

SingleInstance::SingleInstance(QObject *parent) : QObject(parent)
{
    _logCount.setSingleShot(true);
    connect(&_logCount, &QTimer::timeout, this, [this] {
        _log.flush();
        scheduleLogCount();
    });
}

void SingleInstance::setLogLimit(int burst, std::chrono::milliseconds interval)
{
    _log.setLimit(burst, interval);
}

void SingleInstance::logOutsideCaused(const QString &kind, const QString &line)
{
    if (!_log.print(kind, line) && !_logCount.isActive())
        scheduleLogCount();
}

void SingleInstance::scheduleLogCount()
{
    if (const auto next = _log.nextCount()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
        _logCount.start(std::max(wait, std::chrono::milliseconds(0)));
    }
}

SingleInstance::~SingleInstance()
{
    close();
    _log.flush(RateLimitedLog::Flush::all);
}

void SingleInstance::close()
{
    if (_fd < 0)
        return;
    delete _notifier;
    _notifier = nullptr;
    ::close(std::exchange(_fd, -1));
    // The socket's file goes with it, unless another instance has put its own there since.
    struct stat st {};
    const QByteArray name = QFile::encodeName(_path);
    if (::lstat(name.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && quint64(st.st_ino) == _inode && quint64(st.st_dev) == _device)
        ::unlink(name.constData());
}
QString SingleInstance::socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        if (isPrivateFolder(runtime))
            return QDir::cleanPath(runtime);
        debugPrint(QStringLiteral("single instance: the runtime folder is not private to this user; it is not used"));
    }
    // Without a runtime folder: a folder of this user's own in the temporary folder. One that
    // exists with another owner or open to others may have been planted; it is not used.
    const QString own = QDir::tempPath() + QStringLiteral("/tessavon-") + QString::number(::geteuid());
    const QByteArray name = QFile::encodeName(own);
    if (::mkdir(name.constData(), 0700) == 0)
        ::chmod(name.constData(), 0700);
    if (isPrivateFolder(own))
        return own;
    debugPrint(QStringLiteral("single instance: %1 is not a folder private to this user; it is not used").arg(own));
    return {};
}

QString SingleInstance::serverPath()
{
    const QString folder = socketFolder();
    if (folder.isEmpty())
        return {};
    const QByteArray key = (userName() + u'\n' + dataFolder()).toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
    return folder + QStringLiteral("/tessavon-") + hash + QStringLiteral(".sock");
}

qint64 SingleInstance::argumentBytes(const QStringList &args)
{
    qint64 bytes = 0;
    for (const QString &arg : args)
        bytes += arg.toUtf8().size();
    return bytes;
}

bool SingleInstance::fitsMessage(const QStringList &args)
{
    return argumentBytes(args) <= kMaxArgumentBytes && messageOf(args).size() <= kMaxMessage;
}

void SingleInstance::setExpectedPeerUidForTest(std::optional<uint> uid)
{
    expectedPeerUid() = uid;
}

Task<SingleInstance::HandOff> SingleInstance::handOff(QStringList args, QString path, std::chrono::milliseconds timeout)
{
    if (path.isEmpty())
        co_return HandOff::nobody;
    if (!fitsMessage(args))
        co_return HandOff::refused;
    const QByteArray line = messageOf(args);
    const QDeadlineTimer deadline(timeout);
    SocketFd socket;
    if (socket.get() < 0)
        co_return HandOff::noAnswer;
    // A full queue of waiting connections means an instance that is busy: asked again in
    // short pauses until the time is up.
    Connect state = connectTo(socket.get(), path);
    while (state == Connect::busy && !deadline.hasExpired()) {
        co_await pauseFor(kPause);
        state = connectTo(socket.get(), path);
    }
    if (state == Connect::nobody)
        co_return HandOff::nobody;
    if (state != Connect::connected)
        co_return HandOff::noAnswer;
    // The arguments can carry a session password: they go only to a process of this user.
    const std::optional<uint> peer = peerUid(socket.get());
    if (!peer || *peer != expectedPeerUid().value_or(uint(::geteuid()))) {
        debugPrint(QStringLiteral("single instance: the socket is held by another user; nothing was handed over"));
        co_return HandOff::refused;
    }
    debugPrint(QStringLiteral("single instance: handing the arguments to the running program"));
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t n = ::send(socket.get(), line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !deadline.hasExpired()) {
            co_await pauseFor(kPause);
            continue;
        }
        // The other side went away, or never read: whatever it is, it did not take them.
        co_return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? HandOff::noAnswer : HandOff::refused;
    }
    // The running instance answers once it has taken the arguments.
    QByteArray reply;
    bool ended = false;
    while (!reply.contains('\n') && !ended) {
        if (!ready(socket.get(), POLLIN)) {
            if (deadline.hasExpired())
                break;
            co_await pauseFor(kPause);
            continue;
        }
        char chunk[16];
        const ssize_t n = ::recv(socket.get(), chunk, sizeof(chunk), MSG_DONTWAIT);
        if (n > 0)
            reply.append(chunk, qsizetype(n));
        else if (!(n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)))
            ended = true;
    }
    if (!reply.contains('\n') && !ended) {
        // Given up on. Reading ends first, so that the running instance's answer, from now
        // on, cannot be sent: it then drops the arguments instead of acting on them later. An
        // answer that came just before counts.
        ::shutdown(socket.get(), SHUT_RD);
        char chunk[16];
        ssize_t n;
        while (!reply.contains('\n') && (n = ::recv(socket.get(), chunk, sizeof(chunk), MSG_DONTWAIT)) > 0)
            reply.append(chunk, qsizetype(n));
    }
    if (reply.startsWith("ok\n"))
        co_return HandOff::taken;
    if (reply.startsWith("failed\n"))
        co_return HandOff::failed;
    co_return ended ? HandOff::refused : HandOff::noAnswer;
}

bool SingleInstance::listen(const QString &path)
{
    if (_fd >= 0)
        return true;
    _heldByAnother = false;
    if (path.isEmpty())
        return false;
    sockaddr_un address{};
    if (!addressOf(path, &address)) {
        debugPrint(QStringLiteral("single instance: the socket path %1 is too long").arg(path));
        return false;
    }
    const QByteArray name = QFile::encodeName(path);
    int why = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SocketFd socket;
        if (socket.get() < 0) {
            why = errno;
            break;
        }
        if (::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
            // Only this user may hand over arguments (they can carry a session password); the
            // folder is this user's alone already.
            ::chmod(name.constData(), S_IRWXU);
            struct stat st {};
            if (::listen(socket.get(), kListenQueue) != 0 || ::lstat(name.constData(), &st) != 0) {
                debugPrint(QStringLiteral("single instance: cannot listen on %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
                ::unlink(name.constData());
                return false;
            }
            _fd = socket.release();
            _path = path;
            _inode = quint64(st.st_ino);
            _device = quint64(st.st_dev);
            _notifier = new QSocketNotifier(qintptr(_fd), QSocketNotifier::Read, this);
            connect(_notifier, &QSocketNotifier::activated, this, &SingleInstance::onNewConnection);
            debugPrint(QStringLiteral("single instance: listening for later starts"));
            return true;
        }
        why = errno;
        if (why != EADDRINUSE || attempt > 0)
            break;
        // Left behind by an instance that ended without cleaning up, unless something listens
        // there: a busy or stopped instance still holds it (its connections wait).
        SocketFd probe;
        const Connect state = probe.get() >= 0 ? connectTo(probe.get(), path) : Connect::failed;
        if (state != Connect::nobody) {
            _heldByAnother = true;
            return false;
        }
        struct stat st {};
        if (::lstat(name.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
            ::unlink(name.constData());
    }
    debugPrint(QStringLiteral("single instance: cannot listen on %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(why))));
    return false;
}

bool SingleInstance::isListening() const
{
    return _fd >= 0;
}

void SingleInstance::onNewConnection()
{
    for (;;) {
        const int fd = ::accept4(_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        dropEnded();
        if (_connections.size() >= kMaxConnections) {
            // What the held ones sent while this loop ran is read first: a start whose line is
            // here is taken, not closed.
            const QList<QPointer<SingleInstanceConnection>> held = _connections;
            for (const QPointer<SingleInstanceConnection> &c : held)
                if (c)
                    c->readAvailable();
            dropEnded();
        }
        if (_connections.size() >= kMaxConnections) {
            // Later starts come one at a time and send their line at once; a pile of
            // connections is not theirs. One goes so that the newest (a real start among them)
            // is read: the oldest of the process that holds the most, so that a process that
            // keeps opening connections makes room from its own and never closes the one
            // connection of another process's start.
            logOutsideCaused(QStringLiteral("single instance: too many open connections; the oldest was closed"));
            _connections.takeAt(surplusConnection())->end();
        }
        auto *connection = new SingleInstanceConnection(fd, this);
        _connections.append(connection);
        connection->readAvailable();
    }
}

void SingleInstance::dropEnded()
{
    _connections.removeIf([](const QPointer<SingleInstanceConnection> &c) { return !c || !c->isOpen(); });
}

qsizetype SingleInstance::surplusConnection() const
{
    QHash<qint64, int> held;
    for (const QPointer<SingleInstanceConnection> &c : _connections)
        ++held[c->process()];
    const int most = *std::max_element(held.cbegin(), held.cend());
    // Oldest first: the first of a process with the most is the oldest of those processes'.
    for (qsizetype i = 0; i < _connections.size(); ++i)
        if (held.value(_connections.at(i)->process()) == most)
            return i;
    return 0;
}

qsizetype SingleInstance::bufferedBytes() const
{
    qsizetype bytes = 0;
    for (QObject *child : children())
        if (auto *connection = dynamic_cast<SingleInstanceConnection *>(child))
            bytes += connection->bufferedBytes();
    return bytes;
}

int SingleInstance::openConnections() const
{
    int open = 0;
    for (const QPointer<SingleInstanceConnection> &connection : _connections)
        if (connection && connection->isOpen())
            ++open;
    return open;
}

void SingleInstance::take(SingleInstanceConnection *connection)
{
    if (_failed) {
        // Whatever it asked for: nothing here can act on it.
        if (connection->reply("failed\n")) {
            logOutsideCaused(QStringLiteral("single instance: a later start was told that this start failed"));
            emit laterStartRefused();
        }
        return;
    }
    const QByteArray line = connection->line();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    const QJsonValue list = doc.object().value(QLatin1String("args"));
    if (error.error != QJsonParseError::NoError || !list.isArray()) {
        logOutsideCaused(QStringLiteral("single instance: a message that is not a list of arguments was dropped"));
        connection->end();
        return;
    }
    QStringList args;
    for (const QJsonValue &item : list.toArray()) {
        if (!item.isString()) {
            logOutsideCaused(QStringLiteral("single instance: a message with an argument that is not a text was dropped"));
            connection->end();
            return;
        }
        args << item.toString();
    }
    // Only once the answer reached the later start: one that gave up waiting (this instance
    // was stopped or busy) has told its user that nothing happened, and nothing does.
    if (!connection->reply("ok\n")) {
        logOutsideCaused(QStringLiteral("single instance: a later start gave up before its arguments were taken; they were dropped"));
        return;
    }
    logOutsideCaused(QStringLiteral("single instance: arguments of a later start"),
                     QStringLiteral("single instance: arguments of a later start: ") + listText(redactArgs(args)));
    KeyboardMonitor::noteUserActedOutside();
    emit argumentsReceived(args);
}
