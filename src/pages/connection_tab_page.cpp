/*
 * Runs the tabs of a remote-desktop window: it turns session requests into pages, answers the
 * calls of other windows and fills the tab menus. A request comes from the launch parameters or
 * through newSession, and both ways end in addSessionTab, which uses the peer id as the tab key,
 * so a peer has one tab here. The tab controller holds the tabs that the calls search and change,
 * while _pages weakly remembers the pages made, for the clean-up before the window closes.
 * Callbacks and coroutines may outlast the page, so they reach it through a QPointer tested first.
 */
#include "pages/connection_tab_page.h"

#include "widgets/window/window_action_panel.h"
#include "widgets/window/window_resize_edges.h"

#include "foundation/native/multi_window_facility.h"
#include "foundation/root_overlay.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/shared_state.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/session/restart_remote_device_dialog.h"
#include "foundation/window_helpers.h"
#include "pages/remote_page.h"
#include "pages/session_keyboard.h"
#include "widgets/controls/menu_entry.h"
#include "widgets/controls/popup_menu.h"
#include "widgets/session/remote_tab_label.h"
#include "widgets/controls/tabbar_widget.h"
#include "models/session/canvas_model.h"
#include "models/session/cursor_model.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "foundation/multi_window_manager.h"
#include "base/deferred_resume.h"
#include "base/task.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <chrono>

namespace {
// The desktop-computer symbol of a session tab: filled when selected, outlined otherwise.
QIcon computerIcon(bool filled)
{
    // A new QPixmap has undefined content, so it is cleared to transparent before drawing. The
    // 3-wide pen reaches 1.5 beyond its path: the screen's left edge at 4 paints from 2.5, still
    // inside the 36 by 36 image.
    QPixmap pm(36, 36);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 3);
    p.setPen(pen);
    p.setBrush(filled ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(QRectF(4, 5, 28, 19), 2, 2);
    p.drawLine(QPointF(18, 24), QPointF(18, 30));
    p.drawLine(QPointF(11, 31), QPointF(25, 31));
    return QIcon(pm);
}

} // namespace

ConnectionTabPage::ConnectionTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent)
    : PeerTabsPage(window, params, DesktopTabType::remoteScreen, parent)
{
    setObjectName(QStringLiteral("connectionTabPage"));
    // A starting value until the tabs are known; with a launch id it is replaced below by the
    // controller's real count.
    window.sharedValues().remoteCount.setValue(1);

    // The rectangle comes as its four edges, not as a size: l=1920, t=0, r=3840, b=1080 gives a
    // 1920 by 1080 area starting at x=1920. An absent or empty object leaves the optional unset,
    // and an absent edge reads as 0.
    std::optional<QRectF> screenRect;
    const QJsonObject sr = params.value(QStringLiteral("screen_rect")).toObject();
    if (!sr.isEmpty())
        screenRect = QRectF(QPointF(sr.value("l").toDouble(), sr.value("t").toDouble()), QPointF(sr.value("r").toDouble(), sr.value("b").toDouble()));
    runDetached(tryMoveToScreenAndSetFullscreen(&window, screenRect));

    DesktopTabOptions options;
    options.showMaximize = true;
    options.tail = newConnectionButton(window);
    options.selectedBorderColor = QColor::fromRgba(0xFF0071FFu);
    QPointer<ConnectionTabPage> self(this);
    options.onWindowCloseButton = [self]() -> Task<bool> {
        if (!self)
            co_return true;
        co_return co_await self->handleWindowCloseButton();
    };
    // The label's callbacks keep the tab key and look the page up when they run, so they cope with
    // a page that is gone or whose session has not started yet.
    options.tabBuilder = [self, &window](const QString &key, QWidget *icon, QWidget *label, const TabThemeConf &) -> QWidget * {
        auto *w = new RemoteTabLabel(window, key, icon, label);
        w->peerInfoIsSet = [self, key] {
            RemotePage *page = self ? self->pageOf(key) : nullptr;
            return page && page->session() && page->session()->sessionState()->peerInfo().isSet;
        };
        w->openMenu = [self, key, w](QPoint globalPos) {
            if (!self)
                return;
            // The menu's content needs a way to close the menu, but showRightMenu returns that
            // closer after it has taken the content builder. The shared holder bridges this: it is
            // empty at first, is filled by the assignment, and is tested before each use.
            auto closer = std::make_shared<std::function<void()>>();
            *closer = showRightMenu(
                w,
                [self, key, closer](PopupMenuHost *host) -> QWidget * {
                    return self ? self->tabMenuBuilder(
                                      key,
                                      [closer] {
                                          if (*closer)
                                              (*closer)();
                                      },
                                      host)
                                : nullptr;
                },
                globalPos);
        };
        return w;
    };
    const QString launchId = params.value(QStringLiteral("id")).toString();
    if (!launchId.isEmpty()) {
        QString error;
        // A request that cannot be read is logged and the window opens without a tab; the count
        // taken afterwards is then 0.
        if (const std::optional<SessionRequest> request = sessionRequestFromJson(params, &error)) {
            addSessionTab(*request);
        } else {
            debugPrint(QStringLiteral("Failed to open the session of the launch: %1").arg(error));
        }
        updateRemoteCount();
    }

    // The view is made after the launch tab was added, so it starts on a controller that already
    // holds that tab.
    _tabView = new DesktopTab(_controller, &window, options, this);
    // The window has no system title bar: the tab bar is its caption.
    attachWindowActionPanel(window, _tabView);
    // The view shows the page first (it connected first); the keyboard follows it at once.
    connect(_controller->state().pageController, &TabPageController::pageChanged, this, [self] {
        if (self && self->isVisible())
            SessionWindowKeyboard::of(self->window())->settleNow();
    });
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(_tabView);
    // The window draws its own frame: its edges resize it.
    new WindowResizeEdges(window, this);
    // Made whole: the other windows' calls reach it from now on.
    window.multiWindowManager().answerCalls(this, this);
}

