#pragma once

#include "pages/peer_tabs_page.h"
#include "base/task.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class PopupMenuHost;
class RemotePage;

// The remote-desktop window's tab page: one tab per session, created from the launch
// parameters and from other windows' "new_remote_desktop" calls; answers the window's named
// calls and offers each tab's menu.
class ConnectionTabPage : public PeerTabsPage {
    Q_OBJECT
public:
    ConnectionTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);

    RemotePage *pageOf(const QString &key) const;

    Task<QJsonValue> remoteMethodHandler(QString method, QJsonValue args, int fromWindowId);
    void updateRemoteCount();
    // The entries of the tab menu of `key` (labels translated), for the menu and for tests.
    struct MenuItem {
        QString label; // empty: divider
        std::function<void()> action;
        bool closeOnSelect = false;
    };
    QList<MenuItem> tabMenuItems(const QString &key, std::function<void()> closeMenu);
    QWidget *tabMenuBuilder(const QString &key, std::function<void()> closeMenu, PopupMenuHost *host);

protected:
    void beforeWindowCloses() override { disposeRemovedPages(); }
    void tabSelected(const QString &key) override;
    void tabRemoved(const QString &key) override;

private:
    // Opens a tab from launch parameters or a call's JSON; throws on a bad session id.
    void addSessionTab(const QJsonObject &params);
    // Pages of removed tabs wait for their deferred deletion; before the window goes they are
    // deleted at once, while the window can still close their sessions.
    void disposeRemovedPages();

    QList<QPointer<RemotePage>> _pages;
};
