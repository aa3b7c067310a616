/*
 * Runs the content of the file-transfer window, with the peer id serving as the key of each tab.
 * Launch parameters and later calls from other windows both pass through addTab, which either
 * selects the tab that already has the id or builds a page and hands it to the tab controller. The
 * controller holds the tabs and reports back through two callbacks: a selection updates the window
 * title, a removal checks whether the window should close. The coroutines check a guarded pointer
 * after each wait, because the page can be destroyed while they are suspended.
 */
#include "desktop/pages/file_manager_tab_page.h"

#include "native/multi_window_facility.h"
#include "common/option_rule.h"
#include "common/global_key.h"
#include "common/overlay_dialog_manager.h"
#include "common/translate.h"
#include "common/window_helpers.h"
#include "desktop/pages/file_manager_page.h"
#include "desktop/pages/peer_tabs_view.h"
#include "desktop/widgets/tabbar_widget.h"
#include "common/desktop_tab_controller.h"
#include "common/native_model.h"
#include "tessavon_impl.h"
#include "utils/debug_log.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Renders the SVG once at 36 by 36 and wraps the resulting pixmap, so the icon no longer depends
// on the SVG.
QIcon copyIcon(bool filled)
{
    QPixmap pm = QIcon(filled ? QStringLiteral(":/assets/files/file_copy_filled.svg") : QStringLiteral(":/assets/files/file_copy.svg")).pixmap(36, 36);
    return QIcon(pm);
}

// These two helpers keep "not given" apart from a real value: for forceRelay, false yields false,
// while a missing entry or the string "true" yields nullopt.
std::optional<QString> textOf(const QJsonValue &v) { return v.isString() ? std::optional(v.toString()) : std::nullopt; }
std::optional<bool> boolOf(const QJsonValue &v) { return v.isBool() ? std::optional(v.toBool()) : std::nullopt; }

} // namespace

FileManagerTabPage::FileManagerTabPage(WindowContext &window, const QJsonObject &params, QWidget *parent)
    : QWidget(parent), _window(window), _params(params), _controller(new DesktopTabController(DesktopTabType::fileTransfer, &window, this))
{
    setObjectName(QStringLiteral("fileManagerTabPage"));
    // The window-wide dialogs (the close confirmation among them) draw on this page unless
    // start-up chose another root.
    if (!window.globalKey().overlay())
        window.globalKey().setOverlay(this);
    // The controller is registered and its callbacks are set before addTab runs, so both are in
    // place when the page of the launch tab is built.
    window.registry().putUnowned<DesktopTabController>(_controller);
    window.setDesktopTabController(_controller);
    QPointer<FileManagerTabPage> self(this);
    _controller->onSelected = [self](const QString &key) {
        if (!self)
            return;
        if (MultiWindowFacility *f = self->_window.facility())
            f->setTitle(self->windowId(), getWindowNameWithId(self->_window, key));
    };
    _controller->onRemoved = [self](int, const QString &) {
        if (self)
            self->onRemoveId();
    };
    // An exception leaving the constructor would undo the whole page. A launch without a usable id
    // is therefore only logged, and the window comes up without that tab.
    try {
        addTab(params);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to open the file transfer of the launch: %1").arg(QString::fromUtf8(e.what())));
    }
    _tabView = fillWithPeerTabs(this, window, _controller);
}

FileManagerTabPage::~FileManagerTabPage()
{
    // Cleared first, so that tabs removed during the rest of the teardown cannot call into a page
    // that is already partly destroyed.
    _controller->onRemoved = nullptr;
    _controller->onSelected = nullptr;
}

// A numeric "windowId" in the launch parameters wins, then the id of the window context, then 0.
// With the text "3" instead of the number 3, the context is asked.
int FileManagerTabPage::windowId() const
{
    const QJsonValue v = _params.value(QStringLiteral("windowId"));
    return v.isDouble() ? v.toInt() : _window.windowId().value_or(0);
}

FileManagerPage *FileManagerTabPage::pageOf(const QString &key) const { return qobject_cast<FileManagerPage *>(_controller->widget(key)); }

