#include "app/single_instance.h"

#include "foundation/log_redaction.h"
#include "base/data_folder.h"
#include "base/debug_log.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <memory>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qcoro/qcorolocalsocket.h>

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
std::optional<uint> peerUid(const QLocalSocket &socket)
{
    struct ucred cred {};
    socklen_t size = sizeof(cred);
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof(cred))
        return std::nullopt;
    return uint(cred.uid);
}

// Whether a failed connection means that nothing listens there (no socket, or one left
// behind by an instance that ended): only then may a start take the socket over.
bool nobodyListens(QLocalSocket::LocalSocketError error)
{
    return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (_server)
        _server->close();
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

bool SingleInstance::fitsMessage(const QStringList &args)
{
    return messageOf(args).size() <= kMaxMessage;
}

void SingleInstance::setExpectedPeerUidForTest(std::optional<uint> uid)
{
    expectedPeerUid() = uid;
}

QCoro::Task<SingleInstance::HandOff> SingleInstance::handOff(QStringList args, QString path, std::chrono::milliseconds timeout)
{
    if (path.isEmpty())
        co_return HandOff::nobody;
    const QByteArray line = messageOf(args);
    if (line.size() > kMaxMessage)
        co_return HandOff::refused;
    const QDeadlineTimer deadline(timeout);
    auto socket = std::make_unique<QLocalSocket>();
    auto wrapped = qCoro(socket.get());
    socket->connectToServer(path);
    if (socket->state() != QLocalSocket::ConnectedState) {
        const bool connected =
            socket->state() != QLocalSocket::UnconnectedState && co_await wrapped.waitForConnected(std::chrono::milliseconds(deadline.remainingTime()));
        if (!connected)
            co_return nobodyListens(socket->error()) ? HandOff::nobody : HandOff::noAnswer;
    }
    // The arguments can carry a session password: they go only to a process of this user.
    const std::optional<uint> peer = peerUid(*socket);
    if (!peer || *peer != expectedPeerUid().value_or(uint(::geteuid()))) {
        debugPrint(QStringLiteral("single instance: the socket is held by another user; nothing was handed over"));
        socket->abort();
        co_return HandOff::refused;
    }
    socket->write(line);
    socket->flush();
    // The running instance answers once it has taken the arguments.
    QByteArray reply;
    while (!reply.contains('\n') && socket->state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        reply += co_await wrapped.read(16, std::chrono::milliseconds(deadline.remainingTime()));
    reply += socket->readAll();
    if (reply.startsWith("ok\n"))
        co_return HandOff::taken;
    co_return socket->state() == QLocalSocket::ConnectedState ? HandOff::noAnswer : HandOff::refused;
}

bool SingleInstance::listen(const QString &path)
{
    if (_server)
        return _server->isListening();
    _heldByAnother = false;
    if (path.isEmpty())
        return false;
    _server = new QLocalServer(this);
    // Only this user may hand over arguments (they can carry a session password).
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    _server->setMaxPendingConnections(kMaxConnections);
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (_server->listen(path)) {
        debugPrint(QStringLiteral("single instance: listening for later starts"));
        return true;
    }
    if (_server->serverError() == QAbstractSocket::AddressInUseError) {
        // Left behind by an instance that ended without cleaning up, unless something listens
        // there: a busy or stopped instance still holds it (its connections wait).
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.state() != QLocalSocket::ConnectedState && probe.state() != QLocalSocket::UnconnectedState)
            probe.waitForConnected(500);
        if (probe.state() == QLocalSocket::ConnectedState || !nobodyListens(probe.error())) {
            probe.abort();
            delete _server;
            _server = nullptr;
            _heldByAnother = true;
            return false;
        }
        QLocalServer::removeServer(path);
        if (_server->listen(path)) {
            debugPrint(QStringLiteral("single instance: listening for later starts"));
            return true;
        }
    }
    debugPrint(QStringLiteral("single instance: cannot listen on %1: %2").arg(path, _server->errorString()));
    return false;
}

bool SingleInstance::isListening() const
{
    return _server && _server->isListening();
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        if (_openConnections >= kMaxConnections) {
            // Later starts come one at a time; a pile of connections is not theirs.
            debugPrint(QStringLiteral("single instance: too many open connections; one was closed"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++_openConnections;
        QPointer<SingleInstance> self(this);
        connect(socket, &QObject::destroyed, this, [self] {
            if (self)
                --self->_openConnections;
        });
        // A connection that sends nothing for a while is closed.
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(_idleTimeout);
        connect(idle, &QTimer::timeout, socket, [socket] {
            debugPrint(QStringLiteral("single instance: an idle connection was closed"));
            socket->abort();
            socket->deleteLater();
        });
        idle->start();
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, idle] {
            idle->start();
            readFrom(socket);
        });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessage) {
            debugPrint(QStringLiteral("single instance: a message longer than allowed was dropped"));
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessage + 1);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    const QJsonValue list = doc.object().value(QLatin1String("args"));
    if (error.error != QJsonParseError::NoError || !list.isArray()) {
        debugPrint(QStringLiteral("single instance: a message that is not a list of arguments was dropped"));
        socket->abort();
        return;
    }
    QStringList args;
    for (const QJsonValue &item : list.toArray()) {
        if (!item.isString()) {
            debugPrint(QStringLiteral("single instance: a message with an argument that is not a text was dropped"));
            socket->abort();
            return;
        }
        args << item.toString();
    }
    socket->write("ok\n");
    socket->disconnectFromServer();
    debugPrint(QStringLiteral("single instance: arguments of a later start: ") + listText(redactArgs(args)));
    emit argumentsReceived(args);
}
