#pragma once

#include "foundation/window_state.h"
#include "base/periodic_immediate.h"
#include "widgets/window/window_shown_poll.h"
#include "base/task.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QLabel;
class WindowContext;
class ObservableBool;
class ServerModel;

// One answer of the core's connection status: "status_num" 0 connecting, 1 ready, anything
// else not ready; "video_conn_count" only when it is an integer.
struct ConnectStatus {
    SvcStatus status = SvcStatus::notReady;
    std::optional<int> videoConnCount;
};
// Throws std::runtime_error for a text that is not JSON or has no integer "status_num".
ConnectStatus parseConnectStatus(const QString &json);

// The text key and dot colour of the status line.
QString serviceStatusTextKey(bool serviceStopped, SvcStatus status);
QColor serviceStatusColor(bool serviceStopped, SvcStatus status);

// The status line of the local service: a coloured dot, the state, and "Start service"
// while the service is stopped. It polls the core once a second while its window
// shows (not minimised).
class OnlineStatusWidget : public QWidget {
    Q_OBJECT
public:
    // The polls run on `clock` (none: the event loop's timers).
    OnlineStatusWidget(WindowContext &window, std::function<void()> onStatusRebuilt = {}, QWidget *parent = nullptr, PollClock *clock = nullptr);
    ~OnlineStatusWidget() override;

    Task<void> updateStatus();
    bool polling() const { return _poll && _poll->isActive(); }
    // Whether the public rendezvous server is in use, as of the last refresh.
    ObservableBool &usingPublicServer() { return _usingPublicServer; }

    static constexpr int kPollIntervalMs = 1000;

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    bool serviceStopped() const;
    // Decodes a connect status answer (throws for a bad one, keeping the last) and records it.
    void takeStatus(const QString &text);

    WindowContext &_window;
    std::function<void()> _onStatusRebuilt;
    QPointer<WindowShownPoll> _poll;
    // The window's server model, whose polls read the connect status for this line too.
    QPointer<ServerModel> _server;
    ObservableBool _usingPublicServer;
    // The last status answer that decoded, and what it said.
    QString _lastStatusText;
    ConnectStatus _lastStatus;
    bool _incomingOnly = false;
    QWidget *_dot = nullptr;
    QLabel *_text = nullptr;
    QLabel *_startService = nullptr;
};
