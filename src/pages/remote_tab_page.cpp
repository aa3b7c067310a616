/*
 * Runs a remote-desktop window whose tabs are keyed by peer id in one tab controller. The
 * constructor opens the launch session, then registers the handler for named calls, and only then
 * builds the tab view over the controller. Launch parameters and "new_remote_desktop" calls both
 * go through addSessionTab, which goes back to the existing tab when the id already has one.
 * States such as the connection type and the session count live in the window's object registry
 * and are refreshed as tabs come and go. Callbacks reach pages and sessions through weak pointers,
 * because either may be gone by the time they run.
 */
#include "pages/remote_tab_page.h"

#include "widgets/window_action_panel.h"
#include "widgets/window_resize_edges.h"

#include "foundation/native/multi_window_facility.h"
#include "foundation/global_key.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/shared_state.h"
#include "foundation/translate.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "widgets/restart_remote_device_dialog.h"
#include "foundation/window_helpers.h"
#include "pages/remote_page.h"
#include "pages/session_keyboard.h"
#include "widgets/menu_entry.h"
#include "widgets/popup_menu.h"
#include "widgets/remote_tab_label.h"
#include "widgets/tabbar_widget.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "foundation/desktop_tab_controller.h"
#include "models/ffi_model.h"
#include "models/ffi.h"
#include "foundation/platform_ffi.h"
#include "models/remote_window_coords.h"
#include "foundation/state_global.h"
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
    // The shapes leave room for the 3-pixel pen, which reaches 1.5 pixels to each side: the screen
    // spans x 4 to 32, so its stroke covers 2.5 to 33.5 of the 36. The stand starts at y 24, the
    // screen's bottom edge (5 + 19).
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
    ObjectRegistry &reg = window.registry();
    RemoteCountState::init(reg);
    // A provisional value until updateRemoteCount replaces it with the controller's real number of
    // tabs.
    RemoteCountState::find(reg)->setValue(1);

    std::optional<QRectF> screenRect;
    const QJsonObject sr = params.value(QStringLiteral("screen_rect")).toObject();
    // The JSON holds edges, not a size: l 100, t 50, r 1100, b 850 gives a rectangle of 1000 by
    // 800. A missing or non-object value reads as an empty object and leaves screenRect unset.
    if (!sr.isEmpty())
        screenRect = QRectF(QPointF(sr.value("l").toDouble(), sr.value("t").toDouble()), QPointF(sr.value("r").toDouble(), sr.value("b").toDouble()));
    runDetached(tryMoveToScreenAndSetFullscreen(&window, screenRect));

    DesktopTabOptions options;
    options.showMaximize = true;
    options.tail = newConnectionButton(window);
    options.selectedBorderColor = QColor::fromRgba(0xFF0071FFu);
    QPointer<ConnectionTabPage> self(this);
    // The guard is read before the first suspension only. With the page gone there is nobody left
    // to ask, so the answer is true at once.
    options.onWindowCloseButton = [self]() -> Task<bool> {
        if (!self)
            co_return true;
        co_return co_await self->handleWindowCloseButton();
    };
    options.tabBuilder = [self, &window](const QString &key, QWidget *icon, QWidget *label, const TabThemeConf &) -> QWidget * {
        auto *w = new RemoteTabLabel(window, key, icon, label);
        // The page is looked up by key on each call instead of being captured, so the label copes
        // with a page that is gone or has no FFI yet: it then reports the peer info as not set.
        w->peerInfoIsSet = [self, key] {
            RemotePage *page = self ? self->pageOf(key) : nullptr;
            return page && page->ffi() && page->ffi()->ffiModel()->peerInfo.isSet;
        };
        w->openMenu = [self, key, w](QPoint globalPos) {
            if (!self)
                return;
            // The closing function is known only once showRightMenu returns, yet the menu's
            // entries need it while they are being built. Both sides therefore share this holder,
            // which is filled by the assignment; the entries test it before calling.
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
        // A request that cannot be opened is logged and leaves the window without that tab; the
        // exception must not leave the constructor, or the window's page would not be built at
        // all.
        try {
            addSessionTab(params);
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Failed to open the session of the launch: %1").arg(QString::fromUtf8(e.what())));
        }
        updateRemoteCount();
    }
    // This lambda is no coroutine itself: it passes on the task of remoteMethodHandler, so its
    // capture is not needed once it has returned. The exception for a page that is gone is thrown
    // directly, before any task exists.
    window.multiWindowManager().setMethodHandler([self](QString method, QJsonValue args, int from) -> Task<QJsonValue> {
        if (!self)
            throw std::runtime_error("the window is gone");
        return self->remoteMethodHandler(method, args, from);
    });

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
}

