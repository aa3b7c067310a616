#pragma once

#include "foundation/observable.h"
#include "foundation/window_context.h"
#include "base/task.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>

// Status of the local service shown on the main window; only compared.
enum class SvcStatus { notReady, connecting, ready };

// The service status as views observe it.
class ObservableSvcStatus : public QObject {
    Q_OBJECT
public:
    SvcStatus value() const { return _value; }
    void setValue(SvcStatus value)
    {
        if (value == _value)
            return;
        _value = value;
        emit changed(value);
    }
signals:
    void changed(SvcStatus value);

private:
    SvcStatus _value = SvcStatus::notReady;
};

// The text form of a window kind in log lines ("WindowType.RemoteDesktop").
QString windowTypeText(WindowType type);

// The border a window draws around itself while it is neither maximised nor fullscreen.
inline constexpr double kWindowBorderWidth = 0.0;

// The state of one window instance that views in several places read and change: its
// multi-window id, fullscreen / maximised / minimised / focused, the widths that follow from
// them, the local service status, the update address, the cached keyboard input source and
// the resolution last chosen for each display of each peer. One per window (its context).
class WindowState : public QObject {
    Q_OBJECT
public:
    WindowState(WindowContext &window, QObject *parent = nullptr);

    int windowId = -1;
    ObservableBool fullscreen{false};
    // Plain: set on minimise, cleared on maximise and unmaximise.
    bool isMinimized = false;
    ObservableBool maximized{false};
    ObservableBool showTabBar{true};
    ObservableDouble resizeEdgeSize{5.0};
    ObservableDouble windowBorderWidth{0.0};
    ObservableSvcStatus svcStatus;
    // The local service's last problem as the core reports it (a store that cannot be written),
    // empty when none: read by the home page, said by the status line while the service is not
    // ready, in place of asking the user to check the connection.
    ObservableString serviceError;
    ObservableInt videoConnCount{0};
    ObservableBool isFocused{false};
    ObservableBool isPortrait{false};
    ObservableString updateUrl;
    QString inputSource;

    // Enters or leaves fullscreen; with procWnd the window itself is told to change.
    void setFullscreen(bool value, bool procWnd = true);
    void procFullscreenNative(bool apply);
    double refreshResizeEdgeSize();
    void setMaximized(bool value);
    double tabBarHeight() const { return fullscreen.value() ? 0.0 : 28.0; }

    QString getInputSource(bool force = false);
    Task<void> setInputSource(QUuid sessionId, QString value);

    void resetLastResolutionGroupValues(const QString &peerId);
    void setLastResolutionGroupValue(const QString &peerId, int display, const std::optional<QString> &value);
    std::optional<QString> getLastResolutionGroupValue(const QString &peerId, int display) const;

private:
    WindowContext &_window;
    QMap<QString, QMap<int, std::optional<QString>>> _lastResolutionGroupValues;
};
