/*
 * Holds one window's fullscreen, maximized and input-source state and derives the tab bar, resize
 * edge and border width from it. setFullscreen() and setMaximized() are the ways in, and both
 * recompute the edge through refreshResizeEdgeSize(). Fullscreen takes precedence: while it is on,
 * changes of the maximized state are ignored. The resolution values are a separate store, keyed by
 * peer and then by display.
 */
#include "foundation/state_global.h"

#include "foundation/native/multi_window_facility.h"
#include "foundation/platform_ffi.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QPointer>

QString windowTypeText(WindowType type)
{
    return QStringLiteral("WindowType.") + windowTypeName(type);
}

StateGlobal::StateGlobal(WindowContext &window, QObject *parent) : QObject(parent), _window(window)
{
    // A window without an id leaves windowId at its initial value.
    if (window.windowId())
        windowId = *window.windowId();
}

void StateGlobal::setFullscreen(bool value, bool procWnd)
{
    if (value == fullscreen.value())
        return;
    // Must be set before procFullscreenNative(), which reads the stored value and takes no target
    // state of its own.
    fullscreen.setValue(value);
    showTabBar.setValue(!value);
    procFullscreenNative(procWnd);
}

void StateGlobal::procFullscreenNative(bool apply)
{
    const double edge = refreshResizeEdgeSize();
    debugPrint(QStringLiteral("fullscreen: %1, resizeEdgeSize: %2")
                   .arg(fullscreen.value() ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(QString::number(edge, 'f', 1)));
    windowBorderWidth.setValue(fullscreen.value() ? 0.0 : kWindowBorderWidth);
    // With apply false only the derived values change and the native window is left alone.
    if (apply) {
        if (MultiWindowFacility *facility = _window.facility())
            facility->setFullscreen(windowId, fullscreen.value());
    }
}

double StateGlobal::refreshResizeEdgeSize()
{
    // There is nothing to drag in a window that fills the screen, so either state gives 0.
    const double edge = (fullscreen.value() || maximized.value()) ? 0.0 : 5.0;
    resizeEdgeSize.setValue(edge);
    return edge;
}

void StateGlobal::setMaximized(bool value)
{
    // Otherwise un-maximizing during fullscreen would bring the border back.
    if (fullscreen.value())
        return;
    if (value != maximized.value()) {
        maximized.setValue(value);
        refreshResizeEdgeSize();
    }
    windowBorderWidth.setValue(value ? 0.0 : kWindowBorderWidth);
}

QString StateGlobal::getInputSource(bool force)
{
    // An empty cached value counts as not read yet; force asks the core again in any case.
    if (!force && !inputSource.isEmpty())
        return inputSource;
    inputSource = _window.platformFFI().ffiBind().mainGetInputSource();
    return inputSource;
}

Task<void> StateGlobal::setInputSource(QUuid sessionId, QString value)
{
    QPointer<StateGlobal> self(this);
    co_await whileAlive(self, _window.platformFFI().ffiBind().mainSetInputSource(sessionId, value));
    // Read back from the core instead of storing value, so the cache holds what the core reports
    // after the change.
    inputSource = _window.platformFFI().ffiBind().mainGetInputSource();
}

void StateGlobal::resetLastResolutionGroupValues(const QString &peerId)
{
    // Drops the values of all the peer's displays at once.
    _lastResolutionGroupValues[peerId] = {};
}

void StateGlobal::setLastResolutionGroupValue(const QString &peerId, int display, const std::optional<QString> &value)
{
    _lastResolutionGroupValues[peerId][display] = value;
}

std::optional<QString> StateGlobal::getLastResolutionGroupValue(const QString &peerId, int display) const
{
    const auto peer = _lastResolutionGroupValues.constFind(peerId);
    if (peer == _lastResolutionGroupValues.constEnd())
        return std::nullopt;
    const auto entry = peer->constFind(display);
    // A stored nullopt and a display never set look the same to the caller.
    return entry == peer->constEnd() ? std::nullopt : *entry;
}

StateGlobal &WindowContext::stateGlobal()
{
    // Created on first use with the window as QObject parent, which deletes it.
    if (!_stateGlobal)
        _stateGlobal = new StateGlobal(*this, this);
    return *_stateGlobal;
}