RemotePage *ConnectionTabPage::pageOf(const QString &key) const
{
    // The cast gives null for a page of another type and passes a null page through, so callers
    // must check the result.
    return qobject_cast<RemotePage *>(_controller->page(key));
}

void ConnectionTabPage::addSessionTab(const QJsonObject &params)
{
    // A request that does not parse throws before any state or tab is touched. The constructor
    // catches that; in remoteMethodHandler it leaves through the returned task.
    QString error;
    const std::optional<SessionRequest> request = sessionRequestFromJson(params, &error);
    if (!request)
        throw std::invalid_argument(error.toStdString());
    const QString id = request->id;
    RemotePageArgs args;
    args.request = *request;
    // The window type is set here whatever the request says, since this page only makes
    // remote-desktop sessions.
    args.request.type = WindowType::RemoteDesktop;
    if (request->sessionId)
        args.sessionId = QUuid::fromString(request->sessionId->toLower());
    args.tabController = _controller;

    // Set up before the page is made and taken away again in tabRemoved, under the same key.
    ConnectionTypeState::init(_window.registry(), id);
    const int existing = _controller->indexOfKey(id);
    if (existing >= 0) {
        // The tab stays with its session; only the peer's shared states start afresh, as a
        // page made for the request would have done.
        initSharedStates(_window.registry(), id);
        _controller->jumpTo(existing, false);
        return;
    }
    auto *page = new RemotePage(_window, args);
    // The list holds weak pointers, so a page deleted elsewhere leaves a null entry, which stays
    // until disposeRemovedPages rebuilds the list.
    _pages << page;
    TabInfo tab;
    tab.key = id;
    tab.label = id;
    tab.selectedIcon = computerIcon(true);
    tab.unselectedIcon = computerIcon(false);
    tab.closable = true;
    QPointer<DesktopTabController> controller(_controller);
    tab.onClose = [controller, id] {
        if (controller)
            controller->closeBy(id);
    };
    tab.page = page;
    // The tab's data may be asked for its display after the page has been deleted; the guard turns
    // that into "no display".
    QPointer<RemotePage> pageGuard(page);
    tab.currentDisplay = [pageGuard]() -> std::optional<int> { return pageGuard ? pageGuard->currentDisplay() : std::nullopt; };
    _controller->add(tab);
}

void ConnectionTabPage::disposeRemovedPages()
{
    // The member is emptied first and the loop works on its own copy, so kept pages can be
    // appended to _pages while others are deleted.
    const QList<QPointer<RemotePage>> pages = std::exchange(_pages, {});
    for (const QPointer<RemotePage> &page : pages) {
        if (!page)
            continue;
        // Compares the page itself, not just the key. If a peer's tab was closed and opened again,
        // the controller has a new page under the same id, and the old one, still waiting for
        // deletion, is deleted here.
        if (_controller->page(page->id()) == page)
            _pages << page;
        else
            delete page.data();
    }
}

void ConnectionTabPage::tabSelected(const QString &key)
{
    // The session is reported as current only if its page has an FFI; the base class handles the
    // selection in either case.
    if (RemotePage *page = pageOf(key); page && page->ffi())
        runDetached(page->ffi()->bind().setCurSessionId(page->ffi()->sessionId));
    PeerTabsPage::tabSelected(key);
    // Looking at a tab counts as reading its chat. tryFind yields nothing when no such state was
    // registered, and then there is nothing to reset.
    if (auto unread = _window.registry().tryFind<ObservableInt>(UnreadChatCountState.tag(key)))
        unread->setValue(0);
}

void ConnectionTabPage::updateRemoteCount()
{
    // Takes the number from the controller instead of counting up and down, so calling it once too
    // often does no harm.
    if (auto count = _window.registry().tryFind<ObservableInt>(RemoteCountState::tag()))
        count->setValue(_controller->length());
}