// Throws std::invalid_argument unless params holds a non-empty string "id"; callers must expect
// that. For a peer whose tab is open, the other values, a new password included, are ignored.
void FileManagerTabPage::addTab(const QJsonObject &params)
{
    const QJsonValue idValue = params.value(QStringLiteral("id"));
    if (!idValue.isString() || idValue.toString().isEmpty())
        throw std::invalid_argument("no peer id");
    const QString id = idValue.toString();
    if (_controller->indexOfKey(id) >= 0) {
        // An open tab is selected; no second session starts.
        _controller->jumpToByKey(id);
        return;
    }
    FileManagerPageArgs args;
    args.id = id;
    args.password = textOf(params.value(QStringLiteral("password")));
    args.isSharedPassword = boolOf(params.value(QStringLiteral("isSharedPassword")));
    args.forceRelay = boolOf(params.value(QStringLiteral("forceRelay")));
    args.connToken = textOf(params.value(QStringLiteral("connToken")));
    args.tabController = _controller;
    TabInfo tab;
    tab.key = id;
    tab.label = id;
    tab.selectedIcon = copyIcon(true);
    tab.unselectedIcon = copyIcon(false);
    tab.closable = true;
    QPointer<DesktopTabController> controller(_controller);
    // Captures the guarded controller and the id rather than the page, so a close request arriving
    // after the controller is gone does nothing.
    tab.onClose = [controller, id] {
        if (controller)
            controller->closeBy(id);
    };
    tab.page = new FileManagerPage(_window, args);
    _controller->add(tab);
}

// Without a parent window, window() returns the page itself, and then nothing is closed.
void FileManagerTabPage::onRemoveId()
{
    // The last tab gone: the window closes as by its close button (it hides and stays for
    // reuse).
    if (_controller->length() == 0)
        if (QWidget *host = window(); host && host != this)
            host->close();
}

// Returns whether the window may close, and has cleared the tabs whenever it returns true. With
// one tab or none it does not ask; with three and the option on, declining returns false and keeps
// all three.
QCoro::Task<bool> FileManagerTabPage::handleWindowCloseButton()
{
    QPointer<FileManagerTabPage> self(this);
    if (_controller->length() <= 1) {
        _controller->clear();
        co_return true;
    }
    const bool confirm = option2bool(QStringLiteral("enable-confirm-closing-tabs"),
                                     _window.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("enable-confirm-closing-tabs")));
    if (!confirm) {
        _controller->clear();
        co_return true;
    }
    auto ask = closeConfirmDialog(&_window);
    const bool close = co_await std::move(ask);
    if (!self)
        co_return false;
    if (close)
        _controller->clear();
    co_return close;
}

// The arguments are taken by value because the coroutine may suspend, and references could dangle
// by then. An unknown method does nothing and yields the same null value as the known ones.
QCoro::Task<QJsonValue> FileManagerTabPage::handleCall(QString method, QJsonValue args, int fromWindowId)
{
    QPointer<FileManagerTabPage> self(this);
    // A session request may carry its password: kept out of the log.
    const QString argText = method == QLatin1String("new_file_transfer") ? QStringLiteral("<session request>")
                            : args.isString()                            ? args.toString()
                                                                         : QString::fromUtf8(QJsonDocument(QJsonArray{args}).toJson(QJsonDocument::Compact));
    debugPrint(QStringLiteral("[FileTransfer] call %1 with args %2 from window %3 to %4").arg(method, argText).arg(fromWindowId).arg(windowId()));
    if (method == QLatin1String("new_file_transfer")) {
        const QJsonDocument doc = QJsonDocument::fromJson(args.toString().toUtf8());
        // Checked before the window is raised, so a malformed request does not bring it to the
        // front. Arguments that are not a string become empty text, fail to parse and end here
        // too.
        if (!doc.isObject() || !doc.object().value(QStringLiteral("id")).isString())
            throw std::invalid_argument("the file transfer request is not a JSON object with an id");
        co_await windowOnTop(&_window, windowId());
        if (!self)
            co_return QJsonValue();
        addTab(doc.object());
    } else if (method == QLatin1String("onDestroy")) {
        _controller->clear();
    } else if (method == QLatin1String("rebuild")) {
        reloadCurrentWindow(_window);
    }
    co_return QJsonValue();
}
