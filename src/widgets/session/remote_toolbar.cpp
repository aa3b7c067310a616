/*
 * Builds and runs the bar at the top of a remote page: a row of buttons that can be hidden, and
 * below it a handle that can be dragged sideways. Changes in the session, the shared values or the
 * window rebuild the row or the handle from scratch, and each rebuild with a session ends in
 * relayout(), which places both parts and masks the rest. Buttons find their menu by object name
 * through openMenu(), a coroutine that may outlive the toolbar. Session and state may be null, so
 * the handlers check them at the time of use.
 */
#include "widgets/session/remote_toolbar.h"
#include "widgets/session/audio_input.h"

#include "widgets/controls/screen_place.h"
#include "foundation/native/multi_window_facility.h"
#include "widgets/session/open_session.h"
#include "widgets/dialogs/msg_box.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/dialogs/audit_dialog.h"
#include "widgets/session/custom_image_quality_dialog.h"
#include "widgets/session/os_account_dialog.h"
#include "widgets/session/os_password_dialog.h"
#include "widgets/session/restart_remote_device_dialog.h"
#include "widgets/session/session_state_dialogs.h"
#include "widgets/session/switch_sides_dialog.h"
#include "foundation/my_theme.h"
#include "foundation/shared_state.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "widgets/session/remote_toolbar_menus.h"
#include "widgets/session/remote_toolbar_state.h"
#include "widgets/session/toolbar_shadow.h"
#include "models/session/canvas_model.h"
#include "models/shared/session_state.h"
#include "models/session/input_model.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/session/quality_monitor_model.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "foundation/multi_window_manager.h"

#include <QAbstractButton>
#include <QActionEvent>
#include <QActionGroup>
#include <QRadioButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "widgets/plugin/plugin_items.h"

#include "widgets/session/remote_toolbar_parts.h"
#include "base/task.h"

using namespace remote_toolbar_parts;

// The toolbar's icons live in the interface library; a static library registers them itself.
static void registerToolbarAssets()
{
    // The initializer of a function's static runs once, so later toolbars skip it. The function
    // stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside one.
    static const bool done = [] {
        Q_INIT_RESOURCE(toolbar_assets);
        return true;
    }();
    (void)done;
}

// ---------------------------------------------------------------------------------------------

namespace {
// Empties a layout that is rebuilt: its widgets are gone at once for lookups and deleted
// later, since one of them may be the sender of the rebuild.
void clearLaterLayout(QLayout *layout)
{
    // takeAt() hands over the layout item, which is deleted below; deleting an item does not
    // delete its widget, so the widget is dealt with separately.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The new button gets the same name while the old one still waits for deletion.
            // Without this, findChild() in openMenu() could return the old one.
            w->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}
} // namespace

