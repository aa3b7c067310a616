#pragma once

#include "dispatch.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QRect>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tvcore {

// One simulated remote computer, as the scenario's "peers" entry describes it.
struct SimPeerConfig {
    QString id;
    QString password;      // empty: no password needed
    QString twoFactorCode; // empty: no second factor
    QString platform = QStringLiteral("Linux");
    QString version = QStringLiteral("1.3.9");
    QString username = QStringLiteral("demo");
    QString hostname = QStringLiteral("demo-host");
    bool sasEnabled = false;
    QList<QRect> displays; // at least one
    QJsonObject permissions;
    QJsonObject platformAdditions;
    QList<QSize> resolutions;
    // Every pixel changes from one frame to the next (a moving background), as with a video
    // shown full screen; otherwise only a few small areas change, as on a desktop.
    bool fullMotion = false;
    // What the peer's user writes in the chat on their own, each line once its file exists
    // (a test's cue): {"when_file": path, "text": ...}.
    QJsonArray chat;
    // Faults
    bool refuse = false;
    int rejectPasswordTimes = 0; // the first N correct passwords are refused as wrong
    int dropAfterSecs = 0;       // 0: the connection stays up

    static bool fromScenario(const QString &id, SimPeerConfig &out);
};

// What the simulated peer received from the interface; drawn into its frames.
struct SimInputState {
    QPoint pointer{-1, -1};
    QStringList lastClicks; // newest last, at most 5
    QStringList lastKeys;   // newest last, at most 8
};

// One session with a simulated peer: the handshake (password, second factor), the events a
// peer sends when the connection is up, and a worker thread that draws about 30 frames a
// second per shown display into the frame slots.
class SimSession : public std::enable_shared_from_this<SimSession> {
public:
    SimSession(QString sessionId, QString peerId, QString password, bool isFileTransfer, bool isPortForward, bool isRdp = false);
    ~SimSession();

    const QString &sessionId() const { return _sessionId; }
    const QString &peerId() const { return _peerId; }

    // The stream opened by session_start; starts the handshake.
    void attachStream(Reply reply, const QList<int> &displays);
    void login(const QString &password, bool remember);
    void send2fa(const QString &code);
    void reconnect();
    // Sends "close", ends the stream and stops the worker; safe to call twice.
    void close();

    void switchDisplays(const QList<int> &displays);
    void changeResolution(int display, int width, int height);
    // Plugs a virtual display in (index 0: one more) or out (-1: all added ones), and tells
    // the interface the new display list.
    void toggleVirtualDisplay(int index, bool on);
    void refresh();
    void recordInput(const QString &what, const QPoint *pos, bool isKey);

    // A session added to the peer's connection that another session of this process holds
    // already: no password, no second factor.
    void joinConnection() { QMutexLocker lock(&_mutex); _authenticated = true; }
    bool authenticated() { QMutexLocker lock(&_mutex); return _authenticated; }

    // Control actions with an effect a user can see: a line across the peer's picture for a
    // few seconds, the lock screen, a restart that drops and offers to reconnect.
    void showBanner(const QString &text);
    void lockScreen();
    void restartDevice();
    void postEvent(const QJsonObject &event);
    // The same for an event already written as JSON text (UTF-8).
    void postEventText(const QByteArray &json);
    // Posts an event after the connection's "peer_info" when the connection is being made
    // (the interface clears the session's dialogs when it hears of the connection), else now.
    void postAfterPeerInfo(const QJsonObject &event);

    int displayCount();
    QList<int> shownDisplays();

private:
    void startHandshake();
    void askPassword(const QString &type);
    void connected();
    void sendPeerInfo(const QString &name);
    QJsonArray displaysJson();
    void startWorker();
    // The scenario's chat lines of the peer, for the session's first connection.
    void scheduleChat();
    void stopWorker();
    friend class SimSessions;
    void workerLoop();
    void drawFrame(int display, std::vector<uint8_t> &out);
    bool postItem(const QJsonValue &payload);

    QString _sessionId;
    QString _peerId;
    QString _givenPassword;
    bool _isFileTransfer;
    bool _isPortForward;
    bool _isRdp; // a port-forward session for RDP: the peer's saved TCP forwards are not its own
    SimPeerConfig _cfg;
    bool _known = false;

    QMutex _mutex; // guards everything below and the stream
    std::optional<Reply> _stream;
    bool _closed = false;
    bool _authenticated = false;
    QList<int> _shown{0};
    SimInputState _input;
    qint64 _connectedAtMs = 0;
    bool _dropped = false;
    bool _chatScheduled = false;
    bool _connecting = false;
    std::vector<QJsonObject> _afterPeerInfo;
    uint64_t _frameNo = 0;
    QString _banner;
    qint64 _bannerUntilMs = 0;
    bool _locked = false;
    qint64 _restartAtMs = 0; // the peer goes down for its restart at this time (0: no restart)
    int _configuredDisplays = 0;

    std::atomic<bool> _stop{false};
    std::thread _worker;
};

// Run (on the calling thread, no lock held) when a file-transfer or port-forward session is
// connected: the file and port-forward parts of the core pick up what they kept for the peer.
using SessionConnectedHook = std::function<void(const QString &sessionId, const QString &peerId, bool isFileTransfer, bool isPortForward)>;
void addSessionConnectedHook(SessionConnectedHook hook);

// The open sessions by session id.
class SimSessions {
public:
    static SimSessions &instance();
    std::shared_ptr<SimSession> get(const QString &sessionId);
    void add(std::shared_ptr<SimSession> session);
    std::shared_ptr<SimSession> remove(const QString &sessionId);
    int countForPeer(const QString &peerId);
    // A session of that peer whose connection is up (logged in), if any.
    std::shared_ptr<SimSession> connectedForPeer(const QString &peerId);
    // Stops every session's frame thread for good: it paints with the GUI library, which must
    // not happen while the application object is being torn down. Runs when that begins.
    void stopAllFrames();

    // Options and toggles kept per peer for the life of the process.
    QString option(const QString &peerId, const QString &key, bool *found = nullptr);
    void setOption(const QString &peerId, const QString &key, const QString &value);
    QString rememberedPassword(const QString &peerId);
    void rememberPassword(const QString &peerId, const QString &password);

private:
    QMutex _mutex;
    QHash<QString, std::shared_ptr<SimSession>> _sessions;
    QHash<QString, QHash<QString, QString>> _options;
    QHash<QString, QString> _passwords;
};

} // namespace tvcore