RemotePage *ConnectionTabPage::pageOf(const QString &key) const
{
    // Gives null both when no page is found for the key and when the page is of another type;
    // callers test for null before use.
    return qobject_cast<RemotePage *>(_controller->page(key));
}

void ConnectionTabPage::addSessionTab(const SessionRequest &request)
{
    // Both refusals come before the first change to the shared values or the tabs, so a throw
    // leaves the window as it was.
    const QString id = request.id;
    if (id.isEmpty())
        throw std::invalid_argument("the session request has no peer id");
    RemotePageArgs args;
    args.request = request;
    args.request.type = WindowType::RemoteDesktop;
    if (request.sessionId) {
        // fromString does not fail on unreadable text but returns a null UUID, so the null test is
        // what turns a bad id into an error.
        args.sessionId = QUuid::fromString(request.sessionId->toLower());
        if (args.sessionId->isNull())
            throw std::invalid_argument("the session request's \"session_id\" is not a UUID");
    }
    args.tabController = _controller;

    // Prepared before the page is made; tabRemoved is the counterpart that takes it out again when
    // the tab goes.
    _window.sharedValues().initConnectionType(id);
    const int existing = _controller->indexOfKey(id);
    if (existing >= 0) {
        // The tab stays with its session; only the peer's shared states start afresh, as a
        // page made for the request would have done.
        _window.sharedValues().resetSessionStates(id);
        _controller->jumpTo(existing, false);
        return;
    }
    auto *page = new RemotePage(_window, args);
    // Held as a QPointer: a page deleted elsewhere turns into a null entry here, which
    // disposeRemovedPages drops.
    _pages << page;
    TabInfo tab;
    tab.key = id;
    tab.label = id;
    tab.selectedIcon = computerIcon(true);
    tab.unselectedIcon = computerIcon(false);
    tab.closable = true;
    // The tab keeps this callback, so it must not assume that the controller is still there when
    // it runs.
    QPointer<DesktopTabController> controller(_controller);
    tab.onClose = [controller, id] {
        if (controller)
            controller->closeBy(id);
    };
    tab.page = page;
    QPointer<RemotePage> pageGuard(page);
    // Asked from the page at each call rather than stored, because the displayed screen can change
    // during a session; a deleted page answers nullopt.
    tab.currentDisplay = [pageGuard]() -> std::optional<int> { return pageGuard ? pageGuard->currentDisplay() : std::nullopt; };
    _controller->add(tab);
}

void ConnectionTabPage::disposeRemovedPages()
{
    // The list is emptied first and refilled with the pages to keep, so the loop runs over its own
    // copy, whatever a page's deletion sets off. With pages A, B and C and the tab of B closed, A
    // and C go back and B is deleted.
    const QList<QPointer<RemotePage>> pages = std::exchange(_pages, {});
    for (const QPointer<RemotePage> &page : pages) {
        if (!page)
            continue;
        // Compares the page itself, not just its id: if a peer was closed and opened again, the
        // old page differs from the one now under that key and is deleted while the new one stays.
        if (_controller->page(page->id()) == page)
            _pages << page;
        else
            delete page.data();
    }
}