RemoteToolbar::RemoteToolbar(WindowContext &window, QString peerId, Session *session, ToolbarState *state, QWidget *parent)
    : QWidget(parent), _window(window), _peerId(std::move(peerId)), _session(session), _state(state)
{
    setObjectName(QStringLiteral("remoteToolbar"));
    registerToolbarAssets();
    // A single shot: it has to be started again for each hiding.
    _hideTimer.setSingleShot(true);
    _hideTimer.setInterval(kAutoHideMs);
    connect(&_hideTimer, &QTimer::timeout, this, &RemoteToolbar::onHideTimer);

    // Default hooks that this window can serve itself.
    _hooks.connect = [this](bool fileTransfer, std::optional<QString> token) {
        // The flag picks one of two kinds of session: true opens a file transfer, false a TCP
        // tunnel.
        ConnectOptions o;
        o.isFileTransfer = fileTransfer;
        o.isTcpTunneling = !fileTransfer;
        o.connToken = token;
        // The task runs on after this call returns, so it gets a guarded pointer that turns null
        // when the toolbar is destroyed.
        runDetached(openSession(&_window, QPointer<QWidget>(this), _peerId, o));
    };
    _hooks.clipboardText = []() -> std::optional<QString> {
        const QString t = QApplication::clipboard()->text();
        // An empty clipboard, or one without text, is reported as no value, which a caller can
        // tell apart from a text.
        if (t.isEmpty())
            return std::nullopt;
        return t;
    };
    _hooks.showRequestElevationDialog = [this] {
        if (_session)
            showRequestElevationDialog(_window, _session->sessionId, _session->dialogManager());
    };
    _hooks.showSetOSAccount = [this] {
        if (_session)
            runDetached(showSetOSAccount(&_window, _session->sessionId, &_session->dialogManager()));
    };
    _hooks.showSetOSPassword = [this](bool login, std::optional<QString> password, std::function<void()> onClose) {
        if (_session)
            runDetached(showSetOSPassword(&_window, _session->sessionId, login, &_session->dialogManager(), password, onClose));
    };
    _hooks.showAuditDialog = [this] { showAuditDialog(_session); };
    _hooks.showRestartRemoteDevice = [this] {
        if (_session)
            runDetached(
                showRestartRemoteDevice(&_window, _session->sessionState()->peerInfo(), _peerId, _session->sessionId, &_session->dialogManager()));
    };
    _hooks.showConfirmSwitchSidesDialog = [this] {
        if (_session)
            showConfirmSwitchSidesDialog(_window, _session->sessionId, _peerId, _session->dialogManager());
    };
    _hooks.customImageQualityDialog = [this] { runDetached(customImageQualityDialog(_session, _peerId)); };
    _hooks.msgBox = [this](QString type, QString title, QString text, QString link) {
        if (_session)
            msgBox(_window, _session->sessionId, type, title, text, link, _session->dialogManager());
    };
    _hooks.openMonitorInTheSameTab = [this](int display, bool updateCursorPos) {
        if (!_session)
            return;
        QList<int> displays;
        // -1 stands for all displays. With three displays the core is asked for 0, 1 and 2, while
        // the session state below still gets -1.
        if (display == -1)
            for (int i = 0; i < _session->sessionState()->peerInfo().displays.size(); ++i)
                displays << i;
        else
            displays << display;
        runDetached(_session->bind().sessionSwitchDisplay(_window.currentDesktopType() == DesktopType::remote, _session->sessionId, displays));
        _session->sessionState()->switchToNewDisplay(display, _session->sessionId, _peerId, updateCursorPos);
    };

    _row = new QFrame(this);
    _row->setObjectName(QStringLiteral("menuBar"));
    _rowLayout = new ToolbarRowLayout(_row);
    _rowLayout->setContentsMargins(4, 0, 4, 0);
    _rowLayout->setSpacing(0);
    _handle = new QFrame(this);
    _handle->setObjectName(QStringLiteral("dragHandle"));
    _handleLayout = new QHBoxLayout(_handle);
    _handleLayout->setContentsMargins(4, 0, 4, 0);
    _handleLayout->setSpacing(2);
    // Styles both frames, so it has to come after they are created.
    applyThemeColors();
    // A switch between the light and the dark look (by the user or the system) recolours the bar.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        applyThemeColors();
        // The handle's grip pixmap is drawn in a theme colour and a style sheet cannot change it,
        // so it is made again.
        rebuildHandle();
    });
    const ColorThemeExtension &c = MyTheme::color();
    // Painted from cached pixmaps: the toolbar is repainted with every frame beneath it.
    new ToolbarShadow(this, {{_row, 4, 4}, {_handle, 0, 5}}, c.shadow, 6, QPointF(0, 1));

    if (_state) {
        // rebuildHandle() ends in relayout(), which is what makes the row itself appear or
        // disappear when the flag changes.
        connect(&_state->show, &ObservableBool::changed, this, [this] {
            // The show/hide arrow follows every change, auto-hide included.
            rebuildHandle();
            // Each time the row appears, the wait for hiding begins anew, but not in the middle of
            // a drag.
            if (_state && _state->show.value() && !_dragging)
                triggerAutoHide();
        });
        connect(&_state->pinObservable(), &ObservableBool::changed, this, &RemoteToolbar::rebuildRow);
    }
    if (_session) {
        // The row and the handle both depend on the peer information: the row for its monitor
        // buttons, the handle for the number of displays in its stepper.
        connect(_session->sessionState(), &SessionState::changed, this, &RemoteToolbar::rebuildRow);
        connect(_session->sessionState(), &SessionState::changed, this, &RemoteToolbar::rebuildHandle);
        connect(_session->recordingModel(), &RecordingModel::changed, this, &RemoteToolbar::rebuildRow);
        connect(&_session->dialogManager().mobileActionsOverlayVisible(), &ObservableBool::changed, this, &RemoteToolbar::rebuildRow);
    }
    if (auto privacy = _window.sharedValues().sessionState(_peerId, &SessionStates::privacyMode))
        connect(privacy.get(), &ObservableString::changed, this, &RemoteToolbar::rebuildRow);
    if (auto cur = _window.sharedValues().sessionState(_peerId, &SessionStates::currentDisplay)) {
        // The current display is visible in two places, the highlighted monitor button in the row
        // and the number in the handle's stepper, so both are rebuilt.
        connect(cur.get(), &ObservableInt::changed, this, [this] {
            rebuildRow();
            rebuildHandle();
        });
    }
    connect(&_window.windowState().fullscreen, &ObservableBool::changed, this, &RemoteToolbar::rebuildHandle);
    // Lets eventFilter() see the parent's resizes. event() moves this filter along when the parent
    // changes.
    if (parent)
        parent->installEventFilter(this);

    // The bar is built and placed at once, and loadDragX() runs as a detached task, so
    // construction does not wait for it.
    loadDragBounds();
    rebuildRow();
    rebuildHandle();
    relayout();
    runDetached(loadDragX());
}

void RemoteToolbar::applyThemeColors()
{
    const ThemeData &theme = MyTheme::current();
    const ColorThemeExtension &c = MyTheme::color();
    // HexArgb keeps the alpha channel, so a translucent theme colour stays translucent in the
    // style sheet.
    const QString bg = theme.menuBarBackground.name(QColor::HexArgb);
    // The selector names the frame, so the buttons inside do not inherit its border. The radius of
    // 4 here and of 5 on the handle are repeated in the shadow's setup and in opaqueRegion();
    // change them together.
    _row->setStyleSheet(
        QStringLiteral("QFrame#menuBar{background:%1;border:1px solid %2;border-radius:4px;}").arg(bg, c.toolbarBorder.name(QColor::HexArgb)));
    _handle->setStyleSheet(QStringLiteral("QFrame#dragHandle{background:%1;border:1px solid %2;border-top:none;border-bottom-left-radius:5px;"
                                          "border-bottom-right-radius:5px;}")
                               .arg(bg, c.toolbarBorder.name(QColor::HexArgb)));
}

