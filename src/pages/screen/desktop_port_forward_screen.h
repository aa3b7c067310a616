#pragma once

#include "foundation/window_context.h"

#include <QJsonObject>
#include <QWidget>

class PortForwardTabPage;

// The root view of a port-forwarding window: the window's tab page inside a thin border.
class DesktopPortForwardScreen : public QWidget {
    Q_OBJECT
public:
    DesktopPortForwardScreen(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);
    PortForwardTabPage *tabPage() const { return _tabPage; }

private:
    PortForwardTabPage *_tabPage;
};
