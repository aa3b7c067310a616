#pragma once

#include "common/window_context.h"

#include <QWidget>

// The main window's content until its tab page exists: the application name, a peer-ID
// entry that groups digits as they are typed, and buttons that open a remote-desktop, a
// file-transfer or a port-forward session through connect.
class MainWindowPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowPlaceholder(WindowContext &window, QWidget *parent = nullptr);
};