RemoteToolbar::~RemoteToolbar()
{
    // Closed while the members still exist, since the menu's hovered handler uses _session.
    if (_menu)
        _menu->close();
}

MenuEnv RemoteToolbar::env() const
{
    // Put together anew on each call, so a menu gets the session and the hooks as they are when it
    // opens.
    MenuEnv e;
    e.window = &_window;
    e.session = _session;
    e.peerId = _peerId;
    e.hooks = _hooks;
    return e;
}

bool RemoteToolbar::event(QEvent *event)
{
    // The page adopts the bar after it was made: it follows the page's size from then on (a
    // bar that missed it sat off-centre on tabs resized while hidden).
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    // When ParentAboutToChange arrives, parentWidget() is still the old parent; here it is the new
    // one. That is why the filter is removed in one event and installed in the other.
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
        relayout();
    }
    const bool handled = QWidget::event(event);
    // Shown (again): the walks that drive the program read the buttons' places anew, also where
    // nothing moved since they were last told.
    if (event->type() == QEvent::Show) {
        // relayout() prints places only when they differ from the stored text, so clearing the
        // text forces a fresh print.
        _loggedRow.clear();
        _loggedHandle.clear();
        relayout();
    }
    return handled;
}

bool RemoteToolbar::eventFilter(QObject *watched, QEvent *event)
{
    // A resize of the parent is only observed: it falls through to the base class and the parent
    // still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        relayout();
    const bool mouseEvent =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease;
    // The filter watches the parent as well as the grip, so the grip is recognised by the name
    // rebuildHandle() gives it. Its pointer would change with each rebuild.
    if (mouseEvent && watched->objectName() == QLatin1String("dragGrip")) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            _dragPressPos = me->globalPosition().toPoint();
            startDrag();
            return true;
        }
        if (event->type() == QEvent::MouseMove && _dragging && _dragImage) {
            // Global positions keep the sum independent of what moves. With a start at 300, a
            // press at 500 and the pointer now at 540, the image goes to 300 + 540 - 500 = 340.
            // The vertical place stays.
            _dragImage->move(_dragStartX + me->globalPosition().toPoint().x() - _dragPressPos.x(), _dragImage->y());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && _dragging && _dragImage) {
            // Uses the release position itself, so the result is right even if no move event came
            // just before it.
            finishDrag(_dragStartX + me->globalPosition().toPoint().x() - _dragPressPos.x());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Auto-hide

QSize RemoteToolbar::sizeHint() const
{
    const QWidget *p = parentWidget();
    const bool shown = _state && _state->show.value();
    const int w = p ? p->width() : _row->sizeHint().width();
    // The handle counts even when the row is hidden, because it is the way to bring the row back.
    return QSize(w, (shown ? rowHeight(w) : 0) + kHandleHeight);
}

QRegion RemoteToolbar::opaqueRegion() const
{
    // The borders may be translucent and the corners are blended: only the inside of each
    // part (a pixel clear of its border, which a fractional scale may spread over two device
    // pixels) less a square of its corner radius (and a pixel) at each rounded corner counts.
    QRegion out;
    // A hidden toolbar covers nothing, so the region is empty.
    if (!isVisible())
        return out;
    if (_row->isVisible()) {
        // A row at (100, 0) of 400 by 40 leaves an inside of 396 by 36 at (102, 2). The two
        // rectangles below, 386 by 36 and 396 by 26, form a cross that leaves out a 5 by 5 square
        // at each corner.
        const QRect inside = _row->geometry().adjusted(2, 2, -2, -2);
        constexpr int r = 4 + 1;
        out += inside.adjusted(r, 0, -r, 0);
        out += inside.adjusted(0, r, 0, -r);
    }
    if (_handle->isVisible()) {
        // The top edge is not moved in: the handle has no top border and its upper corners are
        // square. So only the two lower corners are cut out.
        const QRect inside = _handle->geometry().adjusted(2, 0, -2, -2);
        constexpr int r = 5 + 1;
        out += inside.adjusted(r, 0, -r, 0);
        out += inside.adjusted(0, 0, 0, -r);
    }
    return out & rect();
}

// Places the row and the handle from the parent's width, the show flag and _fractionX, then sets
// the mask. It keeps no layout state of its own, so it can be called after any change to these.
void RemoteToolbar::relayout()
{
    QWidget *p = parentWidget();
    const int w = p ? p->width() : width();
    const bool shown = _state && _state->show.value();
    _row->setVisible(shown);
    const QSize rowSize = _row->sizeHint();
    const QSize handleSize = _handle->sizeHint();
    const int rowH = shown ? rowHeight(w) : 0;
    setGeometry(0, 0, w, rowH + kHandleHeight);
    // The row is centred, and one wider than the page starts at 0 and takes the full width. In a
    // page of 1000, a row of 400 starts at 300, and one of 1200 is cut to 1000 and wraps through
    // rowHeight().
    if (shown)
        _row->setGeometry(qMax(0, (w - rowSize.width()) / 2), 0, qMin(w, rowSize.width()), rowH);
    const int free = w - handleSize.width();
    // The fraction covers the space the handle can move in, not the page. With a page of 1000 and
    // a handle of 120, 880 are free and 0.5 puts it at 440, in the middle. Storing a fraction
    // keeps the relative place when the page is resized.
    _handle->setGeometry(int(_fractionX * free), rowH, handleSize.width(), kHandleHeight);
    // While dragging, _dragImage moves in the handle's place.
    _handle->setVisible(!_dragging);
    // The widget spans the whole page width. Without the mask, the empty parts beside the row and
    // the handle would take clicks meant for the remote page.
    QRegion mask(_handle->geometry());
    if (shown)
        mask += _row->geometry();
    // The drag image can be anywhere along the handle's strip, so the whole strip is unmasked
    // while it exists.
    if (_dragImage)
        mask += QRect(0, rowH, w, kHandleHeight);
    setMask(mask);
    // Where each button is in the window (read by the walks that drive the program).
    const auto places = [this](QLayout *layout) {
        QStringList out;
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *b = layout->itemAt(i)->widget(); b && !b->isHidden()) {
                // Mapped to the top-level window, so the numbers do not depend on where the
                // toolbar sits inside the page.
                const QRect r(b->mapTo(window(), QPoint(0, 0)), b->size());
                out << QStringLiteral("%1 %2 %3 %4 %5").arg(b->objectName()).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            }
        return out.join(QStringLiteral("; "));
    };
    if (shown) {
        const QString row = places(_rowLayout);
        // Printed only when the places changed and the bar can be seen, which keeps the many calls
        // of this method from filling the log.
        if (row != _loggedRow && !row.isEmpty() && isVisible()) {
            _loggedRow = row;
            debugPrint(QStringLiteral("toolbar row %1: %2").arg(_peerId, row));
        }
    }
    if (const QString handle = places(_handleLayout); handle != _loggedHandle && !handle.isEmpty() && isVisible() && _handle->isVisible()) {
        _loggedHandle = handle;
        debugPrint(QStringLiteral("toolbar handle %1: %2").arg(_peerId, handle));
    }
}

