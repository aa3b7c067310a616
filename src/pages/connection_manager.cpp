#include "pages/connection_manager.h"

#include "widgets/window/host_window.h"
#include "foundation/option_rule.h"
#include "foundation/platform_image.h"
#include "widgets/controls/platform_image_view.h"
#include "foundation/remote_block.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "widgets/chat/chat_message_view.h"
#include "widgets/chat/chat_page.h"
#include "widgets/controls/common_controls.h"
#include "pages/file_transfer_log_page.h"
#include "widgets/cm/cm_click_guard.h"
#include "widgets/controls/tabbar_widget.h"
#include "widgets/window/window_action_panel.h"
#include "widgets/dialogs/window_keys.h"
#include "pages/manager_keyboard.h"
#include "widgets/dialogs/overlay_dialog_entry.h"
#include "models/session/chat_model.h"
#include "models/session/cm_file_model.h"
#include "foundation/desktop_tab_controller.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "models/cm/server_model.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/detached_task.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointF>
#include <QSet>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

constexpr int kCardWidth = 300;
// How long after the user's last key they count as still typing.
constexpr qint64 kTypingPauseMs = 3000;
constexpr int kWideWidth = 700;
// How long after the program moved or grew the window a press outside where it stood before
// was aimed at what stood there (the user's hand began the click before the window came).
constexpr qint64 kAimedBeforeMs = 700;

// The tabbed page: the side page left of the card area, widths as layoutWidths says.
class CmPageLayout : public QWidget {
public:
    CmPageLayout(QWidget *side, QWidget *cards, QWidget *parent) : QWidget(parent), _side(side), _cards(cards)
    {
        side->setParent(this);
        cards->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const auto [card, side] = ConnectionManager::layoutWidths(width());
        _side->setVisible(side > 0);
        _side->setGeometry(0, 0, side, height());
        _cards->setGeometry(side, 0, card, height());
    }

private:
    QWidget *_side;
    QWidget *_cards;
};

// Drags the window by its empty title bar.
class DragArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // From the first move with the button held: a move asked at a click's press began after the
    // release and then carried the window with the free pointer until the next click.
    void mousePressEvent(QMouseEvent *e) override
    {
        _pressed = e->button() == Qt::LeftButton;
        _pressedAt = e->globalPosition();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!std::exchange(_pressed, false) || !(e->buttons() & Qt::LeftButton))
            return;
        // The window follows the pointer from where it was pressed (this first motion too).
        if (auto *host = qobject_cast<HostWindow *>(window()))
            host->startUserMove(_pressedAt);
        else if (window()->windowHandle())
            window()->windowHandle()->startSystemMove();
    }
    void mouseReleaseEvent(QMouseEvent *) override { _pressed = false; }

private:
    bool _pressed = false;
    QPointF _pressedAt;
};

} // namespace

QPair<int, int> ConnectionManager::layoutWidths(int w)
{
    int s = w > kCardWidth ? kWideWidth - w : kCardWidth - w;
    if (s < 0 || s > 50)
        s = 0;
    const int card = kCardWidth - s;
    const int side = w > kCardWidth ? w - card : 0;
    return {card, side};
}

