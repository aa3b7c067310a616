/*
 * Builds the button caption of a tab bar and carries out what its buttons ask of the window.
 * Attaching the panel connects the tab bar to it: hidden tab keys feed the drop-down, drags move
 * the window, and double clicks share the toggle function with the maximize button. The window
 * operations take one of two routes, the multi-window facility by window id for session windows,
 * or the Qt top-level window for main kinds and as a fallback. A toggle writes its result to the
 * shared window state, whose change signal makes the panel refresh its button.
 */
#include "widgets/window/window_action_panel.h"

#include "foundation/root_overlay.h"
#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/option_helpers.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/dialog_parts.h"
#include "foundation/window_context.h"
#include "widgets/controls/tabbar_widget.h"
#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "foundation/multi_window_manager.h"
#include "base/task.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QWindow>

bool isMainWindowKind(DesktopTabType type)
{
    return type == DesktopTabType::main || type == DesktopTabType::cm || type == DesktopTabType::install;
}

namespace {

// Gives the facility only when the window has an id, so callers that get a non-null pointer may
// dereference windowId() without a check of their own.
MultiWindowFacility *sessionFacility(WindowContext &window)
{
    return window.windowId() ? window.facility() : nullptr;
}

bool incomingOnly(WindowContext &window)
{
    // The binding is asked only once it exists; until then the window counts as not incoming-only.
    return window.coreBridge().hasBinding() && window.coreBridge().binding().isIncomingOnly();
}

// The warning sign of the title: a red-accented triangle with an exclamation mark.
QPixmap warningSign(int size)
{
    // The pixmap has twice the pixels per side and a device pixel ratio of 2, so size 28 gives 56
    // by 56 pixels while the painter below still works in 28 logical units.
    QPixmap pixmap(QSize(size, size) * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap has undefined content, so it must be cleared before the painter draws on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(0xE5, 0x39, 0x35);
    p.setPen(QPen(red, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double s = size;
    // For size 28 the corners are (14, 3), (26, 25) and (2, 25); the margin keeps the 2-unit pen
    // inside the pixmap.
    p.drawPolygon(QPolygonF({QPointF(s / 2, 3), QPointF(s - 2, s - 3), QPointF(2, s - 3)}));
    p.drawLine(QPointF(s / 2, s * 0.38), QPointF(s / 2, s * 0.62));
    p.setBrush(red);
    p.drawEllipse(QPointF(s / 2, s * 0.74), 1.2, 1.2);
    return pixmap;
}

} // namespace

namespace {
Task<bool> askToClose(WindowContext *window);

// A window's question whether to close it is open (asked, its answer not back yet).
struct CloseQuestion {
    bool asking = false;
};

// Keeps the flag in the window's registry, creating it on first use, so separate close requests
// for the same window see the same state. The returned reference lives only as long as the
// registry holds the object.
CloseQuestion &closeQuestion(WindowContext &window)
{
    auto question = window.registry().tryFind<CloseQuestion>();
    if (!question) {
        question = std::make_shared<CloseQuestion>();
        window.registry().put(question);
    }
    return *question;
}
} // namespace

Task<bool> closeConfirmDialog(WindowContext *window)
{
    // One question at a time per window: a further close request (a second Alt+F4, the close
    // button) brings the open one forward and leaves the answer to it.
    HostWindow *host = HostWindow::of(window->hostWindow());
    // The dialog is looked up by its object name under both the host window and the overlay, as
    // either may be absent. askToClose sets that name, so the two must stay equal.
    QWidget *open = nullptr;
    for (QWidget *root : {static_cast<QWidget *>(host), qobject_cast<QWidget *>(window->rootOverlay().overlay())})
        if (root)
            for (QWidget *question : root->findChildren<QWidget *>(QStringLiteral("closeConfirmDialog")))
                if (question->isVisible())
                    open = question;
    // A question that was answered but whose answer has not come back yet is no open question:
    // a request in that moment asks anew.
    if (closeQuestion(*window).asking && open) {
        debugPrint(QStringLiteral("close requested again: the open question is brought forward"));
        if (host) {
            host->show();
            host->focusWindow();
        }
        open->raise();
        // Focus moves only if it lies outside the dialog, so a repeated request does not take it
        // from the button or box the user has reached.
        if (!open->isAncestorOf(QApplication::focusWidget()))
            open->setFocus(Qt::OtherFocusReason);
        // False refuses only this further request; the first caller is still waiting and gets the
        // real answer.
        co_return false;
    }
    // Set before the await, because further requests arrive while this coroutine is suspended.
    closeQuestion(*window).asking = true;
    // The window may be destroyed while the question is open, so the flag is reset afterwards only
    // if the guard still points to it.
    QPointer<WindowContext> guard(window);
    const bool answer = co_await askToClose(window);
    if (guard)
        closeQuestion(*guard).asking = false;
    co_return answer;
}

namespace {

// Shows the dialog and turns its result into a bool. OK closes it with true and Cancel with no
// value, so only OK yields true.
Task<bool> askToClose(WindowContext *window)
{
    // The box state is shared by the builder, the toggle handler and submit. It starts checked,
    // and if the builder runs again the new box takes over the last choice instead of resetting.
    auto confirm = std::make_shared<bool>(true);
    OverlayDialogManager::Builder builder = [window, confirm](OverlayDialogManager::SetState, OverlayDialogManager::Close close,
                                                              QWidget *overlay) -> QWidget * {
        auto *title = new QWidget;
        auto *titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->setSpacing(8);
        auto *sign = new QLabel(title);
        sign->setPixmap(warningSign(28));
        titleRow->addWidget(sign);
        auto *titleText = new QLabel(translate(*window, QStringLiteral("Warning")), title);
        titleRow->addWidget(titleText, 1);

        auto *content = new QWidget;
        auto *col = new QVBoxLayout(content);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);
        auto *text = new QLabel(translate(*window, QStringLiteral("Disconnect all devices?")), content);
        text->setWordWrap(true);
        col->addWidget(text);
        auto *box = new QCheckBox(translate(*window, QStringLiteral("Confirm before closing multiple tabs")), content);
        box->setObjectName(QStringLiteral("confirmClosingTabsBox"));
        box->setChecked(*confirm);
        QObject::connect(box, &QCheckBox::toggled, box, [confirm](bool on) { *confirm = on; });
        col->addWidget(box);

        // The option is written only on this path, so cancelling drops a changed box. The store
        // runs detached, and the dialog closes without waiting for it.
        const auto submit = [window, confirm, close] {
            const QString key = QStringLiteral("enable-confirm-closing-tabs");
            runDetached(window->coreBridge().binding().mainSetLocalOption(key, bool2option(*window, key, *confirm)),
                        QStringLiteral("store enable-confirm-closing-tabs"));
            close(QVariant(true));
        };
        const auto cancel = [close] { close(std::nullopt); };
        CustomAlertDialog::Options options;
        options.title = title;
        options.contentMaxSize = QSize(500, QWIDGETSIZE_MAX);
        const auto [cancelButton, okButton] = cancelOkButtons(*window, cancel, submit);
        options.actions = {cancelButton, okButton};
        options.actions.first()->setObjectName(QStringLiteral("closeConfirmCancel"));
        options.actions.last()->setObjectName(QStringLiteral("closeConfirmOk"));
        // The dialog's own submit and cancel hooks get the same callbacks as the two buttons, so
        // either way leads to the same result and the same stored option.
        options.onSubmit = submit;
        options.onCancel = cancel;
        auto *dialog = new CustomAlertDialog(content, options, overlay);
        dialog->setObjectName(QStringLiteral("closeConfirmDialog"));
        return dialog;
    };
    const OverlayDialogManager::Result result = co_await window->dialogManager().show(builder);
    co_return result.has_value() && result->toBool();
}

} // namespace

ActionIcon *newConnectionButton(WindowContext &window)
{
    WindowContext *w = &window;
    auto *button = new ActionIcon({translate(window, QStringLiteral("New Connection")),
                                   TabbarGlyph::add,
                                   [w] {
                                       // The context is passed as a parameter, not captured:
                                       // parameters are copied into the coroutine frame, while
                                       // captures would die with this temporary lambda at the
                                       // first suspension.
                                       runDetached(
                                           [](WindowContext *ctx) -> Task<void> {
                                               auto ask = [](MainWindowCalls &main) { return main.mainWindowOnTop(); };
                                               co_await ctx->multiWindowManager().callMain(ask);
                                           }(w),
                                           QStringLiteral("main window on top"));
                                   },
                                   {},
                                   false,
                                   12,
                                   27});
    button->setObjectName(QStringLiteral("newConnectionButton"));
    return button;
}

// Returns the state after the toggle: true when the window was told to maximize, false when it was
// restored or no window was found. Callers pass this value on to the window state.
Task<bool> toggleMaximize(WindowContext &window, QWidget *anyWidgetOfWindow, bool isMainWindow)
{
    if (!isMainWindow) {
        // A session window without a facility falls through to the Qt route below instead of
        // failing.
        if (MultiWindowFacility *f = sessionFacility(window)) {
            const int id = *window.windowId();
            if (f->isMaximized(id)) {
                f->unmaximize(id);
                co_return false;
            }
            f->maximize(id);
            co_return true;
        }
    }
    QWidget *top = anyWidgetOfWindow ? anyWidgetOfWindow->window() : nullptr;
    if (!top)
        co_return false;
    if (top->isMaximized()) {
        top->showNormal();
        co_return false;
    }
    top->showMaximized();
    co_return true;
}

// Tries three routes in order: the host window the facility knows by id, the host window around
// the given widget, and last the system move of the native window. Only the host routes use
// pressedAt.
void startDragging(WindowContext &window, QWidget *anyWidgetOfWindow, bool isMainWindow, const QPointF &pressedAt)
{
    HostWindow *host = nullptr;
    if (!isMainWindow) {
        if (MultiWindowFacility *f = sessionFacility(window))
            host = HostWindow::of(f->window(*window.windowId()));
    }
    if (!host && anyWidgetOfWindow)
        host = qobject_cast<HostWindow *>(anyWidgetOfWindow->window());
    if (host) {
        host->startUserMove(pressedAt);
        return;
    }
    // windowHandle() is null until the native window has been created, so the move is skipped
    // until then.
    if (anyWidgetOfWindow && anyWidgetOfWindow->window()->windowHandle())
        anyWidgetOfWindow->window()->windowHandle()->startSystemMove();
}

void minimizeWindow(WindowContext &window, QWidget *anyWidgetOfWindow, bool isMainWindow)
{
    if (!isMainWindow) {
        if (MultiWindowFacility *f = sessionFacility(window)) {
            f->minimize(*window.windowId());
            return;
        }
    }
    if (anyWidgetOfWindow)
        anyWidgetOfWindow->window()->showMinimized();
}

void closeWindow(WindowContext &window, QWidget *anyWidgetOfWindow, bool isMainWindow)
{
    if (!isMainWindow) {
        if (MultiWindowFacility *f = sessionFacility(window)) {
            f->close(*window.windowId());
            return;
        }
    }
    // A window that prevents closing only reports the request; its close rules decide.
    if (anyWidgetOfWindow)
        anyWidgetOfWindow->window()->close();
}

WindowActionPanel::WindowActionPanel(WindowContext &window, DesktopTabController *controller, Options options, QWidget *parent)
    : QWidget(parent), _window(window), _controller(controller), _options(std::move(options))
{
    setObjectName(QStringLiteral("windowActionPanel"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto tr = [this](const QString &key) { return translate(_window, key); };

    // The second callback stores the point at which openDropDown later pops up the menu, so it has
    // to run before the tap does.
    _dropDown =
        new ActionIcon({QString(), TabbarGlyph::arrowDown, [this] { openDropDown(); }, [this](QPoint p) { _dropDownAnchor = p; }, false, 12, 27}, this);
    _dropDown->setObjectName(QStringLiteral("tabDropDownButton"));
    row->addWidget(_dropDown);
    if (_controller)
        connect(_controller, &DesktopTabController::stateChanged, this, [this] { refreshDropDown(); });
    // Brings the drop-down into its starting state, since no signal has arrived yet. No hidden
    // keys are known at this point, so it starts hidden.
    refreshDropDown();

    // Leaving here keeps _maximize null, so refreshMaximize and users of maximizeButton() must
    // allow for a missing button.
    if (_options.useCompatibleUiMode)
        return;

    auto *minimize = new ActionIcon(
        {tr(QStringLiteral("Minimize")), TabbarGlyph::minimize, [this] { minimizeWindow(_window, this, _options.isMainWindow); }, {}, false, 12, 27},
        this);
    minimize->setObjectName(QStringLiteral("minimizeButton"));
    row->addWidget(minimize);

    if (_options.showMaximize) {
        _maximize = new ActionIcon({tr(QStringLiteral("Maximize")), TabbarGlyph::maximize, {}, {}, false, 12, 27}, this);
        _maximize->setObjectName(QStringLiteral("maximizeButton"));
        row->addWidget(_maximize);
        // The window can also be maximized by other means than this button, so the icon follows
        // the shared state and not the tap.
        connect(&_window.windowState().maximized, &ObservableBool::changed, this, [this] { refreshMaximize(); });
        if (_controller)
            connect(_controller, &DesktopTabController::stateChanged, this, [this] { refreshMaximize(); });
        refreshMaximize();
    }

    auto *close = new ActionIcon({tr(QStringLiteral("Close")), TabbarGlyph::close, [this] { runDetached(onCloseButton()); }, {}, true, 12, 27}, this);
    close->setObjectName(QStringLiteral("closeButton"));
    row->addWidget(close);
}

bool WindowActionPanel::maximizeAllowed() const
{
    // An incoming-only main window keeps the size of its home page.
    return !(incomingOnly(_window) && isInHomePage(_window));
}

// Sets the icon, tip and tap handler from the current state. It also runs on tab changes, because
// switching to or from the home page can change whether maximizing is allowed.
void WindowActionPanel::refreshMaximize()
{
    if (!_maximize)
        return;
    const bool maximized = _window.windowState().maximized.value();
    _maximize->setIcon(maximized ? TabbarGlyph::restore : TabbarGlyph::maximize);
    _maximize->setMessage(translate(_window, maximized ? QStringLiteral("Restore") : QStringLiteral("Maximize")));
    if (!maximizeAllowed()) {
        // An empty handler does more than disable the button: the double click on the title bar
        // tests the same handler, so clearing it blocks both.
        _maximize->setOnTap({});
        return;
    }
    _maximize->setOnTap([this] {
        runDetached([](QPointer<WindowActionPanel> panel) -> Task<void> {
            const bool result = co_await toggleMaximize(panel->_window, panel, panel->_options.isMainWindow);
            // The panel may be gone once the toggle has finished, so the guarded pointer is tested
            // before the result is stored.
            if (panel)
                panel->_window.windowState().setMaximized(result);
        }(QPointer<WindowActionPanel>(this)));
    });
}

void WindowActionPanel::setInvisibleTabKeys(const QStringList &keys)
{
    _invisibleTabKeys = keys;
    refreshDropDown();
}

// Filters the reported keys against the controller, because a tab may have been closed since the
// tab bar last reported.
QStringList WindowActionPanel::existingInvisibleTab() const
{
    QStringList keys;
    if (!_controller)
        return keys;
    for (const QString &key : _invisibleTabKeys)
        if (_controller->indexOfKey(key) >= 0)
            keys << key;
    return keys;
}

bool WindowActionPanel::showTabDropDown() const
{
    // With one tab or none there is nothing to choose between, whatever the tab bar reports as
    // hidden.
    if (!_controller || _controller->length() <= 1)
        return false;
    const DesktopTabType t = _controller->tabType();
    return t == DesktopTabType::remoteScreen || t == DesktopTabType::fileTransfer || t == DesktopTabType::portForward || t == DesktopTabType::cm;
}

// The number is the tab's place in the whole bar, not in the menu. With tabs A, B, C, D and hidden
// keys D, B the entries are "2. B" and "4. D": order follows the bar, not the hidden list.
// openDropDown builds its entries the same way, so the two must be changed together.
QStringList WindowActionPanel::dropDownEntries() const
{
    QStringList entries;
    if (!_controller)
        return entries;
    const QStringList hidden = existingInvisibleTab();
    const auto &tabs = _controller->state().tabs;
    for (int i = 0; i < tabs.size(); ++i) {
        if (!hidden.contains(tabs[i].key))
            continue;
        const QString label = _options.labelGetter ? _options.labelGetter(tabs[i].key) : tabs[i].label;
        // The label goes in last, so a percent sequence inside a tab's name is not taken for a
        // placeholder.
        entries << QStringLiteral("%1. %2").arg(i + 1).arg(label);
    }
    return entries;
}

void WindowActionPanel::refreshDropDown()
{
    const bool show = showTabDropDown() && !existingInvisibleTab().isEmpty();
    // isHidden() is the opposite of being shown, so a difference from show means the button is
    // already right: hidden (true) with show false, or shown (false) with show true. Returning
    // early avoids a needless layout pass.
    if (_dropDown->isHidden() != show)
        return;
    _dropDown->setVisible(show);
    // The strip reports its hidden tabs while the bar lays itself out: the bar kept the width the
    // caption had before (with the drop-down come, the buttons squeezed into the room of two, the
    // close button cut at the window's edge). Once that pass is over, the bar takes the new one.
    QTimer::singleShot(0, this, [this] {
        // Goes from the panel up to, but not including, the window, so that the layouts on the way
        // drop their remembered sizes.
        for (QWidget *w = this; w && !w->isWindow(); w = w->parentWidget())
            w->updateGeometry();
    });
}

void WindowActionPanel::openDropDown()
{
    if (!_controller)
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu cannot be deleted here; it deletes itself on closing,
    // or goes with the panel as its parent.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList hidden = existingInvisibleTab();
    const auto &tabs = _controller->state().tabs;
    for (int i = 0; i < tabs.size(); ++i) {
        if (!hidden.contains(tabs[i].key))
            continue;
        // The key is captured instead of the index, since tabs may move or close while the menu is
        // open; the index is looked up at the click.
        const QString key = tabs[i].key;
        const QString label = _options.labelGetter ? _options.labelGetter(key) : tabs[i].label;
        QAction *action = menu->addAction(QStringLiteral("%1. %2").arg(i + 1).arg(label));
        connect(action, &QAction::triggered, this, [this, key] {
            if (_controller)
                _controller->jumpToAtOnce(_controller->indexOfKey(key));
        });
    }
    menu->popup(_dropDownAnchor);
}

// Asks the window kind's handler first, if there is one, and closes only on true. Without a
// handler the window closes directly.
Task<void> WindowActionPanel::onCloseButton()
{
    QPointer<WindowActionPanel> self(this);
    bool close = true;
    if (_options.onWindowCloseButton) {
        // The copy lives in the coroutine frame, so the callable survives even if the panel and
        // its options are destroyed during the await.
        WindowCloseHandler handler = _options.onWindowCloseButton;
        close = co_await handler();
    }
    // self is tested first, as the panel may have been deleted while the handler was waiting for
    // an answer.
    if (!self || !close)
        co_return;
    // Closed on a later turn of the loop, after the handler's own work has settled.
    QTimer::singleShot(0, this, [this] { closeWindow(_window, this, _options.isMainWindow); });
}

WindowActionPanel *attachWindowActionPanel(WindowContext &window, DesktopTab *tabView)
{
    DesktopTabController *controller = tabView->controller();
    WindowActionPanel::Options options;
    // A bar without a controller has no kind to ask for and is treated as a main window, so it
    // takes the Qt route.
    options.isMainWindow = !controller || isMainWindowKind(controller->tabType());
    options.showMaximize = tabView->options().showMaximize;
    options.onWindowCloseButton = tabView->options().onWindowCloseButton;
    // The bar's getter expects a label while the panel passes a key, so this wrapper looks the
    // label up. A key at index 2 becomes getter(tabs[2].label); if the key or the controller is
    // gone, the getter gets the key itself.
    if (const auto getter = tabView->options().labelGetter) {
        QPointer<DesktopTabController> c(controller);
        options.labelGetter = [getter, c](const QString &key) {
            const int index = c ? c->indexOfKey(key) : -1;
            return getter(index >= 0 ? c->state().tabs[index].label : key);
        };
    }
    options.useCompatibleUiMode = kUseCompatibleUiMode(window);
    auto *panel = new WindowActionPanel(window, controller, options);
    tabView->captionLayout()->addWidget(panel);
    QObject::connect(tabView, &DesktopTab::invisibleTabKeysChanged, panel, &WindowActionPanel::setInvisibleTabKeys);
    const bool isMain = options.isMainWindow;
    const bool showMaximize = options.showMaximize;
    // The panel is the context object, so these connections end with it and the captured pointer
    // is not used after its deletion.
    QObject::connect(tabView, &DesktopTab::windowMoveRequested, panel,
                     [&window, panel, isMain](const QPointF &pressedAt) { startDragging(window, panel, isMain, pressedAt); });
    QObject::connect(tabView, &DesktopTab::titleBarDoubleClicked, panel, [&window, panel, isMain, showMaximize] {
        // The double click obeys the same conditions as the button: it does nothing if the button
        // is missing, as in compatible mode, or if refreshMaximize has cleared its handler.
        if (!showMaximize || !panel->maximizeButton() || !panel->maximizeButton()->options().onTap)
            return;
        runDetached([](WindowContext *w, QPointer<WindowActionPanel> p, bool main) -> Task<void> {
            const bool maximized = co_await toggleMaximize(*w, p, main);
            if (p)
                w->windowState().setMaximized(maximized);
        }(&window, QPointer<WindowActionPanel>(panel), isMain));
    });
    return panel;
}