int RemoteToolbar::rowHeight(int width) const
{
    // On one line where the page is wide enough; else on as many as the buttons need there.
    const QSize one = _row->sizeHint();
    // If one line measures 400 by 36, a page of 500 gives 36, while a page of 250 asks the layout
    // for the height of the wrapped lines. The lower limit of 1 keeps a page without width from
    // passing 0.
    return width >= one.width() ? one.height() : _rowLayout->totalHeightForWidth(std::max(1, width));
}

namespace {

// A menu's entries as shown, with their places in the menu (read by the walks that drive the
// program); its submenus are told as they open.
void logShownMenu(QMenu *menu, const QString &name)
{
    QStringList entries;
    for (QAction *a : menu->actions()) {
        // Separators and hidden actions are left out, since they offer nothing to click.
        if (a->isSeparator() || !a->isVisible())
            continue;
        const QRect r = menu->actionGeometry(a);
        // The entry's key where it has one (the same in every language), else its text.
        QString text = a->objectName().isEmpty() ? a->text() : a->objectName();
        // The ampersand marks the shortcut letter and is not part of the visible text. Semicolons
        // separate the entries in the printed line, so one inside a text becomes a comma.
        text.remove(u'&');
        text.replace(u';', u',');
        // An entry reads as its text, " >" for a submenu, " (off)" when disabled, then x, y, width
        // and height within the menu. A disabled submenu gives, for example, "name > (off) 0 24
        // 180 24".
        entries << QStringLiteral("%1%2%3 %4 %5 %6 %7")
                       .arg(text, a->menu() ? QStringLiteral(" >") : QString(), a->isEnabled() ? QString() : QStringLiteral(" (off)"),
                            QString::number(r.x()), QString::number(r.y()), QString::number(r.width()), QString::number(r.height()));
        // The property marks a submenu that is already connected. Showing the parent menu again
        // would otherwise add another connection and print the submenu several times.
        if (QMenu *sub = a->menu(); sub && !sub->property("tvToldWhenShown").toBool()) {
            sub->setProperty("tvToldWhenShown", true);
            QPointer<QMenu> guard(sub);
            const QString subName = name + QStringLiteral("/") + text;
            QObject::connect(sub, &QMenu::aboutToShow, sub, [guard, subName] {
                // aboutToShow comes before the menu is on screen. The zero timer waits for the
                // event loop, when the entries have their final places, and the guard covers a
                // menu that was closed or deleted by then.
                QTimer::singleShot(0, guard, [guard, subName] {
                    if (guard && guard->isVisible())
                        logShownMenu(guard, subName);
                });
            });
        }
    }
    debugPrint(QStringLiteral("toolbar menu %1 shown: %2").arg(name, entries.join(QStringLiteral("; "))));
}

} // namespace

