#pragma once

#include "foundation/id_text_editing_controller.h"
#include "foundation/observable.h"
#include "models/cm/client.h"
#include "base/task.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class DesktopTabController;
class SessionCore;
class SessionEventDecoder;
struct TabInfo;
class WindowContext;

// The tag under which the login-request dialog of a connection is shown.
QString getLoginDialogTag(int connId);

// The state of this computer as the controlled side: ID and one-time password as shown, the
// password options, the service status and, in the connection-manager window, the incoming
// connections with one tab each. The model polls the core every 500 ms while what it reads
// shows: in the connection-manager window always (the window hides, shows and closes itself
// by the poll), elsewhere only while a view handed to watchWhileShown is shown. The model of
// a session, or of a hidden window, reads nothing.
//
// Invariant: `clients` and the tabs of `tabController` run in the same order; the tab at
// index i belongs to clients[i] and its key is that client's id in decimal.
class ServerModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollIntervalMs = 500;
    // The consistent empty poll that finds the count at this value closes the window.
    static constexpr int kEmptyPollsBeforeClose = 12;
    static constexpr int kMinimizeDelayMs = 3000;

    // Takes the connection-manager events of the session's decoder.
    ServerModel(SessionCore &core, SessionEventDecoder &events);
    ~ServerModel() override;

    bool serviceStarted = false;
    bool showElevation = false;
    bool hideCm = false;
    int connectStatus = 0;
    QString approveMode;
    int emptyClientPolls = 0;
    const QString idPlaceholder;
    IDTextEditingController serverId;
    // The one-time password as shown.
    ObservableString passwordController;
    DesktopTabController *tabController = nullptr;
    QList<Client> clients;
    QPointer<QTimer> minimizeTimer;
    // Drops the pending minimise (the user works in the window, or there is something new to read).
    void cancelPendingMinimize();
    // Whether a listed connection still waits for the user's answer (Accept or Cancel).
    bool requestWaits() const;
    // Whether the user is typing in the window (set by its page, which watches the keys): an
    // arrival then neither switches away from the chat being typed in nor minimises the
    // window; both wait until the user stops.
    std::function<bool()> userTyping;
    bool userIsTyping() const { return userTyping && userTyping(); }
    static constexpr int kTypingRecheckMs = 500;
    // How long each listed connection has been connected, in seconds, as its card counts
    // it; kept here so that a card built again for the same connection goes on counting.
    QHash<int, int> connectedSeconds;

    QString verificationMethod() const;
    QString temporaryPasswordLength() const;

    Task<void> setVerificationMethod(QString method);
    Task<void> setApproveMode(QString mode);
    Task<void> setTemporaryPasswordLength(QString length);
    Task<void> updatePasswordModel();
    Task<void> startService();
    Task<void> fetchID();
    Task<void> updateClientState();
    Task<void> sendLoginResponse(Client client, bool accept);
    void jumpTo(int connId);
    Task<void> closeAll();
    void setShowElevation(bool show);

    // One poll tick (the timer runs them; tests call it directly).
    Task<void> pollTick();
    // Starts updatePasswordModel unless one still runs.
    void startPasswordRefresh();
    // Ends the polls for good (nothing starts them again).
    void stopPolling();
    bool polling() const { return _pollTimer.isActive(); }
    // Polls while `view` (a widget) is shown: from its show event (spontaneous ones included,
    // so a minimised window stops the polls) to its hide event or its end. Its first tick runs
    // on the next turn of the loop, so that what the view shows is read as it appears.
    // `shownNow`: the view is shown as it is handed in, and counts at once.
    void watchWhileShown(QObject *view, bool shownNow);

    int indexOfClient(int connId) const;
    Client *clientById(int connId);

    // Events of the native core.
    void addConnection(const QJsonObject &event);
    void onClientRemove(const QJsonObject &event);
    void updateVoiceCallState(const QJsonObject &event);

    // Puts the page of a client's new tab (the connection card) into the tab; set by the
    // connection-manager window. Without one the tabs have no page.
    std::function<void(const Client &client, TabInfo &tab)> cardBuilder;

signals:
    void changed();
    // Each answer of the polls, as it comes: the connect status text (as the core gave it) and
    // the stop-service option. Other views of the window take them while polling() holds,
    // instead of asking the core the same again.
    void connectStatusRead(const QString &text);
    void serviceStoppedRead(bool stopped);
    // A listed connection got its tab: its chat and its file log belong to the connection
    // from now on.
    void clientTabAdded(const QString &peerId, int connId);
    // The connection's login request was answered, or the connection went: the session's
    // dialog for it (tagged getLoginDialogTag(connId)) closes.
    void loginRequestSettled(int connId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The arrival to switch to once the user stops typing (its connection id).
    std::optional<int> _switchAfterTyping;
    QTimer *_typingWatch = nullptr;
    void switchOnceTypingStops();
    void notify() { emit changed(); }
    void addTab(const Client &client);
    void removeAt(int index);
    bool inCm() const;
    WindowContext &window() const;
    Task<void> showCm();
    Task<void> hideCm_();
    void closeWindow();
    // Takes the answer of the client count check sent with `asked` clients listed.
    Task<void> pollClients(qsizetype asked, Task<std::optional<QString>> check);
    // True when the model or its window is gone (a late poll or reply, logged and ignored).
    static bool gone(const QPointer<ServerModel> &model, const char *what);

    QPointer<SessionCore> _core;
    QPointer<SessionEventDecoder> _events;
    WindowContext &_window;
    QPointer<WindowContext> _windowAlive;
    QString _verificationMethod;
    QString _temporaryPasswordLength;
    // The polled options as last read. The core answers with the text of all its options;
    // the text is decoded only when it differs from the last one.
    struct PolledOptions {
        QString method;
        QString length;
        QString approve;
        bool hide = false;
        bool stopped = false;
    };
    QString _optionsText;
    PolledOptions _options;
    // The last connect status answer that decoded (an unchanged answer is not decoded again).
    QString _statusText;
    const PolledOptions &readOptions(const QString &text);
    QTimer _pollTimer;
    // The views that are shown now, of those handed to watchWhileShown.
    QSet<const QObject *> _shownViews;
    bool _pollingStopped = false;
    bool _firstTickDone = false;
    // Starts or stops the polls as the window and the shown views ask.
    void updatePolling();
    bool _tickRunning = false;
    bool _passwordUpdateRunning = false;
};
