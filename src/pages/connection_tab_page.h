#pragma once

#include "pages/peer_tabs_page.h"
#include "foundation/window_calls.h"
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
// parameters and from the main window's newSession calls; answers the window's calls and
// offers each tab's menu.
class ConnectionTabPage : public PeerTabsPage, public RemoteWindowCalls {
    Q_OBJECT
public:
    ConnectionTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent = nullptr);

    RemotePage *pageOf(const QString &key) const;

    // The calls of the other windows.
    Task<void> rebuild() override;
    Task<void> newSession(SessionRequest request) override;
    Task<bool> activeSession(QString peerId) override;
    Task<bool> activeDisplaySession(QString peerId, int display) override;
    Task<QStringList> remoteList() override;
    Task<std::optional<QString>> cachedSessionData(QString peerId, bool close) override;
    Task<void> setFullscreen(bool on) override;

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
    // Opens a tab for the request (or brings forward the peer's tab); throws on a request
    // without peer or with a bad session id.
    void addSessionTab(const SessionRequest &request);
    // Pages of removed tabs wait for their deferred deletion; before the window goes they are
    // deleted at once, while the window can still close their sessions.
    void disposeRemovedPages();

    QList<QPointer<RemotePage>> _pages;
};
