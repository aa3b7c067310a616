/*
 * Draws the buttons for one client in the connection manager and turns presses into calls to the
 * core and the server model. The panel holds a copy of the client's record; a new record, theme or
 * language discards the rows and builds them again for one of three states: not authorized,
 * disconnected or authorized. buildButton sends each press through checkClickTime before its
 * action runs, and addRow lays the buttons out. An action may therefore run after its button has
 * been deleted by a rebuild, so actions hold copies of the record and guarded pointers to the
 * panel, not the buttons.
 */
#include "widgets/cm/cm_control_panel.h"

#include "widgets/window/host_window.h"
#include "widgets/dialogs/msg_box.h"
#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "widgets/session/audio_input.h"
#include "widgets/cm/cm_click_guard.h"
#include "widgets/cm/cm_icons.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/cm/server_model.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/detached_task.h"
#include "base/while_alive.h"

#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QRgb kAccent = 0xFF0071FF;
constexpr QRgb kGreen700 = 0xFF388E3C;
constexpr QRgb kRed = 0xFFF44336;
constexpr QRgb kRedAccent = 0xFFFF5252;
constexpr QRgb kPurple = 0xFF9C27B0;

// A button that also reports where it was pressed down.
class PanelButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    std::function<void(QPoint)> onTapDown;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The base class goes first, so the button is already drawn as pressed when the callback
        // runs.
        QPushButton::mousePressEvent(event);
        if (onTapDown && event->button() == Qt::LeftButton)
            onTapDown(event->globalPosition().toPoint());
    }
};

} // namespace

CmControlPanel::CmControlPanel(WindowContext &window, const Client &client, QWidget *parent)
    : QWidget(parent), _window(window), _client(client), _column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("cmControlPanel"));
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    rebuild();
    // The outlined buttons take the theme's text colour when drawn.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, &CmControlPanel::rebuild);
}

// Rebuilds even when the record is equal to the old one, so button pointers obtained earlier are
// invalid after this call.
void CmControlPanel::setClient(const Client &client)
{
    _client = client;
    rebuild();
}

QStringList CmControlPanel::buttonNames() const
{
    QStringList out;
    for (QPushButton *b : findChildren<QPushButton *>())
        out << b->objectName();
    return out;
}

// Null when the current state has no button of that name. The pointer is good until the next
// rebuild.
QPushButton *CmControlPanel::button(const QString &objectName) const
{
    return findChild<QPushButton *>(objectName);
}

// A failing core call counts as "cannot elevate": the elevation buttons are left out and the other
// rows are still built.
bool CmControlPanel::canElevate() const
{
    try {
        return _window.coreBridge().binding().cmCanElevate();
    } catch (const std::exception &) {
        return false;
    }
}

void CmControlPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The buttons are drawn again in the new language.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

void CmControlPanel::rebuild()
{
    // takeAt passes ownership to the caller, so the items and their widgets are deleted here by
    // hand. For a row the item is the layout itself: its buttons go first, then item->widget() is
    // null, which delete ignores, and the last delete frees the row.
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (QLayout *l = item->layout()) {
            while (QLayoutItem *inner = l->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item->widget();
        delete item;
    }
    // Authorization is tested first, so a client that disconnects before it was accepted still
    // gets the buttons of a pending request, not the Close button.
    if (!_client.authorized)
        buildUnAuthorized();
    else if (_client.disconnected)
        buildDisconnected();
    else
        buildAuthorized();
    // The card makes room for the new rows at once.
    _column->activate();
    // Tells the layout around the panel that its size hint has changed, for example when a voice
    // call adds a row.
    updateGeometry();
}

void CmControlPanel::addRow(const QList<QPushButton *> &buttons)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    for (QPushButton *b : buttons) {
        // Equal stretch factors share out the row's width: two buttons get about half each, a
        // single one fills the row.
        row->addWidget(b, 1);
        // Drawn right away, not on the next turn.
        b->setVisible(true);
    }
    _column->addLayout(row);
}