void ConnectionTabPage::tabSelected(const QString &key)
{
    // The core is told which session is in front, without waiting for its answer. A tab whose
    // session has not started has nothing to report, but the steps below still run for it.
    if (RemotePage *page = pageOf(key); page && page->session())
        runDetached(page->session()->bind().setCurSessionId(page->session()->sessionId));
    PeerTabsPage::tabSelected(key);
    // Bringing a tab forward counts its chat as read. The state may be absent for the key, hence
    // the test.
    if (auto unread = _window.sharedValues().sessionState(key, &SessionStates::unreadChatCount))
        unread->setValue(0);
}

void ConnectionTabPage::updateRemoteCount()
{
    // Taken from the controller instead of being counted up and down, so calling it twice or after
    // a failed change does no harm.
    _window.sharedValues().remoteCount.setValue(_controller->length());
}

void ConnectionTabPage::tabRemoved(const QString &key)
{
    _window.sharedValues().removeConnectionType(key);
    updateRemoteCount();
}

Task<void> ConnectionTabPage::rebuild()
{
    debugPrint(QStringLiteral("[Remote Page] call rebuild in window %1").arg(windowId()));
    rebuildWindow();
    co_return;
}

Task<void> ConnectionTabPage::newSession(SessionRequest request)
{
    // The request may carry its password: only its peer goes to the log.
    debugPrint(QStringLiteral("[Remote Page] call newSession(%1) in window %2").arg(request.id, QString::number(windowId())));
    // The order counts: the frame work is merely queued here, then the tab is added in this same
    // run. When the queued work starts, the tab is already there, so finding no tabs after its
    // pause means that they were closed meanwhile. A throw from addSessionTab goes to the awaiting
    // caller.
    QPointer<ConnectionTabPage> self(this);
    WindowContext *w = &_window;
    const int id = windowId();
    // Coroutine lambdas take what they need as parameters: captures die at the first
    // suspension.
    // A display opened on a screen of its own in a window taken again (hidden since its
    // session closed): that window goes full screen on that screen, as a new one does.
    const std::optional<QRectF> screenRect = request.screenRect;
    // Takes one of three ways: with a rectangle the window goes full screen there; without one a
    // full-screen window goes back to normal; otherwise its frame is left alone. The raising at
    // the end is common to all three.
    auto frameWork = [](QPointer<ConnectionTabPage> page, WindowContext *ctx, int winId, std::optional<QRectF> rect) -> Task<void> {
        if (!page)
            co_return;
        if (rect) {
            co_await tryMoveToScreenAndSetFullscreen(ctx, rect);
        } else if (ctx->windowState().fullscreen.value()) {
            // The native window is told first, if there is a facility for it, and the stored state
            // follows even without one.
            if (MultiWindowFacility *f = ctx->facility())
                f->setFullscreen(winId, false);
            ctx->windowState().setFullscreen(false, false);
        }
        co_await pauseFor(std::chrono::milliseconds(100));
        // The window was closed meanwhile (its tabs cleared): it stays hidden.
        if (!page || page->controller()->length() == 0)
            co_return;
        // A further display opened on a monitor of its own comes up by itself: the keyboard
        // stays with the window of the session the user asked for.
        co_await windowOnTop(ctx, winId, rect ? KeyboardOnTop::leftWhereItIs : KeyboardOnTop::taken);
    };
    // With the page as its context, the timer is dropped if the page is destroyed before it fires.
    QTimer::singleShot(0, this, [frameWork, self, w, id, screenRect] { runDetached(frameWork(self, w, id, screenRect)); });
    addSessionTab(request);
    updateRemoteCount();
    co_return;
}

Task<bool> ConnectionTabPage::activeSession(QString peerId)
{
    debugPrint(QStringLiteral("[Remote Page] call activeSession(%1) in window %2").arg(peerId, QString::number(windowId())));
    // A false answer tells the caller that this window did not bring the peer forward, and the
    // window is then not raised either.
    const bool ok = _controller->jumpToByKey(peerId);
    if (ok)
        co_await windowOnTop(&_window, windowId());
    co_return ok;
}

