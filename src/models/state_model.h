#pragma once

#include "common/observable.h"
#include "common/window_context.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

#include <qcoro/qcorotask.h>

// Status of the local service shown on the main window; only compared.
enum class SvcStatus { notReady, connecting, ready };

// The text form of a window kind in log lines ("WindowType.RemoteDesktop").
QString windowTypeText(WindowType type);

// The border a window draws around itself while it is neither maximised nor fullscreen.
inline constexpr double kWindowBorderWidth = 0.0;

// The state of one window instance that views in several places read and change: its
// multi-window id, fullscreen / maximised / minimised / focused, the widths that follow from
// them, the local service status, the update address, the cached keyboard input source and
// the resolution last chosen for each display of each peer. One per window (its context).
class StateGlobal : public QObject {
    Q_OBJECT
public:
    StateGlobal(WindowContext &window, QObject *parent = nullptr);

    int windowId = -1;
    Observable<bool> fullscreen{false};
    // Plain: set on minimise, cleared on maximise and unmaximise.
    bool isMinimized = false;
    Observable<bool> maximized{false};
    Observable<bool> showTabBar{true};
    Observable<double> resizeEdgeSize{5.0};
    Observable<double> windowBorderWidth{0.0};
    Observable<SvcStatus> svcStatus{SvcStatus::notReady};
    Observable<int> videoConnCount{0};
    Observable<bool> isFocused{false};
    Observable<bool> isPortrait{false};
    Observable<QString> updateUrl{QString()};
    QString inputSource;

    // Enters or leaves fullscreen; with procWnd the window itself is told to change.
    void setFullscreen(bool value, bool procWnd = true);
    void procFullscreenNative(bool apply);
    double refreshResizeEdgeSize();
    void setMaximized(bool value);
    double tabBarHeight() const { return fullscreen.value() ? 0.0 : 28.0; }

    QString getInputSource(bool force = false);
    QCoro::Task<void> setInputSource(QUuid sessionId, QString value);

    void resetLastResolutionGroupValues(const QString &peerId);
    void setLastResolutionGroupValue(const QString &peerId, int display, const std::optional<QString> &value);
    std::optional<QString> getLastResolutionGroupValue(const QString &peerId, int display) const;

private:
    WindowContext &_window;
    QMap<QString, QMap<int, std::optional<QString>>> _lastResolutionGroupValues;
};