ConnectionManager::ConnectionManager(WindowContext &window, QWidget *parent)
    : QWidget(parent), _window(window), _server(windowSession(window)->serverModel()), _chat(windowSession(window)->chatModel()),
      _stack(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("connectionManager"));
    QPointer<ConnectionManager> self(this);
    _server->tabController->onSelected = [self](const QString &key) {
        if (self)
            self->onTabSelected(key);
    };
    _chat->isConnManager = true;
    connect(_chat, &ChatModel::hostWindowPlacing, this, &ConnectionManager::notePlacing);
    // The user is typing here while a text field of the window holds the keyboard, or until a
    // few seconds after their last key: what comes by itself (an arrival switching the tab,
    // the minimise after an accepted one) waits until then.
    _server->userTyping = [self] {
        if (!self)
            return false;
        const bool fieldHeld = self->window()->isActiveWindow() && self->textFieldHeld();
        return fieldHeld || (self->_lastKey.isValid() && !self->_lastKey.hasExpired(kTypingPauseMs));
    };

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_stack);
    _waitingView = new QWidget(_stack);
    _waitingView->setObjectName(QStringLiteral("cmWaitingView"));
    auto *wcol = new QVBoxLayout(_waitingView);
    wcol->setContentsMargins(0, 0, 0, 0);
    wcol->addWidget(buildTitleBar());
    auto *waiting = new QLabel(translate(window, QStringLiteral("Waiting")), _waitingView);
    waiting->setObjectName(QStringLiteral("cmWaitingText"));
    waiting->setAlignment(Qt::AlignCenter);
    wcol->addWidget(waiting, 1);
    _stack->addWidget(_waitingView);
    _stack->addWidget(buildTabbedView());

    connect(_server, &ServerModel::changed, this, &ConnectionManager::refresh);
    connect(_chat, &ChatModel::changed, this, &ConnectionManager::buildSidePage);
    connect(_server->tabController, &DesktopTabController::stateChanged, this, &ConnectionManager::refresh);
    qApp->installEventFilter(this);
    // Back in the foreground: check again whether the controlling peer moves the pointer.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive || allowRemoteCMModification(_window))
            return;
        runDetached(shouldBeBlocked(_window, &cardBlock));
        runDetached(shouldBeBlocked(_window, &sidePageBlock));
    });
    refresh();
    runDetached(_server->updateClientState());
}

ConnectionManager::~ConnectionManager()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool ConnectionManager::waiting() const
{
    return _stack->currentWidget() == _waitingView;
}

QWidget *ConnectionManager::buildTitleBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("cmTitleBar"));
    bar->setFixedHeight(28);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(loadIcon(30, bar));
    row->addSpacing(4);
    row->addWidget(new DragArea(bar), 1);
    row->addSpacing(4);
    auto *close = new QToolButton(bar);
    close->setObjectName(QStringLiteral("cmCloseButton"));
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; font-size: 14px; padding: 0 6px; }"));
    connect(close, &QToolButton::clicked, this, [this] { closeWindow(); });
    row->addWidget(close);
    return bar;
}

void ConnectionManager::closeWindow()
{
    if (HostWindow *host = HostWindow::of(_window.hostWindow()))
        host->close();
}

QWidget *ConnectionManager::buildTabbedView()
{
    DesktopTabOptions options;
    options.showMaximize = false;
    QPointer<ConnectionManager> self(this);
    options.onWindowCloseButton = [self]() -> Task<bool> {
        if (!self)
            co_return true;
        co_return co_await self->handleWindowCloseButton();
    };
    options.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
    options.maxLabelWidth = 100;
    options.tabBuilder = [self](const QString &key, QWidget *, QWidget *label, const TabThemeConf &) -> QWidget * {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addStretch(1);
        label->setParent(box);
        row->addWidget(label);
        // The tab names its connection by id (the label's own tip would show the name).
        label->setToolTip(QString());
        box->setToolTip(key);
        box->setToolTipDuration(-1);
        if (self) {
            bool ok = false;
            const int id = key.toInt(&ok);
            if (const Client *c = ok ? self->_server->clientById(id) : nullptr) {
                QWidget *badge = unreadMessageCountBuilder(c->unreadChatMessageCount.get(), 16, 10, box);
                badge->setObjectName(QStringLiteral("cmUnreadBadge_") + key);
                row->addWidget(badge);
            }
        }
        row->addStretch(1);
        return box;
    };
    options.pageViewBuilder = [self](QWidget *pages) -> QWidget * { return self ? self->buildPageView(pages) : pages; };
    _tabs = new DesktopTab(_server->tabController, &_window, options);
    _tabs->setObjectName(QStringLiteral("cmTabs"));
    // The caption's window buttons (minimise and close; no maximise) and dragging.
    attachWindowActionPanel(_window, _tabs);
    return _tabs;
}