// label and tooltip are translation keys and are translated here. A fully transparent color asks
// for an outlined button, which has its own hover colour. onTap runs on a click and onTapDown on
// the press with its global position; either may be empty.
QPushButton *CmControlPanel::buildButton(const QString &name, const QColor &color, std::function<void()> onTap, const QString &label,
                                         const QColor &textColor, std::optional<QColor> border, const QString &icon,
                                         std::function<void(QPoint)> onTapDown, const QString &tooltip)
{
    auto *b = new PanelButton(translate(_window, label), this);
    b->setObjectName(name);
    // The style sheet's margin takes 4 pixels above and below, which leaves 28 for the visible
    // button.
    b->setFixedHeight(28 + 8);
    b->setCursor(Qt::PointingHandCursor);
    // While the controlling peer may drive the keyboard, the card takes no focus.
    if (!allowRemoteCMModification(_window))
        b->setFocusPolicy(Qt::NoFocus);
    if (!icon.isEmpty()) {
        b->setIcon(cmIcon(icon, Qt::white, 14));
        b->setIconSize(QSize(14, 14));
    }
    // QColor::name leaves out the alpha value, so a transparent colour would be written as solid
    // black; that is why the keyword is used for it.
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 10px; margin: 4px; padding: 0 6px; border: %3; }"
                                    "QPushButton:hover { background: %4; }")
                         .arg(color.alpha() == 0 ? QStringLiteral("transparent") : color.name(), textColor.name(),
                              border ? QStringLiteral("1px solid %1").arg(border->name()) : QStringLiteral("none"),
                              color.alpha() == 0 ? QStringLiteral("rgba(128,128,128,40)") : color.lighter(110).name()));
    if (!tooltip.isEmpty())
        b->setToolTip(translate(_window, tooltip));
    // Copied because setClient may replace _client before the button is pressed or while the check
    // is waiting.
    const int connId = _client.id;
    WindowContext *window = &_window;
    if (onTap)
        connect(b, &QPushButton::clicked, this, [window, connId, onTap] { runDetached(checkClickTime(*window, connId, onTap)); });
    // The position is copied into the action, since the mouse event is long gone when the check
    // has finished.
    if (onTapDown)
        b->onTapDown = [window, connId, onTapDown](QPoint pos) { runDetached(checkClickTime(*window, connId, [onTapDown, pos] { onTapDown(pos); })); };
    return b;
}

// Removes the client from the core first and counts the remaining ones afterwards. With two
// clients, closing one leaves 1 and the window stays; closing the last leaves 0 and the host
// window closes.
Task<void> CmControlPanel::closeDisconnected()
{
    QPointer<WindowContext> window(&_window);
    // Read before the first wait, because the panel may be deleted while the core call is running.
    const int connId = _client.id;
    try {
        co_await whileAlive(window, window->coreBridge().binding().cmRemoveDisconnectedConnection(connId));
        const uintptr_t left = co_await window->coreBridge().binding().cmGetClientsLength();
        if (window && left == 0)
            if (HostWindow *host = HostWindow::of(window->hostWindow()))
                host->close();
    } catch (const std::exception &) {
        // the window stays open
    }
}

