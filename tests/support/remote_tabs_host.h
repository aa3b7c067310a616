#pragma once

// A remote-desktop window's context and its tab page in a plain shown widget, against the
// stand-in core: what the remote page and frame path tests drive.

#include "app/layer_wiring.h"
#include "foundation/root_overlay.h"
#include "foundation/window_context.h"
#include "pages/connection_tab_page.h"
#include "foundation/desktop_tab_controller.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "base/detached_task.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>
#include <QtTest>
#include <memory>

struct RemoteTabsHost {
    std::unique_ptr<WindowContext> window;
    std::unique_ptr<QWidget> host;
    ConnectionTabPage *tabs = nullptr;

    // Once per test program: the window's context, started as a remote-desktop window's is.
    // The sessions show their dialogs, as in the program; the pages have the floating toolbar
    // when asked.
    void startWindow(TestToolbar toolbar = TestToolbar::none)
    {
        window = std::make_unique<WindowContext>(testServices(toolbar), DesktopType::remote, 1);
        window->setWindowType(WindowType::RemoteDesktop);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("remote")));
    }
    // Per test: a fresh tab page of that size, shown.
    void showTabs(QSize size)
    {
        CoreTestApi::instance().reset();
        host = std::make_unique<QWidget>();
        host->resize(size);
        tabs = new ConnectionTabPage(*window, QJsonObject{{"windowId", 1}}, host.get());
        // As the window's start-up does: its dialogs draw on the tab page.
        window->rootOverlay().setOverlay(tabs);
        tabs->resize(host->size());
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }
    void closeTabs()
    {
        tabs->controller()->clear();
        QTest::qWait(50);
        host.reset();
        QTest::qWait(50);
    }
    // A session to the peer, asked for as the main window asks for one; its page.
    RemotePage *requestSession(const QString &id)
    {
        SessionRequest request;
        request.id = id;
        runDetached(tabs->newSession(request));
        return tabs->pageOf(id);
    }
};
