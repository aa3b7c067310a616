/*
 * Keeps the tabs of the port-forwarding window, with the peer's id as the key of its tab. The
 * first tab comes from the window's parameters, later ones from newSession when another window
 * asks for a peer. Closing and the title come from PeerTabsPage, the tab view from
 * fillWithPeerTabs.
 */
#include "pages/port_forward_tab_page.h"

#include "foundation/window_helpers.h"
#include "pages/peer_tabs_view.h"
#include "pages/port_forward_page.h"
#include "widgets/controls/tabbar_widget.h"
#include "foundation/desktop_tab_controller.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QPointer>

PortForwardTabPage::PortForwardTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent)
    : PeerTabsPage(window, params, DesktopTabType::portForward, parent), _isRDP(params.value(QStringLiteral("isRDP")).toBool(false))
{
    setObjectName(QStringLiteral("portForwardTabPage"));
    if (params.value(QStringLiteral("id")).isString()) {
        QString error;
        // A request that cannot be read is logged, and the window opens without a tab.
        if (const std::optional<SessionRequest> request = sessionRequestFromJson(params, &error))
            addTab(*request, _isRDP);
        else
            debugPrint(QStringLiteral("port forward: %1").arg(error));
    }
    // Comes last because calls from other windows are answered from here on; by then the first tab
    // is in the controller and newSession can find it.
    _tabView = fillWithPeerTabs(this, window, _controller);
}

PortForwardPage *PortForwardTabPage::pageOf(const QString &key) const
{
    return qobject_cast<PortForwardPage *>(_controller->page(key));
}

// Callers make sure that the peer has no tab yet. The isRDP argument overrides what the request
// says.
void PortForwardTabPage::addTab(const SessionRequest &request, bool isRDP)
{
    const QString id = request.id;
    PortForwardPageArgs args;
    args.request = request;
    args.request.type = WindowType::PortForward;
    args.request.isRDP = isRDP;
    args.tabController = _controller;
    TabInfo tab;
    tab.key = id;
    tab.label = id;
    tab.selectedIcon = QIcon(QStringLiteral(":/assets/files/forward_filled.svg"));
    tab.unselectedIcon = QIcon(QStringLiteral(":/assets/files/forward.svg"));
    tab.closable = true;
    // The tab keeps this callback, so it holds the controller weakly.
    QPointer<DesktopTabController> controller(_controller);
    tab.onClose = [controller, id] {
        if (controller)
            controller->closeBy(id);
    };
    tab.page = new PortForwardPage(_window, args);
    _controller->add(tab);
}

Task<void> PortForwardTabPage::rebuild()
{
    debugPrint(QStringLiteral("[Port Forward] call rebuild"));
    rebuildWindow();
    co_return;
}

// The request is taken by value because it is used again after the wait.
Task<void> PortForwardTabPage::newSession(SessionRequest request)
{
    // The request may carry its password: only its peer goes to the log.
    debugPrint(QStringLiteral("[Port Forward] call newSession(%1)").arg(request.id));
    QPointer<PortForwardTabPage> self(this);
    co_await whileAlive(self, windowOnTop(&_window, windowId()));
    // Looked up after the wait, so a tab that was added meanwhile is found and no second one is
    // made.
    if (_controller->indexOfKey(request.id) < 0)
        addTab(request, request.isRDP.value_or(false));
    else
        debugPrint(QStringLiteral("port forward %1 exists").arg(request.id));
}

Task<bool> PortForwardTabPage::activeSession(QString)
{
    // A request for a peer with a tab only raises the window (newSession).
    co_return false;
}
