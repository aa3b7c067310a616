#pragma once

#include "pages/peer_tabs_page.h"
#include "foundation/window_calls.h"
#include "base/task.h"

#include <QJsonObject>
#include <QJsonValue>

#include <qcoro/qcorotask.h>

class PortForwardPage;

// The port-forwarding window's tab page: one tab per peer; a request for a peer that has a
// tab only raises the window. Its close button ends every forwarding at once, without asking.
class PortForwardTabPage : public PeerTabsPage, public SessionWindowCalls {
    Q_OBJECT
public:
    PortForwardTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);

    PortForwardPage *pageOf(const QString &key) const;
    // The calls of the other windows.
    Task<void> rebuild() override;
    Task<void> newSession(SessionRequest request) override;
    Task<bool> activeSession(QString peerId) override;

protected:
    bool asksBeforeClosingTabs() const override { return false; }

private:
    void addTab(const SessionRequest &request, bool isRDP);

    bool _isRDP = false;
};
