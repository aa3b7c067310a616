#pragma once

#include "pages/peer_tabs_page.h"
#include "base/task.h"

#include <QJsonObject>
#include <QJsonValue>

#include <qcoro/qcorotask.h>

class PortForwardPage;

// The port-forwarding window's tab page: one tab per peer; a request for a peer that has a
// tab only raises the window. Its close button ends every forwarding at once, without asking.
class PortForwardTabPage : public PeerTabsPage {
    Q_OBJECT
public:
    PortForwardTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);

    PortForwardPage *pageOf(const QString &key) const;
    Task<QJsonValue> handleCall(QString method, QJsonValue args, int fromWindowId);

protected:
    bool asksBeforeClosingTabs() const override { return false; }

private:
    void addTab(const QJsonObject &params, bool isRDP);

    bool _isRDP = false;
};
