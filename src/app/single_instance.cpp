#include "app/single_instance.h"

#include "common/log_redaction.h"
#include "utils/debug_log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <chrono>
#include <memory>

#include <qcoro/qcorolocalsocket.h>

namespace {

// A hand-off is one JSON line; anything longer is not ours.
constexpr qint64 kMaxMessage = 64 * 1024;
constexpr auto kHandOffTimeout = std::chrono::milliseconds(3000);

QString userName()
{
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("LOGNAME") : user;
}

QString dataFolder()
{
    // The same choice as the core's: TESSAVON_DATA_DIR, else the user's data folder.
    const QString fromEnv = qEnvironmentVariable("TESSAVON_DATA_DIR");
    const QString folder =
        !fromEnv.isEmpty() ? fromEnv : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tessavon");
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance()
{
    if (_server)
        _server->close();
}

QString SingleInstance::serverPath()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray key = (userName() + u'\n' + dataFolder()).toUtf8();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
    return runtime + QStringLiteral("/tessavon-") + hash + QStringLiteral(".sock");
}

QCoro::Task<bool> SingleInstance::handOff(QStringList args, QString path)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    if (socket->state() == QLocalSocket::UnconnectedState)
        co_return false;
    auto wrapped = qCoro(socket.get());
    const bool connected = co_await wrapped.waitForConnected(kHandOffTimeout);
    if (!connected)
        co_return false;
    const QByteArray line =
        QJsonDocument(QJsonObject{{QStringLiteral("args"), QJsonArray::fromStringList(args)}}).toJson(QJsonDocument::Compact) + '\n';
    socket->write(line);
    socket->flush();
    // The running instance answers once it has taken the arguments.
    QByteArray reply;
    while (!reply.contains('\n') && socket->state() == QLocalSocket::ConnectedState) {
        const QByteArray part = co_await wrapped.read(16, kHandOffTimeout);
        if (part.isEmpty())
            break;
        reply += part;
    }
    co_return reply.startsWith("ok\n");
}

bool SingleInstance::listen(const QString &path)
{
    if (_server)
        return _server->isListening();
    _server = new QLocalServer(this);
    // Only this user may hand over arguments (they can carry a session password).
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    if (_server->listen(path)) {
        debugPrint(QStringLiteral("single instance: listening for later starts"));
        return true;
    }
    if (_server->serverError() == QAbstractSocket::AddressInUseError) {
        // Left behind by an instance that ended without cleaning up, unless one answers there.
        QLocalSocket probe;
        probe.connectToServer(path);
        const bool alive = probe.state() != QLocalSocket::UnconnectedState && probe.waitForConnected(500);
        if (alive) {
            delete _server;
            _server = nullptr;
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
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessage)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessage);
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