QWidget *ConnectionManager::buildPageView(QWidget *pages)
{
    const bool allow = allowRemoteCMModification(_window);
    _sideHolder = new QWidget;
    _sideHolder->setObjectName(QStringLiteral("cmSidePage"));
    auto *sideLayout = new QVBoxLayout(_sideHolder);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    QWidget *side = _sideHolder;
    QWidget *cards = pages;
    if (!allow) {
        pages->setFocusPolicy(Qt::NoFocus);
        cards = buildRemoteBlock(_window, &cardBlock, pages, false);
        side = buildRemoteBlock(_window, &sidePageBlock, _sideHolder, true);
    }
    auto *page = new CmPageLayout(side, cards, nullptr);
    page->setObjectName(QStringLiteral("cmPageView"));
    buildSidePage();
    return page;
}

void ConnectionManager::buildSidePage()
{
    if (!_sideHolder)
        return;
    const auto &st = _server->tabController->state();
    int kind = 0;
    if (st.selected >= 0 && st.selected < _server->clients.size())
        kind = _server->clients[st.selected].type() == ClientType::file ? 2 : 1;
    if (kind == _sideKind && _sideContent)
        return;
    delete _sideContent.data();
    _sideKind = kind;
    if (kind == 2)
        _sideContent = new FileTransferLogPage(_window, windowSession(_window)->cmFileModel(), _sideHolder);
    else if (kind == 1)
        _sideContent = new ChatPage(_chat, ChatPageType::desktopCM, _sideHolder);
    if (_sideContent)
        _sideHolder->layout()->addWidget(_sideContent);
}

void ConnectionManager::followSelectedTitle()
{
    HostWindow *host = HostWindow::of(_window.hostWindow());
    const DesktopTabState &tabs = _server->tabController->state();
    if (!host || tabs.selected < 0 || tabs.selected >= tabs.tabs.size())
        return;
    bool ok = false;
    const int id = tabs.tabs.at(tabs.selected).key.toInt(&ok);
    const Client *client = ok ? _server->clientById(id) : nullptr;
    // Named once for each client selected (the name asks the core for the peer's alias).
    if (!client || (client->peerId == _titledPeer && host->windowTitle() == _title))
        return;
    _titledPeer = client->peerId;
    _title = getWindowNameWithId(_window, client->peerId);
    host->setWindowTitle(_title);
}

void ConnectionManager::refresh()
{
    followSelectedTitle();
    _stack->setCurrentIndex(_server->clients.isEmpty() ? 0 : 1);
    buildSidePage();
    QPointer<ConnectionManager> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->logTabPlaces();
    });
}