void ConnectionTabPage::tabRemoved(const QString &key)
{
    ConnectionTypeState::remove(_window.registry(), key);
    updateRemoteCount();
}

Task<QJsonValue> ConnectionTabPage::remoteMethodHandler(QString method, QJsonValue args, int fromWindowId)
{
    // The parameters are taken by value because they must survive the suspensions below. Branches
    // either return their answer at once or leave it in `result` and go on to the count refresh at
    // the end; a method nobody recognises answers null.
    QPointer<ConnectionTabPage> self(this);
    // QJsonDocument can only write arrays and objects, so an argument that is not a string is
    // wrapped in an array first: the number 5 is logged as [5].
    const QString argText = args.isString() ? args.toString() : QString::fromUtf8(QJsonDocument(QJsonArray{args}).toJson(QJsonDocument::Compact));
    // The request of a new session may carry its password: kept out of the log.
    debugPrint(QStringLiteral("[Remote Page] call %1 with args %2 from window %3")
                   .arg(method, method == QLatin1String("new_remote_desktop") ? QStringLiteral("<session request>") : argText,
                        QString::number(fromWindowId)));
    QJsonValue result;
    if (method == QLatin1String("new_remote_desktop")) {
        // The request arrives as JSON text inside a string value, so it is parsed a second time
        // here.
        const QJsonObject request = QJsonDocument::fromJson(args.toString().toUtf8()).object();
        const int countBefore = _controller->length();
        Q_UNUSED(countBefore);
        WindowContext *w = &_window;
        const int id = windowId();
        // Coroutine lambdas take what they need as parameters: captures die at the first
        // suspension.
        // A display opened on a screen of its own in a window taken again (hidden since its
        // session closed): that window goes full screen on that screen, as a new one does.
        std::optional<QRectF> screenRect;
        const QJsonObject sr = request.value(QStringLiteral("screen_rect")).toObject();
        if (!sr.isEmpty())
            screenRect =
                QRectF(QPointF(sr.value("l").toDouble(), sr.value("t").toDouble()), QPointF(sr.value("r").toDouble(), sr.value("b").toDouble()));
        // A given screen wins: the window goes full screen there. Without one, a window still in
        // full screen goes back to normal, and the facility and the shared state are both told so
        // that they agree. The window is raised only after the pause.
        auto frameWork = [](QPointer<ConnectionTabPage> page, WindowContext *ctx, int winId, std::optional<QRectF> rect) -> Task<void> {
            if (!page)
                co_return;
            if (rect) {
                co_await tryMoveToScreenAndSetFullscreen(ctx, rect);
            } else if (ctx->stateGlobal().fullscreen.value()) {
                if (MultiWindowFacility *f = ctx->facility())
                    f->setFullscreen(winId, false);
                ctx->stateGlobal().setFullscreen(false, false);
            }
            co_await pauseFor(std::chrono::milliseconds(100));
            // The window was closed meanwhile (its tabs cleared): it stays hidden.
            if (!page || page->controller()->length() == 0)
                co_return;
            co_await windowOnTop(ctx, winId);
        };
        // The timer fires on a later turn of the event loop, after addSessionTab below has run, so
        // the check for an empty controller sees the new tab.
        QTimer::singleShot(0, this, [frameWork, self, w, id, screenRect] { runDetached(frameWork(self, w, id, screenRect)); });
        addSessionTab(request);
    } else if (method == QLatin1String("disable_grab_keyboard")) {
    } else if (handleSharedCall(method)) {
    } else if (method == QLatin1String("active_session")) {
        // The argument is the bare key. The window is raised only when the tab was found, and the
        // caller learns which it was; no tab is added or removed, so the count refresh can be
        // skipped.
        const bool ok = _controller->jumpToByKey(args.toString());
        if (ok)
            co_await windowOnTop(&_window, windowId());
        co_return ok;
    } else if (method == QLatin1String("active_display_session")) {
        const QJsonObject o = QJsonDocument::fromJson(args.toString().toUtf8()).object();
        // A missing "display" reads as 0, because toInt defaults to it.
        const bool ok = _controller->jumpToByKeyAndDisplay(o.value("id").toString(), o.value("display").toInt());
        if (ok)
            co_await windowOnTop(&_window, windowId());
        co_return ok;
    } else if (method == QLatin1String("get_remote_list")) {
        // Tabs with the keys 111 and 222 answer "111,222"; without tabs the answer is an empty
        // string.
        QStringList keys;
        for (const TabInfo &t : _controller->state().tabs)
            keys << t.key;
        co_return keys.join(u',');
    } else if (method == QLatin1String("get_session_id_list")) {
        // Each item is the key, a comma and the session id, with semicolons between items. Tabs
        // whose page has no FFI are left out, so this list can be shorter than that of
        // "get_remote_list".
        QStringList items;
        for (const TabInfo &t : _controller->state().tabs)
            if (RemotePage *p = pageOf(t.key); p && p->ffi())
                items << t.key + u',' + p->ffi()->sessionIdText();
        co_return items.join(u';');
    } else if (method == QLatin1String("get_cached_session_data")) {
        try {
            const QJsonObject o = QJsonDocument::fromJson(args.toString().toUtf8()).object();
            const QString id = o.value("id").toString();
            RemotePage *p = pageOf(id);
            if (!p || !p->ffi())
                throw std::runtime_error("no started session for that id");
            // The data is copied out before the tab may be closed, since closing can take the page
            // and its models away.
            result = p->ffi()->ffiModel()->cachedPeerData.toString();
            if (o.value("close").toBool()) {
                // The entry is written before closeBy so that it is already in place when the page
                // goes.
                closeSessionOnDispose(_window)[id] = false;
                _controller->closeBy(id);
            }
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Failed to get cached session data: %1").arg(QString::fromUtf8(e.what())));
            // Reset explicitly, because the data may already have been read when closing the tab
            // throws.
            result = QJsonValue();
        }
    } else if (method == QLatin1String("remote_window_coords")) {
        const auto &tabs = _controller->state().tabs;
        const int sel = _controller->state().selected;
        // The selected index can lie outside the list, for instance when there are no tabs. Page,
        // FFI and rectangle are then all empty and the answer stays null.
        RemotePage *p = sel >= 0 && sel < tabs.size() ? pageOf(tabs[sel].key) : nullptr;
        FFI *ffi = p ? p->ffi() : nullptr;
        const auto rect = ffi ? ffi->ffiModel()->displaysRect() : std::nullopt;
        if (rect) {
            MultiWindowFacility *f = _window.facility();
            const QRect frame = f ? f->frame(windowId()) : QRect();
            // A null frame comes from a missing facility or a window without a frame to report;
            // the answer stays null too.
            if (frame.isNull()) {
                debugPrint(QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(windowId()));
            } else {
                // Must come before the cursor's coordinates are read below, so that they include
                // its effect.
                ffi->cursorModel()->moveLocal();
                RemoteWindowCoords coords;
                coords.windowRect = frame;
                coords.canvas = CanvasCoords::fromCanvasModel(*ffi->canvasModel());
                coords.cursor = CursorCoords::fromCursorModel(*ffi->cursorModel());
                coords.remoteRect = *rect;
                result = coords.toJsonText();
            }
        }
    } else if (method == QLatin1String("set_fullscreen")) {
        // The argument is text: exactly "true" switches full screen on, and anything else switches
        // it off.
        _window.stateGlobal().setFullscreen(args.toString() == QLatin1String("true"));
    }
    // The page may have been destroyed while the call was handled, so the guard is tested before a
    // member is used.
    if (self)
        updateRemoteCount();
    co_return result;
}