// Collects what decides the row's buttons into plain values, so that toolbarRowItems() can choose
// without access to the session. Without a session only the pin and the voice call state are
// filled in.
ToolbarRowInputs RemoteToolbar::rowInputs() const
{
    ToolbarRowInputs in;
    in.pinned = _state && _state->pin();
    in.voiceCall = _voiceCall;
    if (!_session)
        return in;
    const SessionState *fm = _session->sessionState();
    const PeerInfo &pi = fm->peerInfo();
    in.platform = pi.platform;
    auto privacy = _window.sharedValues().sessionState(_peerId, &SessionStates::privacyMode);
    // The shared value is a string, and any text in it means privacy mode is on. A missing value
    // counts as off.
    in.privacyModeActive = privacy && !privacy->value().isEmpty();
    in.displaysCount = pi.displaysCount;
    in.displays = int(pi.displays.size());
    // The option matters only with several displays and privacy mode off, so the core is not asked
    // otherwise.
    if (in.displaysCount > 1 && !in.privacyModeActive)
        in.showMonitorsToolbar = _session->bind().mainGetUserDefaultOption(QStringLiteral("show_monitors_toolbar")) == QLatin1String("Y");
    in.supportMultiUiSession = pi.isSupportMultiUiSession;
    in.keyboard = fm->keyboard();
    in.recording = _session->recordingModel()->start;
    // A permission the peer did not mention counts as granted.
    in.recordingPermitted = fm->permissions().value(QStringLiteral("recording"), true);
    return in;
}

void RemoteToolbar::rebuildRow()
{
    // Cleared before the session is checked, so a toolbar without a session shows no old buttons.
    clearLaterLayout(_rowLayout);
    if (!_session)
        return;
    const PeerInfo &pi = _session->sessionState()->peerInfo();
    auto tr = [this](const QString &k) { return translate(_window, k); };
    auto add = [this](IconButton *b) {
        _rowLayout->addWidget(b);
        return b;
    };
    // The name serves twice: as the button's object name and as the key that openMenu() uses to
    // find the button and choose its content. The click handler keeps its own copy, as it runs
    // long after this function returned.
    auto submenuButton = [this, add](const QString &name, const QString &tooltip, const QString &asset) {
        auto *b = add(new IconButton(_row, name, tooltip, kBlue, kHoverBlue));
        b->setAsset(asset);
        connect(b, &QAbstractButton::clicked, this, [this, name] { runDetached(openMenu(name)); });
    };
    const int cur = currentDisplay();
    // One snapshot drives the whole row, so the choice of buttons and their look agree with each
    // other.
    const ToolbarRowInputs in = rowInputs();
    for (const ToolbarRowItem &item : toolbarRowItems(in)) {
        switch (item.button) {
        case ToolbarButton::pin: {
            const bool pinned = in.pinned;
            auto *b =
                add(new IconButton(_row, QStringLiteral("pinButton"), tr(pinned ? QStringLiteral("Unpin Toolbar") : QStringLiteral("Pin Toolbar")),
                                   pinned ? kBlue : kInactive, pinned ? kHoverBlue : kHoverInactive));
            b->setAsset(pinned ? QStringLiteral("assets/pinned.svg") : QStringLiteral("assets/unpinned.svg"));
            connect(b, &QAbstractButton::clicked, this, [this] {
                // The click changes only the state. The button's new look comes from the pin's
                // changed signal, which rebuilds the row.
                if (_state)
                    runDetached(_state->switchPin());
            });
            break;
        }
        case ToolbarButton::mobileActions: {
            const bool shown = mobileActionsVisible();
            auto *b = add(new IconButton(_row, QStringLiteral("mobileActionButton"), tr(QStringLiteral("Mobile Actions")), shown ? kBlue : kInactive,
                                         shown ? kHoverBlue : kHoverInactive));
            b->setAsset(QStringLiteral("assets/actions_mobile.svg"));
            connect(b, &QAbstractButton::clicked, this, [this] {
                setMobileActionsVisible(!mobileActionsVisible());
                // Read again after the change, so the signal carries the new value, or the
                // unchanged false when there is no session.
                emit mobileActionsVisibleRequested(mobileActionsVisible());
            });
            break;
        }
        case ToolbarButton::monitor: {
            const int i = item.display;
            const bool active = i == cur;
            auto *b = add(new IconButton(_row, QStringLiteral("monitor%1").arg(i), QString(), active ? kBlue : kInactive,
                                         active ? kHoverBlue : kHoverInactive));
            // The painter runs at each repaint, after this function's locals are gone, so it
            // captures copies.
            b->setPainter([i, active](QPainter &p, QRectF box) { paintNumberedScreen(p, box, i, active); });
            connect(b, &QAbstractButton::clicked, this, [this, i] { onMonitorPressed(i, true); });
            break;
        }
        case ToolbarButton::monitorAll: {
            // The button's width follows the miniature of the display arrangement, rounded up so
            // that a fraction of a pixel is not cut off.
            const MonitorMiniature mini = monitorMiniature(pi.displays);
            // A current display of -1 means all displays are shown, which is what this button
            // selects.
            const bool active = cur == -1;
            auto *b = add(new IconButton(_row, QStringLiteral("monitorAll"), QString(), active ? kBlue : kInactive,
                                         active ? kHoverBlue : kHoverInactive, int(std::ceil(mini.size.width()))));
            b->setPainter([mini, cur](QPainter &p, QRectF box) { paintMonitorMiniature(p, box, mini, cur, MiniatureLook::onBlue); });
            connect(b, &QAbstractButton::clicked, this, [this] { onMonitorPressed(-1, true); });
            break;
        }
        case ToolbarButton::monitorMenu: {
            const MonitorMiniature mini = monitorMiniature(pi.displays);
            // At least 32 wide, so a narrow arrangement still leaves a button that is easy to hit.
            auto *b = add(new IconButton(_row, QStringLiteral("monitorMenu"), tr(QStringLiteral("Select Monitor")), kBlue, kHoverBlue,
                                         qMax(32, int(std::ceil(mini.size.width())))));
            b->setPainter([mini, cur](QPainter &p, QRectF box) { paintMonitorMiniature(p, box, mini, cur, MiniatureLook::dimmed); });
            connect(b, &QAbstractButton::clicked, this, [this] { runDetached(openMenu(QStringLiteral("monitorMenu"))); });
            break;
        }
        case ToolbarButton::control:
            submenuButton(QStringLiteral("controlMenu"), tr(QStringLiteral("Control Actions")), QStringLiteral("assets/actions.svg"));
            break;
        case ToolbarButton::display:
            submenuButton(QStringLiteral("displayMenu"), tr(QStringLiteral("Display Settings")), QStringLiteral("assets/display.svg"));
            break;
        case ToolbarButton::keyboard:
            submenuButton(QStringLiteral("keyboardMenu"), tr(QStringLiteral("Keyboard Settings")), QStringLiteral("assets/keyboard.svg"));
            break;
        case ToolbarButton::chat:
            submenuButton(QStringLiteral("chatMenu"), tr(QStringLiteral("Chat")), QStringLiteral("assets/chat.svg"));
            break;
        case ToolbarButton::voiceCallWaiting: {
            auto *b = add(new IconButton(_row, QStringLiteral("voiceCallButton"), tr(QStringLiteral("Waiting")), kRedAccent, kRed));
            b->setAsset(QStringLiteral("assets/call_wait.svg"));
            // While the call is waiting, a click ends it instead of opening a menu.
            connect(b, &QAbstractButton::clicked, this, [this] {
                if (_session)
                    runDetached(_session->bind().sessionCloseVoiceCall(_session->sessionId));
            });
            break;
        }
        case ToolbarButton::voiceCall:
            submenuButton(QStringLiteral("voiceCallMenu"), tr(QStringLiteral("Voice call")), QStringLiteral("assets/voice_call.svg"));
            break;
        case ToolbarButton::record: {
            const bool recording = in.recording;
            auto *b = add(new IconButton(_row, QStringLiteral("recordButton"),
                                         tr(recording ? QStringLiteral("Stop session recording") : QStringLiteral("Start session recording")),
                                         recording ? kRedAccent : kBlue, recording ? kRed : kHoverBlue));
            b->setAsset(QStringLiteral("assets/rec.svg"));
            // The button does not change its own look here: the recording model's changed signal
            // rebuilds the row.
            connect(b, &QAbstractButton::clicked, this, [this] {
                if (_session)
                    runDetached(_session->recordingModel()->toggle());
            });
            break;
        }
        case ToolbarButton::close: {
            auto *b = add(new IconButton(_row, QStringLiteral("closeButton"), tr(QStringLiteral("Close")), kRedAccent, kRed));
            b->setAsset(QStringLiteral("assets/close.svg"));
            // The tab page closes the tab (and this toolbar with it) on the signal: nothing of
            // the toolbar is used after it.
            connect(b, &QAbstractButton::clicked, this, [this] { emit closeRequested(_peerId); });
            break;
        }
        }
    }
    // Widgets added to a parent that is already on screen start hidden, so they are shown
    // explicitly. relayout() then measures the row with its new buttons.
    for (int i = 0; i < _rowLayout->count(); ++i)
        if (QWidget *w = _rowLayout->itemAt(i)->widget())
            w->show();
    _row->adjustSize();
    relayout();
}