void CmControlPanel::buildUnAuthorized()
{
    Session *w = windowSession(_window);
    ServerModel *server = w ? w->serverModel() : nullptr;
    // Without a server model this is false, so the Accept button is still offered.
    const bool passwordOnly = server && server->approveMode == QLatin1String("password");
    // Each action keeps the record it was drawn for.
    const Client c = _client;
    WindowContext *window = &_window;
    // The session is looked up at the time of the press and not captured, so a session that has
    // gone by then means no response is sent.
    auto acceptFor = [window, c] {
        if (Session *f = windowSession(*window))
            runDetached(f->serverModel()->sendLoginResponse(c, true));
    };
    // Turns off showElevation before the core call starts, so later rebuilds leave the elevation
    // buttons out.
    auto elevateFor = [window, c] {
        if (Session *f = windowSession(*window))
            f->serverModel()->setShowElevation(false);
        runDetached(window->coreBridge().binding().cmElevatePortable(c.id));
    };
    auto minimizeWindow = [window] {
        if (HostWindow *host = HostWindow::of(window->hostWindow()))
            host->minimizeWindow();
    };
    if (canElevate() && server && server->showElevation && c.type() == ClientType::remote && !passwordOnly) {
        addRow({buildButton(
            QStringLiteral("cmAcceptAndElevate"), QColor::fromRgba(kGreen700),
            [acceptFor, elevateFor, minimizeWindow] {
                // The response to the login is started before the elevation. Both run detached, so
                // the window is minimized without waiting for either to finish.
                acceptFor();
                elevateFor();
                minimizeWindow();
            },
            QStringLiteral("Accept and Elevate"), Qt::white, std::nullopt, QStringLiteral("shield"), {},
            QStringLiteral("accept_and_elevate_btn_tooltip"))});
    }
    QList<QPushButton *> row;
    // In password mode the request cannot be accepted by a click, so Cancel is the only button
    // left.
    if (!passwordOnly)
        row << buildButton(
            QStringLiteral("cmAccept"), QColor::fromRgba(kAccent),
            [acceptFor, minimizeWindow] {
                acceptFor();
                minimizeWindow();
            },
            QStringLiteral("Accept"), Qt::white);
    row << buildButton(
        QStringLiteral("cmCancel"), Qt::transparent, [window, c] { runDetached(window->coreBridge().binding().cmCloseConnection(c.id)); },
        QStringLiteral("Cancel"), palette().color(QPalette::WindowText), QColor(Qt::gray));
    addRow(row);
}

// The conditions are independent and their rows add up from top to bottom. A client with no flag
// set gets Disconnect alone; one in a voice call gets the two call buttons above it.
void CmControlPanel::buildAuthorized()
{
    Session *w = windowSession(_window);
    ServerModel *server = w ? w->serverModel() : nullptr;
    const Client c = _client;
    WindowContext *window = &_window;
    QPointer<CmControlPanel> self(this);
    auto minimizeWindow = [window] {
        if (HostWindow *host = HostWindow::of(window->hostWindow()))
            host->minimizeWindow();
    };
    if (c.inVoiceCall) {
        // The menu needs the place of the press, so the work is done in the press callback and the
        // click action is empty.
        addRow({buildButton(
                    QStringLiteral("cmAudioInput"), QColor::fromRgba(kAccent), [] {}, QStringLiteral("Audio input"), Qt::white, std::nullopt,
                    QStringLiteral("phone"),
                    [self](QPoint pos) {
                        // The check before this callback can wait 120 ms or longer, and the panel
                        // may be deleted in that time.
                        if (self)
                            runDetached(self->showAudioInputMenu(pos));
                    }),
                buildButton(
                    QStringLiteral("cmStopVoiceCall"), QColor::fromRgba(kRed),
                    [window, c] { runDetached(window->coreBridge().binding().cmCloseVoiceCall(c.id)); }, QStringLiteral("Stop voice call"), Qt::white,
                    std::nullopt, QStringLiteral("call_end"))});
    }
    if (c.incomingVoiceCall) {
        // Both buttons make the same core call; the flag true accepts the call and false declines
        // it.
        addRow({buildButton(
                    QStringLiteral("cmAcceptVoiceCall"), QColor::fromRgba(kAccent),
                    [window, c] { runDetached(window->coreBridge().binding().cmHandleIncomingVoiceCall(c.id, true)); }, QStringLiteral("Accept"),
                    Qt::white, std::nullopt, QStringLiteral("phone")),
                buildButton(
                    QStringLiteral("cmDismissVoiceCall"), QColor::fromRgba(kRed),
                    [window, c] { runDetached(window->coreBridge().binding().cmHandleIncomingVoiceCall(c.id, false)); }, QStringLiteral("Dismiss"),
                    Qt::white, std::nullopt, QStringLiteral("phone_disabled"))});
    }
    if (c.fromSwitch)
        addRow({buildButton(
            QStringLiteral("cmSwitchSides"), QColor::fromRgba(kPurple), [window, c] { runDetached(window->coreBridge().binding().cmSwitchBack(c.id)); },
            QStringLiteral("Switch Sides"), Qt::white, std::nullopt, QStringLiteral("reply"))});
    // Unlike the button for a pending request, this one does not depend on the approve mode, since
    // the client is already authorized.
    if (canElevate() && server && server->showElevation && c.type() == ClientType::remote)
        addRow({buildButton(
            QStringLiteral("cmElevate"), QColor::fromRgba(kAccent),
            [window, c, minimizeWindow] {
                if (Session *f = windowSession(*window))
                    f->serverModel()->setShowElevation(false);
                runDetached(window->coreBridge().binding().cmElevatePortable(c.id));
                minimizeWindow();
            },
            QStringLiteral("Elevate"), Qt::white, std::nullopt, QStringLiteral("shield"))});
    // Added without a condition and last, so an authorized client can be disconnected whatever
    // other rows are shown.
    addRow({buildButton(
        QStringLiteral("cmDisconnect"), QColor::fromRgba(kRedAccent),
        [window, c] { runDetached(window->coreBridge().binding().cmCloseConnection(c.id)); }, QStringLiteral("Disconnect"), Qt::white, std::nullopt,
        QStringLiteral("link_off"))});
}

