#pragma once

#include "foundation/desktop_tab_controller.h"
#include "foundation/window_context.h"
#include "base/task.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class DesktopTab;

// What the windows with one tab per peer (remote desktop, file transfer, port forwarding)
// share: the window's tab controller, the title that follows the selected tab, the close
// button's answer and the closing of the window once its last tab went on its own.
//
// Closing, one way for all of them:
// - the close button with at most one tab clears the tabs and lets the window close; with
//   more tabs it first asks "Disconnect all devices?" when the window asks at all and the
//   user has not switched the question off;
// - removing the last tab by itself closes the window through the multi-window facility,
//   retried a few times (a close can be refused while the window is busy) until the window
//   is hidden or a new tab arrived meanwhile; clearing all tabs at once does not close it.
class PeerTabsPage : public QWidget {
    Q_OBJECT
public:
    ~PeerTabsPage() override;

    int windowId() const;
    DesktopTabController *controller() const { return _controller; }
    DesktopTab *tabView() const { return _tabView; }

    // The close button of the window: true when the window may close (its tabs are gone).
    Task<bool> handleWindowCloseButton();
    // The controller's removal of one tab.
    void onRemoveId(const QString &key);
    // The attempts of closing the window once its last tab went (at most 20, 100 ms apart).
    Task<void> loopCloseWindow();
    int closeAttempts() const { return _closeAttempts; }

protected:
    PeerTabsPage(WindowContext &window, const QJsonObject &params, DesktopTabType tabType, QWidget *parent);

    // Whether the close button asks before closing several tabs.
    virtual bool asksBeforeClosingTabs() const { return true; }
    // Runs once the tabs are cleared by the close button and before each close of the window
    // after its last tab went.
    virtual void beforeWindowCloses() {}
    // Completes once the sessions of the removed tabs have closed in the native core (or a
    // page cannot tell): the window goes only after that, so that its bridge is still there
    // for their last calls.
    virtual Task<void> untilTabsClosed() { co_return; }
    // A tab was selected: the window's title names its peer.
    virtual void tabSelected(const QString &key);
    // A tab was removed (after the window started closing when it was the last).
    virtual void tabRemoved(const QString &key);
    // Builds the window anew (WindowCalls::rebuild).
    void rebuildWindow();

    WindowContext &_window;
    QJsonObject _params;
    DesktopTabController *_controller;
    DesktopTab *_tabView = nullptr;

private:
    // The window's title names this tab's peer (again: also when it named it already).
    void nameWindowAfter(const QString &key, bool again);

    int _closeAttempts = 0;
    QString _titledAfter;
};