void RemoteToolbar::rebuildHandle()
{
    clearLaterLayout(_handleLayout);
    auto tr = [this](const QString &k) { return translate(_window, k); };
    const ColorThemeExtension &c = MyTheme::color();
    auto *grip = new QLabel(_handle);
    grip->setObjectName(QStringLiteral("dragGrip"));
    grip->setPixmap(glyphIcon(Glyph::grip, c.dragIndicator).pixmap(20, 20));
    grip->setCursor(Qt::SizeHorCursor);
    // Presses and moves on the grip go to eventFilter(), which runs the drag. A rebuilt grip is a
    // new widget and needs the filter again.
    grip->installEventFilter(this);
    _handleLayout->addWidget(grip);

    // Display stepper
    const int n = _session ? int(_session->sessionState()->peerInfo().displays.size()) : 0;
    auto *cycle = flatButton(_handle, QStringLiteral("cycleMonitorButton"), QString(), QIcon());
    const int cur = currentDisplay();
    cycle->setFixedSize(26, 20);
    {
        // 52 by 40 device pixels at a ratio of 2 are 26 by 20 logical ones, the button's size. The
        // ratio is set before painting, so the coordinates below are logical: the 20 wide glyph at
        // x = 3 is centred, as (26 - 20) / 2 = 3.
        QPixmap pm(52, 40);
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.drawPixmap(3, 0, glyphIcon(Glyph::monitor, kBlue).pixmap(20, 20));
        QFont f = p.font();
        f.setPixelSize(8);
        p.setFont(f);
        p.setPen(kBlue);
        p.drawText(QRectF(0, 2, 26, 10), Qt::AlignCenter, cycleMonitorText(cur, n).trimmed());
        // The painter has to let go of the pixmap before the icon takes it over.
        p.end();
        cycle->setIcon(QIcon(pm));
        cycle->setIconSize(QSize(26, 20));
    }
    // The number is painted into the icon, so the text is also kept as a property, where it can be
    // read back.
    cycle->setProperty("stepperText", cycleMonitorText(cur, n));
    connect(cycle, &QToolButton::clicked, this, &RemoteToolbar::cycleMonitor);
    _handleLayout->addWidget(cycle);

    const bool fullscreen = _window.windowState().fullscreen.value();
    auto *fs =
        flatButton(_handle, QStringLiteral("fullscreenButton"), tr(fullscreen ? QStringLiteral("Exit Fullscreen") : QStringLiteral("Fullscreen")),
                   glyphIcon(fullscreen ? Glyph::exitFullscreen : Glyph::fullscreen, kBlue));
    // The captured value stays right because a change of fullscreen rebuilds the handle and with
    // it this button.
    connect(fs, &QToolButton::clicked, this, [this, fullscreen] { setFullscreen(!fullscreen); });
    _handleLayout->addWidget(fs);
    // Offered in fullscreen only, where the window's own title bar with its minimize button is not
    // in view.
    if (fullscreen) {
        auto *min = flatButton(_handle, QStringLiteral("minimizeButton"), tr(QStringLiteral("Minimize")), glyphIcon(Glyph::minus, kBlue));
        connect(min, &QToolButton::clicked, this, &RemoteToolbar::minimize);
        _handleLayout->addWidget(min);
    }
    const bool shown = _state && _state->show.value();
    auto *sh = flatButton(_handle, QStringLiteral("showHideButton"), tr(shown ? QStringLiteral("Hide Toolbar") : QStringLiteral("Show Toolbar")),
                          glyphIcon(shown ? Glyph::chevronUp : Glyph::chevronDown, kBlue));
    connect(sh, &QToolButton::clicked, this, [this] {
        if (!_state)
            return;
        _state->switchShow(_session);
        // This deletes the very button whose click is being handled. clearLaterLayout() puts the
        // deletion off until the event loop runs again, so the handler can finish.
        rebuildHandle();
    });
    _handleLayout->addWidget(sh);
    for (int i = 0; i < _handleLayout->count(); ++i)
        if (QWidget *w = _handleLayout->itemAt(i)->widget())
            w->show();
    _handle->adjustSize();
    relayout();
}