void ConnectionManager::logTabPlaces()
{
    // Where each client's tab is in the window (a tool that drives the program from outside
    // clicks them), once per change.
    if (!_tabs)
        return;
    QStringList places;
    for (QWidget *tab : _tabs->findChildren<QWidget *>())
        if (tab->objectName().startsWith(QLatin1String("tab_")) && tab->isVisible()) {
            const QRect r(tab->mapTo(window(), QPoint(0, 0)), tab->size());
            places << QStringLiteral("%1 %2 %3 %4 %5")
                          .arg(tab->objectName().mid(4), QString::number(r.x()), QString::number(r.y()), QString::number(r.width()),
                               QString::number(r.height()));
        }
    const QString line = places.join(QStringLiteral("; "));
    if (line != _loggedTabPlaces) {
        _loggedTabPlaces = line;
        debugPrint(QStringLiteral("manager tabs: ") + line);
    }
    // And the shown card's chat button and the shown chat's message list.
    const auto placeOf = [this](QWidget *w) {
        if (!w || !w->isVisible())
            return QStringLiteral("none");
        const QRect r(w->mapTo(window(), QPoint(0, 0)), w->size());
        return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QWidget *sideButton = nullptr;
    for (QWidget *button : findChildren<QToolButton *>(QStringLiteral("cmSidePageButton")))
        if (button->isVisible())
            sideButton = button;
    auto *chat = qobject_cast<ChatPage *>(_sideContent.data());
    const QString spots =
        QStringLiteral("side button %1; messages %2").arg(placeOf(sideButton), placeOf(chat && chat->isVisible() ? chat->messageView() : nullptr));
    if (spots != _loggedSpots) {
        _loggedSpots = spots;
        debugPrint(QStringLiteral("manager places: ") + spots);
    }
}

void ConnectionManager::onTabSelected(const QString &key)
{
    bool ok = false;
    const int id = key.toInt(&ok);
    if (!ok)
        return;
    const Client *client = _server->clientById(id);
    if (!client)
        return;
    const MessageKey messageKey{client->peerId, client->id};
    _chat->changeCurrentKey(messageKey);
    if (client->unreadChatMessageCount->value() > 0) {
        QPointer<ConnectionManager> self(this);
        QTimer::singleShot(0, this, [self, id, messageKey] {
            if (!self)
                return;
            if (Client *c = self->_server->clientById(id))
                c->unreadChatMessageCount->setValue(0);
            runDetached(self->_chat->showChatPage(messageKey));
        });
    }
    followSelectedTitle();
    windowSession(_window)->cmFileModel()->updateCurrentClientId(client->id);
    buildSidePage();
}

Task<bool> ConnectionManager::handleWindowCloseButton()
{
    QPointer<ConnectionManager> self(this);
    if (_server->tabController->length() < 2) {
        closeWindow();
        co_return true;
    }
    const QString key = QStringLiteral("enable-confirm-closing-tabs");
    if (option2bool(key, _window.coreBridge().binding().mainGetLocalOption(key))) {
        // The answer holds for the connections asked about: one that arrived while the question
        // was up is asked about again, never closed unasked.
        const auto connections = [self] {
            QSet<QString> keys;
            for (const TabInfo &tab : self->_server->tabController->state().tabs)
                keys.insert(tab.key);
            return keys;
        };
        for (;;) {
            const QSet<QString> asked = connections();
            debugPrint(QStringLiteral("the connection manager asks before %1 connections close").arg(asked.size()));
            const bool ok = co_await closeConfirmDialog(&_window);
            if (!self)
                co_return ok;
            if (!ok) {
                debugPrint(QStringLiteral("the connection manager keeps its connections"));
                co_return false;
            }
            if (connections().subtract(asked).isEmpty())
                break;
            debugPrint(QStringLiteral("a connection arrived while the connection manager asked: it asks again"));
        }
        closeWindow();
        co_return true;
    }
    closeWindow();
    co_return true;
}

void ConnectionManager::setClock(std::function<qint64()> clock)
{
    _clock = std::move(clock);
}

bool ConnectionManager::lately(qint64 at) const
{
    return at >= 0 && _clock() - at < kAimedBeforeMs;
}

void ConnectionManager::notePlacing()
{
    // Grown or placed for the user's own click in the window (the card's chat button), the user
    // sees where the window goes: the next click aims at what stands there now. Only what the
    // program does by itself (a client arriving, a message) may leave a press aimed at what
    // stood there before.
    const bool clickedHere = lately(_userClickedAt);
    if (!window()->isVisible() || clickedHere) {
        _programAskedAt = -1;
        _programMovedAt = -1;
        return;
    }
    _frameBefore = window()->frameGeometry();
    _programAskedAt = _clock();
}

void ConnectionManager::notePlace()
{
    const QRect now = window()->frameGeometry();
    if (!window()->isVisible() || now == _frameNow)
        return;
    _frameNow = now;
    // A change soon after the program asked for one is its own (grown, then placed); any other
    // (the window manager moving it for the user's drag) never makes a press not taken.
    if (lately(_programAskedAt))
        _programMovedAt = _clock();
}

bool ConnectionManager::takeNoPress(QWidget *target, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) {
        // The rest of a press not taken.
        if (!_pressNotTaken) {
            if (type == QEvent::MouseButtonRelease)
                _userClickedAt = _clock();
            return false;
        }
        if (type == QEvent::MouseButtonRelease)
            _pressNotTaken = false;
        return true;
    }
    const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
    if (lately(_programMovedAt) && !_frameBefore.isEmpty() && !_frameBefore.contains(at)) {
        debugPrint(QStringLiteral("manager: a press aimed at what stood here before the window moved is not taken"));
        _pressNotTaken = true;
        if (ManagerKeyboard *keys = keyboard())
            keys->notePress(true);
        return true;
    }
    _userClickedAt = _clock();
    bool onMessages = false;
    for (QWidget *w = target; w && !onMessages; w = w->parentWidget())
        onMessages = qobject_cast<ChatMessageView *>(w);
    if (ManagerKeyboard *keys = keyboard())
        keys->notePress(onMessages);
    return false;
}

