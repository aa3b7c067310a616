/*
 * Keeps one window's state and the widths derived from it, and caches the core's input source and
 * the resolution chosen per peer and display. Changes of fullscreen and maximised recompute the
 * widths through one shared helper, and the native window follows only for fullscreen, through the
 * multi-window facility. A window context makes its state on first use.
 */
#include "foundation/window_state.h"

#include "foundation/native/multi_window_facility.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QPointer>

QString windowTypeText(WindowType type)
{
    return QStringLiteral("WindowType.") + windowTypeName(type);
}

WindowState::WindowState(WindowContext &window, QObject *parent) : QObject(parent), _window(window)
{
    if (window.windowId())
        windowId = *window.windowId();
}

void WindowState::setFullscreen(bool value, bool procWnd)
{
    // Asking for the state already held ends here, so neither the widths nor the native window is
    // touched again.
    if (value == fullscreen.value())
        return;
    // Set before procFullscreenNative, which reads this value rather than taking it as an
    // argument.
    fullscreen.setValue(value);
    showTabBar.setValue(!value);
    procFullscreenNative(procWnd);
}

void WindowState::procFullscreenNative(bool apply)
{
    const double edge = refreshResizeEdgeSize();
    debugPrint(QStringLiteral("fullscreen: %1, resizeEdgeSize: %2")
                   .arg(fullscreen.value() ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(QString::number(edge, 'f', 1)));
    windowBorderWidth.setValue(fullscreen.value() ? 0.0 : kWindowBorderWidth);
    if (apply) {
        if (MultiWindowFacility *facility = _window.facility())
            facility->setFullscreen(windowId, fullscreen.value());
    }
}

double WindowState::refreshResizeEdgeSize()
{
    // Either state alone removes the edge: a window that leaves fullscreen while still maximised
    // stays at 0.0, and gets 5.0 only once unmaximised.
    const double edge = (fullscreen.value() || maximized.value()) ? 0.0 : 5.0;
    resizeEdgeSize.setValue(edge);
    return edge;
}

void WindowState::setMaximized(bool value)
{
    // Fullscreen wins: a maximise change that arrives meanwhile is dropped and the stored value
    // stays as it was.
    if (fullscreen.value())
        return;
    if (value != maximized.value()) {
        maximized.setValue(value);
        refreshResizeEdgeSize();
    }
    windowBorderWidth.setValue(value ? 0.0 : kWindowBorderWidth);
}

QString WindowState::getInputSource(bool force)
{
    if (!force && !inputSource.isEmpty())
        return inputSource;
    inputSource = _window.coreBridge().binding().mainGetInputSource();
    return inputSource;
}

Task<void> WindowState::setInputSource(QUuid sessionId, QString value)
{
    QPointer<WindowState> self(this);
    co_await whileAlive(self, _window.coreBridge().binding().mainSetInputSource(sessionId, value));
    // Read back from the core instead of keeping `value`, so the cache holds what the core now
    // reports.
    inputSource = _window.coreBridge().binding().mainGetInputSource();
}

void WindowState::resetLastResolutionGroupValues(const QString &peerId)
{
    _lastResolutionGroupValues[peerId] = {};
}

void WindowState::setLastResolutionGroupValue(const QString &peerId, int display, const std::optional<QString> &value)
{
    _lastResolutionGroupValues[peerId][display] = value;
}

std::optional<QString> WindowState::getLastResolutionGroupValue(const QString &peerId, int display) const
{
    const auto peer = _lastResolutionGroupValues.constFind(peerId);
    if (peer == _lastResolutionGroupValues.constEnd())
        return std::nullopt;
    const auto entry = peer->constFind(display);
    // A stored empty value and a missing entry look the same to the caller.
    return entry == peer->constEnd() ? std::nullopt : *entry;
}

WindowState &WindowContext::windowState()
{
    if (!_windowState)
        _windowState = new WindowState(*this, this);
    return *_windowState;
}
