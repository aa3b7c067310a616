#pragma once

#include "foundation/window_context.h"

#include <QJsonObject>
#include <QWidget>

class FileManagerTabPage;

// The root view of a file-transfer window: the window's tab page inside a thin border.
class DesktopFileTransferScreen : public QWidget {
    Q_OBJECT
public:
    DesktopFileTransferScreen(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);
    FileManagerTabPage *tabPage() const { return _tabPage; }

private:
    FileManagerTabPage *_tabPage;
};
