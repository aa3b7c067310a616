/*
 * Resizes the session window to suit the remote picture and tells whether that can be done.
 * updateScreen() asks the main window for the screen data and stores it; isWindowCanBeAdjusted()
 * reads the stored value without asking again, while doAdjustWindow() refreshes it first. The
 * geometry itself is worked out by windowCanBeAdjusted() and adjustedWindowFrame(); the code here
 * gathers their inputs and applies the result.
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

#include "widgets/plugin/plugin_items.h"

#include "widgets/session/remote_toolbar_parts.h"
#include "base/task.h"
#include "base/while_alive.h"

// Fitting the window to the remote screen.

using namespace remote_toolbar_parts;

Task<void> RemoteToolbar::updateScreen()
{
    QPointer<RemoteToolbar> self(this);
    auto ask = [](MainWindowCalls &main) { return main.windowInfo(); };
    // The toolbar can be destroyed during the wait, so whileAlive gets a guarded pointer to it.
    _screenInfo = co_await whileAlive(self, _window.multiWindowManager().callMain(ask));
}

bool RemoteToolbar::isWindowCanBeAdjusted() const
{
    if (!_session)
        return false;
    const CanvasModel *cm = _session->canvasModel();
    const QString style = cm->lastViewStyle.style;
    // _screenInfo is passed as it stands and may still be empty, so the answer depends on an
    // earlier updateScreen().
    return windowCanBeAdjusted(style, _window.sharedValues().remoteCount.value(), _screenInfo, _window.windowState().fullscreen.value(),
                               QSizeF(cm->leftToEdge() + cm->rightToEdge(), cm->topToEdge() + cm->bottomToEdge()),
                               QSizeF(cm->getDisplayWidth(), cm->getDisplayHeight()));
}

Task<void> RemoteToolbar::doAdjustWindow()
{
    QPointer<RemoteToolbar> self(this);
    co_await whileAlive(self, updateScreen());
    // Both are needed below: the new frame is computed from the screen and from the session's
    // canvas.
    if (!_screenInfo || !_session)
        co_return;
    // Fullscreen is switched off before the frame and the view size are read, since both are
    // inputs of the new frame.
    setFullscreen(false);
    MultiWindowFacility *facility = _window.facility();
    const int id = _window.windowState().windowId;
    QRect frame;
    try {
        // With a facility the window is addressed by its id, otherwise through Qt. The result is
        // set further down by the same choice.
        frame = facility ? facility->frame(id) : window()->frameGeometry();
    } catch (const std::exception &e) {
        // Without the current frame there is nothing to compute from, so no new frame is set.
        debugPrint(QStringLiteral("adjust window: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    const CanvasModel *cm = _session->canvasModel();
    AdjustInput in;
    in.frame = QRectF(frame);
    // Qt's size() leaves out the window decorations that frameGeometry() includes, so the two are
    // passed separately.
    in.viewSize = window()->size();
    in.displaySize = QSizeF(cm->getDisplayWidth(), cm->getDisplayHeight());
    in.canvasScale = cm->scale();
    in.leftToEdge = cm->leftToEdge();
    in.rightToEdge = cm->rightToEdge();
    in.topToEdge = cm->topToEdge();
    in.bottomToEdge = cm->bottomToEdge();
    in.screen = *_screenInfo;
    in.fullscreen = _window.windowState().fullscreen.value();
    const QRect target = adjustedWindowFrame(in).toRect();
    if (facility)
        facility->setFrame(id, target);
    else
        window()->setGeometry(target);
    // The window now has a frame of its own choosing, so the stored state must not go on calling
    // it maximized.
    _window.windowState().setMaximized(false);
}