QList<ConnectionTabPage::MenuItem> ConnectionTabPage::tabMenuItems(const QString &key, std::function<void()> closeMenu)
{
    // The list's order is the menu's order. Entries with closeOnSelect false call closeMenu in
    // their own action; for the others tabMenuBuilder installs it as onClosed. Actions hold copies
    // and guards only, as the menu can outlast the session.
    QList<MenuItem> items;
    RemotePage *page = pageOf(key);
    FFI *ffi = page ? page->ffi() : nullptr;
    if (!ffi)
        return items;
    WindowContext &w = _window;
    const PeerInfo &pi = ffi->ffiModel()->peerInfo;
    const auto &perms = ffi->ffiModel()->permissions();
    const QUuid sid = ffi->sessionId;
    QPointer<RemotePage> pageGuard(page);
    QPointer<FFI> ffiGuard(ffi);
    // The label reflects the toolbar's state at the moment the menu is built.
    items << MenuItem{translate(w, page->toolbarShown() ? QStringLiteral("Hide Toolbar") : QStringLiteral("Show Toolbar")),
                      [pageGuard, closeMenu] {
                          if (pageGuard)
                              pageGuard->switchToolbarShow();
                          closeMenu();
                      },
                      false};
    // Offered only when another tab would stay behind. The message is window id, key and session
    // id joined by commas, so window 3 with the key 111 sends "3,111," followed by the session id.
    if (_controller->length() > 1) {
        const QString text = QString::number(windowId()) + u',' + key + u',' + ffi->sessionIdText();
        const int from = windowId();
        WindowContext *wp = &w;
        items << MenuItem{translate(w, QStringLiteral("Move tab to new window")),
                          [wp, from, text, closeMenu]() {
                              runDetached([](WindowContext *ctx, int fromId, QString msg, std::function<void()> done) -> Task<void> {
                                  if (MultiWindowFacility *f = ctx->facility()) {
                                      try {
                                          co_await f->invokeMethod(fromId, 0, QStringLiteral("move_tab_to_new_window"), msg);
                                      } catch (const std::exception &e) {
                                          debugPrint(QStringLiteral("move_tab_to_new_window failed: %1").arg(QString::fromUtf8(e.what())));
                                      }
                                  }
                                  // Reached without a facility and after a failed call as well, so
                                  // the menu closes in each case.
                                  done();
                              }(wp, from, text, closeMenu));
                          },
                          false};
    }
    const QString platform = pi.platform;
    // A permission the peer has not mentioned counts as granted. The platform names must match
    // exactly, including the space in "Mac OS".
    if (perms.value(QStringLiteral("restart"), true) &&
        (platform == QLatin1String("Linux") || platform == QLatin1String("Windows") || platform == QLatin1String("Mac OS"))) {
        WindowContext *wp = &w;
        QPointer<ConnectionTabPage> self(this);
        items << MenuItem{translate(w, QStringLiteral("Restart remote device")),
                          [self, wp, ffiGuard, sid, key] {
                              // The question is shown in the tab's own page: the tab is brought
                              // forward first, or a question asked from another tab's menu
                              // would wait unseen behind the shown one.
                              if (self)
                                  self->_controller->jumpToByKey(key);
                              if (ffiGuard)
                                  runDetached(showRestartRemoteDevice(wp, ffiGuard->ffiModel()->peerInfo, key, sid, &ffiGuard->dialogManager()),
                                              QStringLiteral("restart remote device"));
                          },
                          true};
    }
    // Both entries below send input to the peer, so they need the keyboard permission and a
    // session that is not view-only.
    if (perms.value(QStringLiteral("keyboard"), true) && !ffi->ffiModel()->viewOnly) {
        items << MenuItem{translate(w, QStringLiteral("Insert Lock")),
                          [ffiGuard, sid, closeMenu] {
                              if (ffiGuard)
                                  runDetached(ffiGuard->bind().sessionLockScreen(sid));
                              closeMenu();
                          },
                          true};
        // A Linux peer gets this entry regardless; a peer on another platform must report
        // sasEnabled.
        if (platform == QLatin1String("Linux") || pi.sasEnabled)
            items << MenuItem{translate(w, QStringLiteral("Insert Ctrl + Alt + Del")),
                              [ffiGuard, sid, closeMenu] {
                                  if (ffiGuard)
                                      runDetached(ffiGuard->bind().sessionCtrlAltDel(sid));
                                  closeMenu();
                              },
                              true};
    }
    items << MenuItem{QString(), {}, false};
    // Read once while the menu is built and copied into the action. An empty fingerprint leaves
    // the clipboard as it was.
    QString fingerprint;
    if (auto fp = w.registry().tryFind<ObservableString>(FingerprintState.tag(key)))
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
    // Without an FFI the list is empty, and the result is a menu without entries, not a null
    // widget.
    for (const MenuItem &item : tabMenuItems(key, closeMenu)) {
        if (item.label.isEmpty()) {
            entries << std::make_shared<MenuEntryDivider>();
            continue;
        }
        auto e = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(item.label), item.action, QMargins(8, 0, 5, 0));
        e->closeOnSelect = item.closeOnSelect;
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