Task<bool> ConnectionTabPage::activeDisplaySession(QString peerId, int display)
{
    debugPrint(QStringLiteral("[Remote Page] call activeDisplaySession(%1, %2) in window %3")
                   .arg(peerId, QString::number(display), QString::number(windowId())));
    // As in activeSession, but the jump has to satisfy the display as well; its result decides
    // both the raising and the answer.
    const bool ok = _controller->jumpToByKeyAndDisplay(peerId, display);
    if (ok)
        co_await windowOnTop(&_window, windowId());
    co_return ok;
}

Task<QStringList> ConnectionTabPage::remoteList()
{
    // The tab keys are the peer ids, so they are returned as they stand, in tab order.
    QStringList keys;
    for (const TabInfo &t : _controller->state().tabs)
        keys << t.key;
    co_return keys;
}

Task<std::optional<QString>> ConnectionTabPage::cachedSessionData(QString peerId, bool close)
{
    debugPrint(QStringLiteral("[Remote Page] call cachedSessionData(%1, %2) in window %3")
                   .arg(peerId, close ? QStringLiteral("close") : QStringLiteral("keep"), QString::number(windowId())));
    RemotePage *p = pageOf(peerId);
    if (!p || !p->session()) {
        debugPrint(QStringLiteral("Failed to get cached session data: no started session for that id"));
        co_return std::nullopt;
    }
    // Copied out before the tab is closed, because afterwards the session and its state may be
    // gone.
    const QString data = p->session()->sessionState()->cachedPeerData().toString();
    if (close) {
        // The flag has to be in place before closeBy, so that it already holds false when the
        // tab's page is disposed of.
        closeSessionOnDispose(_window)[peerId] = false;
        _controller->closeBy(peerId);
        updateRemoteCount();
    }
    co_return data;
}

Task<void> ConnectionTabPage::setFullscreen(bool on)
{
    debugPrint(
        QStringLiteral("[Remote Page] call setFullscreen(%1) in window %2").arg(on ? QStringLiteral("true") : QStringLiteral("false")).arg(windowId()));
    _window.windowState().setFullscreen(on);
    co_return;
}

