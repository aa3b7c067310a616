#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <optional>

class WindowContext;
class TessavonImpl;
class CoreBridge;

// The kind of a session.
enum class ConnType { defaultConn = 0, fileTransfer = 1, portForward = 2 };
QString connTypeText(ConnType type);

// What every model of a session stands on: which session it is, to which peer, of what kind,
// in which window, and the way to the core. It knows none of the models; the session that owns
// them (`Session`) builds on it and wires them together, so a model is handed this and never
// reaches through the session for another model.
class SessionCore : public QObject {
    Q_OBJECT
public:
    SessionCore(WindowContext &window, const QUuid &sessionId, QObject *parent = nullptr);

    WindowContext &window() const { return _window; }
    // Throw once the window is gone: its bridge went with it, so a late call fails instead of
    // reaching it.
    TessavonImpl &bind() const;
    CoreBridge &platform() const;

    // The peer's id; empty until the session starts.
    QString id;
    ConnType connType = ConnType::defaultConn;
    bool closed = false;
    QString auditNote;
    const QUuid sessionId;
    QString sessionIdText() const { return sessionId.toString(QUuid::WithoutBraces); }

    // Started to show displays chosen for it, taken from a session another window holds (one
    // display in a window of its own): it does not spread itself over the screens again.
    bool showsChosenDisplays() const { return _tabWindowId.has_value() && _display.has_value(); }
    // Whether the native core can render GPU textures (read once at start).
    bool hasGpuTextureRender() const { return _hasGpuTextureRender; }

protected:
    WindowContext &_window;
    QPointer<WindowContext> _windowAlive;
    std::optional<int> _tabWindowId;
    std::optional<int> _display;
    bool _hasGpuTextureRender = false;
};
