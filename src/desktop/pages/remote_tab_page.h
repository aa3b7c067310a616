#pragma once

#include "common/window_context.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class DesktopTab;
class DesktopTabController;
class PopupMenuHost;
class RemotePage;

// The remote-desktop window's tab page: one tab per session, created from the launch
// parameters and from other windows' "new_remote_desktop" calls; answers the window's named
// calls, decides whether the close button may close the window, and closes the window when
// its last tab is gone.
class ConnectionTabPage : public QWidget {
    Q_OBJECT
public:
    ConnectionTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);
    ~ConnectionTabPage() override;

    int windowId() const;
    DesktopTabController *controller() const { return _controller; }
    DesktopTab *tabView() const { return _tabView; }
    RemotePage *pageOf(const QString &key) const;

    QCoro::Task<QJsonValue> _remoteMethodHandler(QString method, QJsonValue args, int fromWindowId);
    QCoro::Task<bool> handleWindowCloseButton();
    void onRemoveId(const QString &key);
    void _update_remote_count();
    // The entries of the tab menu of `key` (labels translated), for the menu and for tests.
    struct MenuItem {
        QString label; // empty: divider
        std::function<void()> action;
        bool closeOnSelect = false;
    };
    QList<MenuItem> tabMenuItems(const QString &key, std::function<void()> closeMenu);
    QWidget *_tabMenuBuilder(const QString &key, std::function<void()> closeMenu, PopupMenuHost *host);
    // The attempts of closing the window once its last tab went (at most 20, 100 ms apart).
    QCoro::Task<void> loopCloseWindow();
    int closeAttempts() const { return _closeAttempts; }

private:
    // Opens a tab from launch parameters or a call's JSON; throws on a bad session id.
    void addSessionTab(const QJsonObject &params);
    // Pages of removed tabs wait for their deferred deletion; before the window goes they are
    // deleted at once, while the window can still close their sessions.
    void disposeRemovedPages();
    void onSelected(const QString &key);

    WindowContext &_window;
    QJsonObject _params;
    DesktopTabController *_controller;
    DesktopTab *_tabView = nullptr;
    int _closeAttempts = 0;
    QList<QPointer<RemotePage>> _pages;
};