QList<ConnectionTabPage::MenuItem> ConnectionTabPage::tabMenuItems(const QString &key, std::function<void()> closeMenu)
{
    // An entry must either set closeOnSelect or call closeMenu from its action, otherwise the menu
    // stays open. Insert Lock and Insert Ctrl + Alt + Del do both, so closeMenu has to bear a
    // second call. A tab without a started session gives an empty list.
    QList<MenuItem> items;
    RemotePage *page = pageOf(key);
    Session *session = page ? page->session() : nullptr;
    if (!session)
        return items;
    WindowContext &w = _window;
    // This reference is for building the list; the actions run later and go through the guards,
    // since the session may have ended while the menu was open.
    const PeerInfo &pi = session->sessionState()->peerInfo();
    const auto &perms = session->sessionState()->permissions();
    const QUuid sid = session->sessionId;
    QPointer<RemotePage> pageGuard(page);
    QPointer<Session> sessionGuard(session);
    items << MenuItem{translate(w, page->toolbarShown() ? QStringLiteral("Hide Toolbar") : QStringLiteral("Show Toolbar")),
                      [pageGuard, closeMenu] {
                          if (pageGuard)
                              pageGuard->switchToolbarShow();
                          closeMenu();
                      },
                      false};
    // Not offered for a single tab, since moving it would leave this window empty.
    if (_controller->length() > 1) {
        const QString sessionId = session->sessionIdText();
        const int from = windowId();
        QPointer<WindowContext> wp(&w);
        items << MenuItem{translate(w, QStringLiteral("Move tab to new window")),
                          [wp, from, key, sessionId, closeMenu]() {
                              runDetached([](QPointer<WindowContext> ctx, int fromId, QString peerId, QString movedSession,
                                             std::function<void()> done) -> Task<void> {
                                  try {
                                      // A local of the coroutine, so it lives on while callMain is
                                      // awaited.
                                      auto ask = [fromId, peerId, movedSession](MainWindowCalls &main) {
                                          return main.moveTabToNewWindow(fromId, peerId, movedSession);
                                      };
                                      if (ctx)
                                          co_await ctx->multiWindowManager().callMain(ask);
                                  } catch (const std::exception &e) {
                                      debugPrint(QStringLiteral("Moving the tab to a new window failed: %1").arg(QString::fromUtf8(e.what())));
                                  }
                                  // Stands after the try block, so the menu closes whether the
                                  // move succeeded, failed or was skipped because the window is
                                  // gone.
                                  done();
                              }(wp, from, key, sessionId, closeMenu));
                          },
                          false};
    }
    const QString platform = pi.platform;
    // A permission missing from the map counts as granted. A "Windows" peer with no "restart"
    // entry gets the item, one with "restart" set to false does not, and another platform name
    // such as "Android" does not in either case.
    if (perms.value(QStringLiteral("restart"), true) &&
        (platform == QLatin1String("Linux") || platform == QLatin1String("Windows") || platform == QLatin1String("Mac OS"))) {
        WindowContext *wp = &w;
        QPointer<ConnectionTabPage> self(this);
        items << MenuItem{translate(w, QStringLiteral("Restart remote device")),
                          [self, wp, sessionGuard, sid, key] {
                              // The question is shown in the tab's own page: the tab is brought
                              // forward first, or a question asked from another tab's menu
                              // would wait unseen behind the shown one.
                              if (self)
                                  self->_controller->jumpToByKey(key);
                              if (sessionGuard)
                                  runDetached(
                                      showRestartRemoteDevice(wp, sessionGuard->sessionState()->peerInfo(), key, sid, &sessionGuard->dialogManager()),
                                      QStringLiteral("restart remote device"));
                          },
                          true};
    }
    // Both input entries need the keyboard permission and a session that is not view-only.
    if (perms.value(QStringLiteral("keyboard"), true) && !session->sessionState()->viewOnly()) {
        items << MenuItem{translate(w, QStringLiteral("Insert Lock")),
                          [sessionGuard, sid, closeMenu] {
                              if (sessionGuard)
                                  runDetached(sessionGuard->bind().sessionLockScreen(sid));
                              closeMenu();
                          },
                          true};
        // A Linux peer gets this entry in any case, another platform when its peer info reports
        // sasEnabled.
        if (platform == QLatin1String("Linux") || pi.sasEnabled)
            items << MenuItem{translate(w, QStringLiteral("Insert Ctrl + Alt + Del")),
                              [sessionGuard, sid, closeMenu] {
                                  if (sessionGuard)
                                      runDetached(sessionGuard->bind().sessionCtrlAltDel(sid));
                                  closeMenu();
                              },
                              true};
    }
    // The empty label marks a divider; its action is empty too, so a reader of the list must test
    // the label before calling the action.
    items << MenuItem{QString(), {}, false};
    QString fingerprint;
    // Read once while the menu is built: a fingerprint arriving later is not picked up by an open
    // menu. While it is empty, the entry is still listed but leaves the clipboard untouched.
    if (auto fp = w.sharedValues().sessionState(key, &SessionStates::fingerprint))
        fingerprint = fp->value();
    items << MenuItem{translate(w, QStringLiteral("Copy Fingerprint")),
                      [fingerprint] {
                          if (!fingerprint.isEmpty())
                              QGuiApplication::clipboard()->setText(fingerprint);
                      },
                      true};
    QPointer<DesktopTabController> controller(_controller);
    items << MenuItem{translate(w, QStringLiteral("Close")),
                      [controller, key, closeMenu] {
                          if (controller)
                              controller->closeBy(key);
                          closeMenu();
                      },
                      false};
    return items;
}

QWidget *ConnectionTabPage::tabMenuBuilder(const QString &key, std::function<void()> closeMenu, PopupMenuHost *host)
{
    QList<std::shared_ptr<MenuEntryBase>> entries;
    for (const MenuItem &item : tabMenuItems(key, closeMenu)) {
        if (item.label.isEmpty()) {
            entries << std::make_shared<MenuEntryDivider>();
            continue;
        }
        auto e = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(item.label), item.action, QMargins(8, 0, 5, 0));
        e->closeOnSelect = item.closeOnSelect;
        // Entries that close on selection pass closeMenu on as well; the others have it inside
        // their own action.
        if (item.closeOnSelect)
            e->onClosed = closeMenu;
        entries << e;
    }
    MenuConfig config;
    config.itemHeight = 20;
    config.separatorHeight = 12;
    auto *menu = new PopupMenu(buildMenuItems(this, host, entries, config), nullptr, host);
    menu->setObjectName(QStringLiteral("remoteTabMenu"));
    return menu;
}
