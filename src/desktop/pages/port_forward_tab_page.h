#pragma once

#include "common/window_context.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QWidget>

#include <qcoro/qcorotask.h>

class DesktopTab;
class DesktopTabController;
class PortForwardPage;

// The port-forwarding window's tab page: one tab per peer; a request for a peer that has a
// tab only raises the window.
class PortForwardTabPage : public QWidget {
    Q_OBJECT
public:
    PortForwardTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);
    ~PortForwardTabPage() override;

    int windowId() const;
    DesktopTabController *controller() const { return _controller; }
    PortForwardPage *pageOf(const QString &key) const;
    QCoro::Task<QJsonValue> handleCall(QString method, QJsonValue args, int fromWindowId);
    QCoro::Task<bool> handleWindowCloseButton();

private:
    void addTab(const QJsonObject &params, bool isRDP);

    WindowContext &_window;
    QJsonObject _params;
    bool _isRDP = false;
    DesktopTabController *_controller;
    DesktopTab *_tabView = nullptr;
};