QStringList RemoteToolbar::rowButtons() const
{
    // Names in layout order, left to right. Buttons from an earlier build have left the layout and
    // do not appear.
    QStringList out;
    for (int i = 0; i < _rowLayout->count(); ++i)
        if (QWidget *w = _rowLayout->itemAt(i)->widget())
            out << w->objectName();
    return out;
}

void RemoteToolbar::setFullscreen(bool on)
{
    // The handle follows through the changed signal of the fullscreen value, so nothing is rebuilt
    // here.
    _window.windowState().setFullscreen(on);
}

void RemoteToolbar::minimize()
{
    emit minimizeRequested();
    // The signal goes out in either case; the window itself is minimized only where the window has
    // a facility.
    if (MultiWindowFacility *f = _window.facility())
        f->minimize(_window.windowState().windowId);
}

void RemoteToolbar::setVoiceCallStatus(VoiceCallStatus status)
{
    // An unchanged status leaves the row alone, so its buttons are not replaced needlessly under
    // the pointer.
    if (status == _voiceCall)
        return;
    _voiceCall = status;
    rebuildRow();
}

bool RemoteToolbar::mobileActionsVisible() const
{
    // Without a session the overlay counts as hidden.
    return _session && _session->dialogManager().mobileActionsOverlayVisible().value();
}

void RemoteToolbar::setMobileActionsVisible(bool visible)
{
    // The bar and the button read one flag: the session's dialog manager's, which the bar's own
    // hide button clears too.
    if (_session && visible != mobileActionsVisible())
        _session->dialogManager().setMobileActionsOverlayVisible(visible);
}

int RemoteToolbar::currentDisplay() const
{
    // The window's shared value comes first, because it is what the display buttons update. The
    // peer information is the fallback, and 0, the first display, the last resort.
    if (auto cur = _window.sharedValues().sessionState(_peerId, &SessionStates::currentDisplay))
        return cur->value();
    return _session ? _session->sessionState()->peerInfo().currentDisplay : 0;
}

void RemoteToolbar::cycleMonitor()
{
    if (!_session)
        return;
    const int n = int(_session->sessionState()->peerInfo().displays.size());
    const int next = nextCycledDisplay(currentDisplay(), n);
    if (_hooks.openMonitorInTheSameTab)
        _hooks.openMonitorInTheSameTab(next, true);
    // The session state and the shared value are both set, as currentDisplay() prefers the shared
    // one. Setting it also runs the connected rebuilds, which move the highlight in the row.
    _session->sessionState()->setCurrentDisplay(next);
    if (auto cur = _window.sharedValues().sessionState(_peerId, &SessionStates::currentDisplay))
        cur->setValue(next);
    // Needed where no shared value exists, since no signal updates the stepper then.
    rebuildHandle();
}

