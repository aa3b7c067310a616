#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class SessionCore;
class SessionState;

struct QualityMonitorData {
    std::optional<QString> speed;
    std::optional<QString> fps;
    std::optional<QString> delay;
    std::optional<QString> targetBitrate;
    std::optional<QString> codecFormat;
    std::optional<QString> chroma;
};

// The connection quality the peer reports, and whether the monitor is switched on. The
// displays the rates belong to are read from the session's state.
class QualityMonitorModel : public QObject {
    Q_OBJECT
public:
    QualityMonitorModel(SessionCore &core, SessionState &state);
    bool show = false;
    QualityMonitorData data;
    void updateQualityStatus(const QJsonObject &event);
    Task<void> checkShowQualityMonitor(QUuid sessionId);
signals:
    void changed();

private:
    QPointer<SessionCore> _core;
    QPointer<SessionState> _state;
};

// Whether the session is being recorded; follows the core's "record_status".
class RecordingModel : public QObject {
    Q_OBJECT
public:
    RecordingModel(SessionCore &core, SessionState &state);
    bool start = false;
    void updateStatus(bool status);
    Task<void> toggle();
signals:
    void changed();

private:
    QPointer<SessionCore> _core;
    QPointer<SessionState> _state;
};

class PeerInfo;

// Whether this side may offer to elevate the peer's session, and whether its portable
// service already runs.
class ElevationModel : public QObject {
    Q_OBJECT
public:
    explicit ElevationModel(QObject *parent = nullptr) : QObject(parent) {}
    bool canElevate = false;
    bool running = false;
    void onPeerInfo(const PeerInfo &pi);
};

// Asks the core to refresh the video of the current display, or of each when all are shown.
Task<void> sessionRefreshVideo(SessionCore *session, QUuid sessionId, int currentDisplay, int displayCount);
