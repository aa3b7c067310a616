#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class QLocalServer;
class QLocalSocket;

// One main window per user and data folder. The first start listens on a local socket in the
// user's runtime folder; a later start with the same user and data folder hands its
// arguments (a link, "--connect ..." or nothing) to it and ends. Starts with other data
// folders (tests, parallel runs) never meet.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The socket's path for this user and the data folder the core will use
    // (TESSAVON_DATA_DIR, else the user's data folder).
    static QString serverPath();

    // Hands args to a running instance; true when one took them (this start then ends).
    static QCoro::Task<bool> handOff(QStringList args, QString path = serverPath());

    // Starts listening; false when another live instance holds the socket.
    bool listen(const QString &path = serverPath());
    bool isListening() const;

signals:
    // The arguments of a later start, received by the running instance.
    void argumentsReceived(const QStringList &args);

private:
    void onNewConnection();
    void readFrom(QLocalSocket *socket);

    QLocalServer *_server = nullptr;
};
