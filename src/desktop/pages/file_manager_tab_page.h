#pragma once

#include "common/window_context.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QWidget>

#include <qcoro/qcorotask.h>

class DesktopTab;
class DesktopTabController;
class FileManagerPage;

// The file-transfer window's tab page: one tab per peer, from the launch parameters and from
// the main window's "new_file_transfer" calls; answers the window's named calls and decides
// whether the close button may close the window.
class FileManagerTabPage : public QWidget {
    Q_OBJECT
public:
    FileManagerTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);
    ~FileManagerTabPage() override;

    int windowId() const;
    DesktopTabController *controller() const { return _controller; }
    DesktopTab *tabView() const { return _tabView; }
    FileManagerPage *pageOf(const QString &key) const;

    QCoro::Task<QJsonValue> handleCall(QString method, QJsonValue args, int fromWindowId);
    QCoro::Task<bool> handleWindowCloseButton();
    void onRemoveId();

private:
    void addTab(const QJsonObject &params);

    WindowContext &_window;
    QJsonObject _params;
    DesktopTabController *_controller;
    DesktopTab *_tabView = nullptr;
};
