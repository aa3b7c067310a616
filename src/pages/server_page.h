#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class ConnectionManager;
class WindowContext;

// The root view of the connection-manager window: hands the window-wide session object's
// events to its models, owns the close path (every connection is closed before the window
// goes) and shows the connection manager inside the window's border.
class DesktopServerPage : public QWidget {
    Q_OBJECT
public:
    explicit DesktopServerPage(WindowContext &window, QWidget *parent = nullptr);

    ConnectionManager *connectionManager() const { return _cm; }
    // The window manager's close event.
    QCoro::Task<void> onWindowClose();

private:
    void onRemoveId();

    WindowContext &_window;
    ConnectionManager *_cm;
    bool _closing = false;
};