// The client has already left, so the one action is to clear its entry through closeDisconnected.
void CmControlPanel::buildDisconnected()
{
    QPointer<CmControlPanel> self(this);
    addRow({buildButton(
        QStringLiteral("cmClose"), QColor::fromRgba(kAccent),
        [self] {
            if (self)
                runDetached(self->closeDisconnected());
        },
        QStringLiteral("Close"), Qt::white)});
}

// Waits for the device list and then opens a menu at the given global position. A failed query is
// logged and opens nothing.
Task<void> CmControlPanel::showAudioInputMenu(QPoint globalPos)
{
    QPointer<CmControlPanel> self(this);
    WindowContext *window = &_window;
    QPointer<WindowContext> windowGuard(window);
    AudioDevicesInfo info;
    try {
        info = co_await whileAlive(windowGuard, AudioInput::getDevicesInfo(*window, true, true));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("audio input: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // This case uses the window and its session but not the panel, so it comes before the check of
    // self: the notice appears even if the panel has been deleted during the wait.
    if (info.devices.isEmpty()) {
        if (Session *w = windowSession(*window))
            msgBox(*window, w->sessionId, QStringLiteral("custom-nocancel-info"), QStringLiteral("Prompt"),
                   QStringLiteral("no_audio_input_device_tip"), QString(), w->dialogManager());
        co_return;
    }
    if (!self)
        co_return;
    // The panel owns the menu, so a menu still open goes away with it; otherwise the menu deletes
    // itself on closing.
    auto *menu = new QMenu(self);
    menu->setObjectName(QStringLiteral("cmAudioInputMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto *group = new QActionGroup(menu);
    for (const QString &device : info.devices) {
        // Shortening to 220 pixels affects the shown text only; the action below keeps the full
        // device name for setDevice.
        const QString shown = menu->fontMetrics().elidedText(device, Qt::ElideRight, 220);
        QAction *a = menu->addAction(shown);
        a->setCheckable(true);
        // If the current device is not in the list, no entry is checked.
        a->setChecked(device == info.current);
        // An action group is exclusive by default, so at most one device is checked at a time.
        a->setActionGroup(group);
        connect(a, &QAction::triggered, menu, [window, device] { runDetached(AudioInput::setDevice(*window, device, true, true)); });
    }
    // popup returns at once, unlike exec, so the coroutine ends here while the menu stays open.
    menu->popup(globalPos);
}
