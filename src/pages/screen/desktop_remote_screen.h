#pragma once

#include "foundation/window_context.h"

#include <QJsonObject>
#include <QWidget>

class ConnectionTabPage;

// The root view of a remote-desktop window: initialises the keyboard input source and shows
// the window's tab page.
class DesktopRemoteScreen : public QWidget {
    Q_OBJECT
public:
    DesktopRemoteScreen(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);
    ConnectionTabPage *tabPage() const { return _tabPage; }

private:
    ConnectionTabPage *_tabPage;
};
