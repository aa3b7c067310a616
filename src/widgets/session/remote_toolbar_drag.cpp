/*
 * Keeps the handle's place as a fraction, read from a session option and written back after a
 * drag; its limits come from local options. startDrag and finishDrag work as a pair: the first
 * swaps the handle for a picture of it and sets _dragging, the second turns the picture's last
 * position into a new fraction. The same flag holds back the hide timer, so a drag that outlasts
 * the timer leaves the toolbar in place until finishDrag starts it anew.
 */
#include "widgets/session/remote_toolbar.h"
#include "widgets/session/audio_input.h"

#include "foundation/native/multi_window_facility.h"
#include "widgets/session/open_session.h"
#include "widgets/dialogs/msg_box.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/dialogs/audit_dialog.h"
#include "widgets/session/custom_image_quality_dialog.h"
#include "widgets/session/os_account_dialog.h"
#include "widgets/session/os_password_dialog.h"
#include "widgets/session/restart_remote_device_dialog.h"
#include "widgets/session/session_state_dialogs.h"
#include "widgets/session/switch_sides_dialog.h"
#include "foundation/my_theme.h"
#include "foundation/shared_state.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "widgets/session/remote_toolbar_state.h"
#include "widgets/session/toolbar_shadow.h"
#include "models/session/canvas_model.h"
#include "models/shared/session_state.h"
#include "models/session/input_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/session/quality_monitor_model.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "foundation/multi_window_manager.h"

#include <QLabel>

#include "widgets/plugin/plugin_items.h"

#include "widgets/session/remote_toolbar_parts.h"
#include "base/task.h"
#include "base/while_alive.h"

// The toolbar's drag handle (moving it along the top edge) and its auto-hide.

using namespace remote_toolbar_parts;

void RemoteToolbar::setCursorOverImage(bool over)
{
    if (over)
        triggerAutoHide();
    _cursorOverImage = over;
}

void RemoteToolbar::triggerAutoHide()
{
    // Starting a running QTimer restarts it, so a repeated call pushes the hiding back by a full
    // interval.
    _hideTimer.start();
}

void RemoteToolbar::onHideTimer()
{
    if (!_state || _state->pin())
        return;
    // These are read when the timer fires, not when it was started, so a pointer that has left the
    // image by then keeps the toolbar shown.
    if (_state->show.value() && _cursorOverImage && !_dragging)
        _state->show.setValue(false);
}

// ---------------------------------------------------------------------------------------------
// Drag handle position

Task<void> RemoteToolbar::loadDragX()
{
    if (!_session)
        co_return;
    QPointer<RemoteToolbar> self(this);
    const std::optional<QString> text =
        co_await whileAlive(self, _session->bind().sessionGetOption(_session->sessionId, QStringLiteral("remote-menubar-drag-x")));
    bool ok = false;
    const double v = text.value_or(QStringLiteral("0.5")).trimmed().toDouble(&ok);
    _fractionX = ok ? v : 0.5;
    relayout();
}

void RemoteToolbar::loadDragBounds()
{
    TessavonImpl &bind = _window.coreBridge().binding();
    for (auto [key, target] :
         {std::pair{QStringLiteral("remote-menubar-drag-left"), &_left}, std::pair{QStringLiteral("remote-menubar-drag-right"), &_right}}) {
        bool ok = false;
        const double v = bind.mainGetLocalOption(key).trimmed().toDouble(&ok);
        // A missing or malformed limit leaves the member as it is and stores that value, so an
        // untouched right limit is written as "1.0".
        if (ok)
            *target = v;
        else
            runDetached(bind.mainSetLocalOption(key, QString::number(*target, 'f', 1)));
    }
}

void RemoteToolbar::startDrag()
{
    _dragging = true;
    _dragStartX = _handle->x();
    delete _dragImage;
    _dragImage = new QLabel(this);
    _dragImage->setObjectName(QStringLiteral("dragImage"));
    _dragImage->setPixmap(_handle->grab());
    _dragImage->setGeometry(_handle->geometry());
    _dragImage->show();
    _handle->hide();
}

void RemoteToolbar::finishDrag(double imageLeft)
{
    const double free = double(width() - _handle->width());
    // The move counts as a share of the free width. With a toolbar 1000 wide and a handle 100
    // wide, 900 is free, so a drag from 450 to 540 adds 0.1. No free width means no move, which
    // also avoids a division by zero.
    double fraction = _fractionX + (free > 0 ? (imageLeft - _dragStartX) / free : 0);
    if (fraction < _left)
        fraction = _left;
    if (fraction > _right)
        fraction = _right;
    _fractionX = fraction;
    if (_session)
        runDetached(_session->bind().sessionPeerOption(_session->sessionId, QStringLiteral("remote-menubar-drag-x"), QString::number(fraction)));
    delete _dragImage;
    // startDrag deletes whatever this points to, so it must not keep the old address.
    _dragImage = nullptr;
    _dragging = false;
    _handle->show();
    relayout();
    if (_state && _state->show.value())
        triggerAutoHide();
}

// ---------------------------------------------------------------------------------------------
// Layout