bool ConnectionManager::textFieldHeld() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus && focus->window() == window() && focus->isVisible() && windowKeys::takesTyping(focus);
}

ManagerKeyboard *ConnectionManager::keyboard()
{
    QWidget *top = window();
    if (top == this)
        return nullptr;
    if (WindowKeyboard *keys = WindowKeyboard::of(top))
        if (auto *held = qobject_cast<ManagerKeyboard *>(keys->policy()))
            return held;
    ManagerKeyboard *keys = ManagerKeyboard::of(top);
    QPointer<ConnectionManager> self(this);
    keys->setClock([self] { return self ? self->_clock() : qint64(0); });
    keys->setInput(
        [self]() -> QWidget * {
            auto *chat = self ? qobject_cast<ChatPage *>(self->_sideContent.data()) : nullptr;
            return chat ? chat->input() : nullptr;
        },
        [self] {
            if (!self)
                return QString();
            const DesktopTabState &state = self->_server->tabController->state();
            return state.selected >= 0 && state.selected < state.tabs.size() ? state.tabs.at(state.selected).key : QString();
        });
    return keys;
}

bool ConnectionManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        notePlace();
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick ||
        event->type() == QEvent::MouseMove) {
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window() && takeNoPress(static_cast<QWidget *>(watched), event))
            return true;
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window())
        _lastKey.start();
    // The window's keys are decided by its keyboard (WindowKeyboard), with the manager's policy:
    // made as the manager first sees an event of its window.
    if (watched == window() && watched != this && !_keyboardMade) {
        _keyboardMade = true;
        keyboard();
    }
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched->objectName().startsWith(QLatin1String("tab_")) && _tabs &&
        watched->isWidgetType() && _tabs->isAncestorOf(static_cast<QWidget *>(watched))) {
        QPointer<ConnectionManager> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->logTabPlaces();
        });
    }
    if (event->type() == QEvent::MouseButtonRelease && _tabs && watched->isWidgetType()) {
        for (auto *w = static_cast<QWidget *>(watched); w && w != _tabs; w = w->parentWidget())
            if (w->objectName().startsWith(QLatin1String("tab_")) && _tabs->isAncestorOf(w)) {
                if (ManagerKeyboard *keys = keyboard())
                    keys->tabClicked();
                break;
            }
    }
    // Any press or drag over the tabbed window cancels the pending minimise.
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool drag = event->type() == QEvent::MouseMove && static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton;
    if ((press || drag) && _server->minimizeTimer && _tabs) {
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && (w == _tabs || _tabs->isAncestorOf(w))) {
            _server->cancelPendingMinimize();
            debugPrint(QStringLiteral("CM hidden timer has been canceled"));
        }
    }
    return QWidget::eventFilter(watched, event);
}
