#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <optional>

namespace tvcore {

// The incoming connections of this computer, simulated from the scenario's "incoming_clients":
// each names a controlling peer, a kind, when it arrives, whether it still needs the user's
// acceptance, its permissions, the chat lines it sends, a voice-call request, file-transfer log
// entries and when it disconnects. The connection-manager window's operations read and change
// these records; what the peer does reaches the window as global events of the "cm" streams.
class SimClients {
public:
    static SimClients &instance();

    // The connection-manager window started (cm_init): the timeline starts again from now.
    void start();
    // The main window started the service: when the first client arrives, the program is
    // started again with "--cm", as the service does when someone connects.
    void onServiceStarted();

    QJsonArray clientsState();
    int count();
    bool loginResponse(int connId, bool accept);
    bool close(int connId);
    bool switchPermission(int connId, const QString &name, bool enabled);
    void sendChat(int connId, const QString &text);
    void handleIncomingVoiceCall(int connId, bool accept);
    void closeVoiceCall(int connId);
    bool removeDisconnected(int connId);
    void elevate(int connId);
    void switchBack(int connId);
    void checkClickTime(int connId);
    double clickTime();
    bool canElevate();
    QString hideCm();

private:
    SimClients() = default;
    struct Client {
        QJsonObject record; // the 17 members the interface reads
        QJsonObject script; // the scenario entry
    };
    QJsonObject config();
    void arrive(const QJsonObject &entry);
    void post(const QJsonObject &event);
    void postClient(const QString &event, int connId);
    void disconnect(int connId);
    Client *find(int connId);
    void later(int ms, std::function<void()> step);
    // Runs the step once the file exists (a test that is ready for it writes it).
    void whenFileExists(const QString &path, std::function<void()> step);
    // In a connection manager started by the program for these clients: ends them when the
    // program has ended.
    void watchStarter();
    void starterEnded();

    QMutex _mutex;
    QList<Client> _clients;
    QPointer<QObject> _timeline; // parent of every pending step; replaced on start()
    double _clickTime = 0;
    bool _launchScheduled = false;
    QPointer<QSocketNotifier> _starterWatch;
};

} // namespace tvcore
