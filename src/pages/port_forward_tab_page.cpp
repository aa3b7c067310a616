#include "pages/port_forward_tab_page.h"

#include "foundation/window_helpers.h"
#include "pages/peer_tabs_view.h"
#include "pages/port_forward_page.h"
#include "widgets/tabbar_widget.h"
#include "foundation/desktop_tab_controller.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QJsonArray>
#include <QJsonDocument>

PortForwardTabPage::PortForwardTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent)
    : PeerTabsPage(window, params, DesktopTabType::portForward, parent), _isRDP(params.value(QStringLiteral("isRDP")).toBool(false))
{
    setObjectName(QStringLiteral("portForwardTabPage"));
    if (params.value(QStringLiteral("id")).isString())
        addTab(params, _isRDP);
    _tabView = fillWithPeerTabs(this, window, _controller);
}

PortForwardPage *PortForwardTabPage::pageOf(const QString &key) const
{
    return qobject_cast<PortForwardPage *>(_controller->page(key));
}

void PortForwardTabPage::addTab(const QJsonObject &params, bool isRDP)
{
    QString error;
    const std::optional<SessionRequest> request = sessionRequestFromJson(params, &error);
    if (!request) {
        debugPrint(QStringLiteral("port forward: %1").arg(error));
        return;
    }
    const QString id = request->id;
    PortForwardPageArgs args;
    args.request = *request;
    args.request.type = WindowType::PortForward;
    args.request.isRDP = isRDP;
    args.tabController = _controller;
    TabInfo tab;
    tab.key = id;
    tab.label = id;
    tab.selectedIcon = QIcon(QStringLiteral(":/assets/files/forward_filled.svg"));
    tab.unselectedIcon = QIcon(QStringLiteral(":/assets/files/forward.svg"));
    tab.closable = true;
    QPointer<DesktopTabController> controller(_controller);
    tab.onClose = [controller, id] {
        if (controller)
            controller->closeBy(id);
    };
    tab.page = new PortForwardPage(_window, args);
    _controller->add(tab);
}

Task<QJsonValue> PortForwardTabPage::handleCall(QString method, QJsonValue args, int fromWindowId)
{
    QPointer<PortForwardTabPage> self(this);
    const QString argText = method == QLatin1String("new_port_forward") ? QStringLiteral("<session request>")
                            : args.isString()                           ? args.toString()
                                              : QString::fromUtf8(QJsonDocument(QJsonArray{args}).toJson(QJsonDocument::Compact));
    debugPrint(QStringLiteral("[Port Forward] call %1 with args %2 from window %3").arg(method, argText, QString::number(fromWindowId)));
    if (method == QLatin1String("new_port_forward")) {
        const QJsonDocument doc = QJsonDocument::fromJson(args.toString().toUtf8());
        if (!doc.isObject())
            throw std::invalid_argument("the port forward request is not a JSON object");
        const QJsonObject request = doc.object();
        const QString id = request.value(QStringLiteral("id")).toString();
        co_await whileAlive(self, windowOnTop(&_window, windowId()));
        if (_controller->indexOfKey(id) < 0)
            addTab(request, request.value(QStringLiteral("isRDP")).toBool(false));
        else
            debugPrint(QStringLiteral("port forward %1 exists").arg(id));
    } else {
        handleSharedCall(method);
    }
    co_return QJsonValue();
}
