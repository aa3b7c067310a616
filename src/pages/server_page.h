#pragma once

#include "foundation/window_root.h"

#include <QWidget>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class ConnectionManager;
class WindowContext;

// The root view of the connection-manager window: hands the window-wide session object's
// events to its models, owns the close path (every connection is closed before the window
// goes) and shows the connection manager inside the window's border.
class DesktopServerPage : public QWidget, public WindowRoot {
    Q_OBJECT
public:
    explicit DesktopServerPage(WindowContext &window, QWidget *parent = nullptr);

    // This window has no wrapper at its root: a language change (the main window's choice,
    // told by the core) reaches every widget of the page from here.
    void rebuildWindow() override;

    ConnectionManager *connectionManager() const { return _cm; }
    // The window manager's close event.
    Task<void> onWindowClose();

private:
    void onRemoveId();

    WindowContext &_window;
    ConnectionManager *_cm;
    bool _closing = false;
};