void RemoteToolbar::onMonitorPressed(int index, bool isMulti)
{
    // isMulti is true for the buttons in the row and false for the menu's entries. The call comes
    // before the checks below, so picking the display that is already current still runs it.
    if (!isMulti)
        dismissStep(_session);
    if (!_session || index == currentDisplay())
        return;
    const PeerInfo &pi = _session->sessionState()->peerInfo();
    // Separate windows need both a peer that supports several interface sessions and the option
    // set to "Y". An option without a value counts as not set.
    if (pi.isSupportMultiUiSession &&
        _session->bind().sessionGetDisplaysAsIndividualWindows(_session->sessionId).value_or(QString()) == QLatin1String("Y")) {
        openMonitorInNewTabOrWindow(_window, index, _peerId, int(pi.displays.size()));
        return;
    }
    // The cursor position is updated for a choice from the menu but not for one from the row.
    if (_hooks.openMonitorInTheSameTab)
        _hooks.openMonitorInTheSameTab(index, !isMulti);
}

// ---------------------------------------------------------------------------------------------
// Menus

ToolbarMenuSource RemoteToolbar::menuSource()
{
    ToolbarMenuSource src;
    src.env = env();
    src.owner = this;
    src.currentDisplay = currentDisplay();
    // Passes false for isMulti, which sets a menu choice apart from a click on the row's buttons.
    src.onMonitorPressed = [this](int index) { onMonitorPressed(index, false); };
    src.textChat = [this] {
        // At the chat button's left edge and below the whole toolbar (the row and the handle
        // under it, with room for their shadow): the toolbar stays above the page's floating
        // windows and would cover the chat window's caption.
        QWidget *b = _row->findChild<QWidget *>(QStringLiteral("chatMenu"));
        // The x is the button's and the y is the toolbar's lower edge: a toolbar 60 high that
        // starts at 30 in the window gives 90 plus the gap. Without the button a null point is
        // sent.
        const QPoint pos = b ? QPoint(b->mapTo(window(), QPoint(0, 0)).x(), mapTo(window(), QPoint(0, height())).y() + kChatWindowGap) : QPoint();
        emit textChatRequested(pos);
    };
    src.windowCanBeAdjusted = [this] { return isWindowCanBeAdjusted(); };
    src.adjustWindow = [this] { return doAdjustWindow(); };
    return src;
}

// Builds the named button's menu, fills it and opens it below the button. Filling may suspend, so
// the name is taken by value and the objects used afterwards are held in guarded pointers. Returns
// null when the button does not exist or when the toolbar or the menu went away meanwhile.
Task<QMenu *> RemoteToolbar::openMenu(QString buttonName)
{
    QPointer<RemoteToolbar> self(this);
    QWidget *button = _row->findChild<QWidget *>(buttonName);
    if (!button)
        co_return nullptr;
    // Opening one menu closes the one before it, so two do not stay open together.
    if (_menu)
        _menu->close();
    QPointer<QMenu> menu = newMenu(this, buttonName + QStringLiteral("Popup"));
    // A signal can rebuild the row while the menu is being filled, which deletes the button. The
    // guard then turns null.
    QPointer<QWidget> anchor = button;
    if (buttonName == QLatin1String("controlMenu")) {
        co_await fillControlMenu(menu, menuSource());
    } else if (buttonName == QLatin1String("displayMenu")) {
        // Runs beside the filling: the menu does not wait for it.
        runDetached(updateScreen());
        co_await fillDisplayMenu(menu, menuSource());
    } else if (buttonName == QLatin1String("keyboardMenu")) {
        co_await fillKeyboardMenu(menu, menuSource());
    } else if (buttonName == QLatin1String("chatMenu")) {
        // This menu and the two below are filled without suspending, so they open at once.
        fillChatMenu(menu, menuSource());
    } else if (buttonName == QLatin1String("voiceCallMenu")) {
        fillVoiceCallMenu(menu, menuSource());
    } else if (buttonName == QLatin1String("monitorMenu")) {
        fillMonitorMenu(menu, menuSource());
    }
    // After a suspension the toolbar may be gone, and no member may be touched until this check
    // has passed. Deleting a null menu does nothing.
    if (!self || !menu) {
        delete menu.data();
        co_return nullptr;
    }
    // Every hover over an entry is the session's last pointer position.
    connect(menu, &QMenu::hovered, this, [this] {
        if (_session)
            _session->inputModel()->lastMousePos = window()->mapFromGlobal(QCursor::pos());
    });
    // Stored only once the menu is filled, and before it opens, so the destructor and the next
    // openMenu() can close it.
    _menu = menu;
    if (anchor) {
        // Opens at the button's lower left corner. popup() does not block, so the coroutine goes
        // on while the menu is open, and the entries already have their places when they are
        // logged.
        menu->popup(serverMapToGlobal(anchor, QPoint(0, anchor->height())));
        logShownMenu(menu, buttonName);
    }
    co_return menu.data();
}
