/*
 * Shows one peer's TCP forwards, or for RDP a single launch row, over a session started in the
 * constructor. The list on screen is a copy of the peer's saved record: an add or a removal goes
 * to the session's bridge first, then refreshTunnelConfig reads the record again and rebuildRows
 * draws it anew. Failure reasons from the core are kept beside that copy by local port and only
 * change how a row looks. The RDP variant leaves the constructor early, so the edit cells, the
 * error label and the rows layout stay null there. The session outlives the page until its close
 * has completed.
 */
#include "pages/port_forward_page.h"

#include "foundation/blockable_overlay_state.h"
#include "foundation/my_theme.h"
#include "widgets/session/blockable_overlay.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/translate.h"
#include "base/bridge/bridge_error.h"
#include "foundation/desktop_tab_controller.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "models/shared/session_event_decoder.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The alternatives go by number of digits, and the five-digit ones step towards the limit: 65535
// matches through the last one, 65536 matches none. 080 fails because only the single-digit
// alternative may begin with 0.
const QRegularExpression &forwardPortPattern()
{
    static const QRegularExpression re(
        QStringLiteral("^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$"));
    return re;
}

// Every edit that leaves anything but a port number empties the cell.
void filterPorts(QLineEdit *edit)
{
    // textEdited comes from the user's edits and not from clear(), so the handler does not call
    // itself. Typing 65536 passes up to 6553, then the last 6 empties the whole cell. An empty
    // text is let through because the pattern does not match it.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        if (!text.isEmpty() && !PortForwardPage::isPortText(text))
            edit->clear();
    });
}

// A size of 0 keeps the label's default font size.
QLabel *cell(const QString &text, int size = 0)
{
    auto *l = new QLabel(text);
    // Host names and failure reasons are shown through this label; with the automatic format, text
    // that looks like markup would be rendered as such.
    l->setTextFormat(Qt::PlainText);
    l->setContentsMargins(20, 0, 0, 0);
    if (size > 0) {
        QFont f = l->font();
        f.setPixelSize(size);
        l->setFont(f);
    }
    return l;
}

// A picture in the theme's text colour (the pictures themselves are black).
QPixmap themedPixmap(const QString &path, int size)
{
    QPixmap pm = QIcon(path).pixmap(size, size);
    QPainter p(&pm);
    // SourceIn keeps the picture's alpha and replaces only its colour. With the default mode the
    // fill would cover the whole square.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), MyTheme::current().text);
    return pm;
}

// The pixmap is coloured once when it is made, so the label has to colour it again on a theme
// change: the add row and the RDP row that hold arrows are not rebuilt as the tunnel rows are. The
// label is the connection's context, which ends the connection with it.
QLabel *arrow()
{
    auto *a = new QLabel;
    a->setObjectName(QStringLiteral("tunnelArrow"));
    a->setPixmap(themedPixmap(QStringLiteral(":/assets/files/arrow.svg"), 20));
    QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, a,
                     [a] { a->setPixmap(themedPixmap(QStringLiteral(":/assets/files/arrow.svg"), 20)); });
    a->setFixedWidth(30);
    a->setAlignment(Qt::AlignCenter);
    return a;
}

// Both kinds of failure become one text, for the log as well as for the error label under the add
// row.
QString describe(const std::exception &e)
{
    if (const auto *be = dynamic_cast<const BridgeError *>(&e))
        return be->message();
    return QString::fromUtf8(e.what());
}

} // namespace

std::optional<PortForwardEntry> PortForwardEntry::fromJson(const QJsonValue &value)
{
    const QJsonArray a = value.toArray();
    // The size is tested before the items are read, and the types before they are converted,
    // because toInt would turn a wrong type into 0. [8080, "localhost", 80] gives an entry;
    // ["8080", "localhost", 80] gives none.
    if (!value.isArray() || a.size() != 3 || !a[0].isDouble() || !a[1].isString() || !a[2].isDouble())
        return std::nullopt;
    return PortForwardEntry{a[0].toInt(), a[1].toString(), a[2].toInt()};
}

bool PortForwardPage::isPortText(const QString &text)
{
    return forwardPortPattern().match(text).hasMatch();
}

// The session is started before the widgets are built, since the overlay needs its dialog manager
// and the later connections need its state and event decoder. The window is kept twice: as a
// reference for normal use and as a guarded pointer that tells the destructor whether the window
// still exists.
PortForwardPage::PortForwardPage(WindowContext &window, PortForwardPageArgs args, QWidget *parent)
    : QWidget(parent), _window(window), _windowGuard(&window), _args(std::move(args))
{
    setObjectName(QStringLiteral("portForwardPage"));
    setAutoFillBackground(true);
    _session = std::make_unique<Session>(window);
    // Set before the start, so the session gets this type whatever the caller filled in.
    _args.request.type = WindowType::PortForward;
    _session->start(_args.request);
    debugPrint(QStringLiteral("Port forward page init success with id %1").arg(_args.request.id));

    // The session's dialogs (password, messages) open over this page.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("portForwardBody"));
    body->setAutoFillBackground(true);
    auto *overlayState = new BlockableOverlayState(this);
    auto *overlay = new BlockableOverlay(overlayState, body, this);
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(overlay);
    overlayState->applyToDialogManager(_session->dialogManager());
    auto *outer = new QVBoxLayout(body);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(0);
    // With RDP the banner is shown for good; otherwise rebuildRows shows it only while the list
    // has entries.
    _banner = new QWidget;
    _banner->setObjectName(QStringLiteral("listeningBanner"));
    _banner->setFixedHeight(45);
    _banner->setStyleSheet(QStringLiteral("#listeningBanner { background: #2e7d32; }"));
    auto *bl = new QVBoxLayout(_banner);
    bl->setContentsMargins(0, 2, 0, 2);
    bl->setSpacing(0);
    auto *listening = new QLabel(translate(_window, QStringLiteral("Listening ...")));
    listening->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
    listening->setAlignment(Qt::AlignCenter);
    auto *tip = new QLabel(translate(_window, QStringLiteral("not_close_tcp_tip")));
    tip->setStyleSheet(QStringLiteral("color: #d0d0d0; font-size: 11px;"));
    tip->setAlignment(Qt::AlignCenter);
    bl->addWidget(listening);
    bl->addWidget(tip);
    outer->addWidget(_banner);
    outer->addSpacing(8);
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("tunnelPanel"));
    panel->setStyleSheet(QStringLiteral("#tunnelPanel { background: palette(window); border: 1px solid #d0d0d0; }"));
    auto *pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(0);
    outer->addWidget(panel, 1);

    // Header row.
    auto *header = new QWidget;
    header->setFixedHeight(25);
    auto *hl = new QHBoxLayout(header);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(cell(translate(_window, QStringLiteral("Local Port"))), 1);
    // The gap equals the arrow's fixed width in the add row and the spacing in rebuildRows, 30
    // pixels each, so the columns line up. The action label's width of 100 likewise matches the
    // box around each remove button.
    hl->addSpacing(30);
    hl->addWidget(cell(translate(_window, QStringLiteral("Remote Host"))), 1);
    hl->addWidget(cell(translate(_window, QStringLiteral("Remote Port"))), 1);
    if (!_args.request.isRDP.value_or(false)) {
        auto *action = new QLabel(translate(_window, QStringLiteral("Action")));
        action->setFixedWidth(100);
        hl->addWidget(action);
    }
    pl->addWidget(header);
    // The rows' stripes and remove buttons follow the theme.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        // The connection is made before the layout exists, and for RDP it never does.
        if (_rows)
            rebuildRows();
    });
    // RDP ends here: it has no list to read and no failures to show in rows.
    if (_args.request.isRDP.value_or(false)) {
        pl->addWidget(buildRdp());
        pl->addStretch(1);
        _banner->show();
        return;
    }
    // Add row.
    auto *addRow = new QWidget;
    addRow->setObjectName(QStringLiteral("addRow"));
    addRow->setFixedHeight(60);
    auto *al = new QHBoxLayout(addRow);
    al->setContentsMargins(10, 10, 10, 10);
    _localPort = new QLineEdit;
    _localPort->setObjectName(QStringLiteral("localPort"));
    filterPorts(_localPort);
    _remoteHost = new QLineEdit;
    _remoteHost->setObjectName(QStringLiteral("remoteHost"));
    _remoteHost->setPlaceholderText(QStringLiteral("localhost"));
    _remotePort = new QLineEdit;
    _remotePort->setObjectName(QStringLiteral("remotePort"));
    filterPorts(_remotePort);
    al->addWidget(_localPort, 1);
    al->addWidget(arrow());
    al->addWidget(_remoteHost, 1);
    al->addWidget(_remotePort, 1);
    _add = new QPushButton(translate(_window, QStringLiteral("Add")));
    _add->setObjectName(QStringLiteral("addTunnel"));
    al->addSpacing(10);
    al->addWidget(_add);
    al->addSpacing(10);
    // The button and the Return key in any of the three cells lead to the same coroutine, which
    // checks the cells itself.
    connect(_add, &QPushButton::clicked, this, [this] { runDetached(addTunnel()); });
    for (QLineEdit *e : {_localPort, _remoteHost, _remotePort})
        connect(e, &QLineEdit::returnPressed, this, [this] { runDetached(addTunnel()); });
    pl->addWidget(addRow);
    // Why the last "Add" added nothing (a port that is taken, for example).
    _error = new QLabel;
    _error->setObjectName(QStringLiteral("addError"));
    _error->setTextFormat(Qt::PlainText);
    _error->setWordWrap(true);
    _error->setContentsMargins(20, 0, 20, 6);
    _error->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    _error->hide();
    pl->addWidget(_error);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *rows = new QWidget;
    _rows = new QVBoxLayout(rows);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    scroll->setWidget(rows);
    pl->addWidget(scroll, 1);
    // The first read shows the saved forwards without waiting for the connection.
    refreshTunnelConfig();
    // Once connected, the core has started the saved forwards: the list is read again. A
    // saved forward whose port could not be had at this start stays saved and its row says
    // why, until it is added again or removed.
    connect(_session->sessionState(), &SessionState::peerInfoReceived, this, [this] { refreshTunnelConfig(); });
    {
        // The handler belongs to the session, which lives on while the destructor's detached close
        // runs, so it may be called after the page has gone and holds only a guarded pointer.
        QPointer<PortForwardPage> self(this);
        _session->eventDecoder()->registerExternalHandler(QStringLiteral("port_forward_failed"), [self](QJsonObject evt) -> Task<void> {
            bool ok = false;
            // The port is read as text. A value of another type gives an empty string, which fails
            // the conversion, and the event is dropped.
            const int port = evt.value(QLatin1String("local_port")).toString().toInt(&ok);
            if (!self || !ok)
                co_return;
            // A later reason for the same port replaces the earlier one. The list itself has not
            // changed, so drawing the rows again is enough.
            self->_failures.insert(port, evt.value(QLatin1String("err")).toString());
            if (self->_rows)
                self->rebuildRows();
        });
    }

    QPointer<PortForwardPage> self(this);
    // Put off to the event loop because the tab is added to the controller only after this
    // constructor has returned (PortForwardTabPage::addTab).
    QTimer::singleShot(0, this, [self] {
        if (self && self->_args.tabController && self->_args.tabController->onSelected)
            self->_args.tabController->onSelected(self->_args.request.id);
    });
}

// The page goes at once, but its session is handed to a detached coroutine that waits for the
// close, then dismisses the dialogs and only then lets the session go.
PortForwardPage::~PortForwardPage()
{
    if (!_windowGuard) {
        // The window instance went first (the program is ending): nothing of the core or the
        // window can be reached any more.
        _session.reset();
        return;
    }
    // The session is a parameter and not a capture: parameters are moved into the coroutine's
    // frame, while captures would go with the temporary lambda at the end of this statement. If
    // close throws, the unique_ptr in the frame still deletes the session.
    runDetached([](std::unique_ptr<Session> owned) -> Task<void> {
        Session *f = owned.get();
        co_await f->close(true);
        f->dialogManager().dismissAll();
        // Released first so that it is not deleted twice. The deletion waits for the event loop
        // instead of happening inside a resumption that may have come from the session itself.
        owned.release()->deleteLater();
    }(std::move(_session)));
}

// A fixed row with no list behind it: each click asks the core for another RDP session, and the
// arrow follows the theme by itself.
QWidget *PortForwardPage::buildRdp()
{
    auto *row = new QWidget;
    row->setFixedHeight(60);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(20, 10, 0, 10);
    auto *button = new QPushButton(translate(_window, QStringLiteral("New RDP")));
    button->setObjectName(QStringLiteral("newRdp"));
    button->setFixedWidth(120);
    connect(button, &QPushButton::clicked, this, [this] { runDetached(_session->bind().sessionNewRdp(_session->sessionId)); });
    auto *first = new QWidget;
    auto *fl = new QHBoxLayout(first);
    fl->setContentsMargins(0, 0, 0, 0);
    fl->addWidget(button);
    fl->addStretch(1);
    h->addWidget(first, 1);
    h->addWidget(arrow());
    h->addWidget(cell(QStringLiteral("localhost"), 20), 1);
    h->addWidget(cell(QStringLiteral("RDP"), 20), 1);
    return row;
}

// The record is parsed completely into a separate list before the shown one is replaced, so a
// failure halfway leaves the old rows untouched. RDP returns first because rebuildRows needs the
// rows layout.
void PortForwardPage::refreshTunnelConfig()
{
    if (_args.request.isRDP.value_or(false))
        return;
    try {
        const QJsonDocument doc = QJsonDocument::fromJson(_session->bind().mainGetPeerSync(_args.request.id).toUtf8());
        const QJsonValue list = doc.object().value(QStringLiteral("port_forwards"));
        // Text that is not valid JSON ends here too, as its object is empty. An empty array is
        // different: it passes, clears the rows and hides the banner.
        if (!list.isArray())
            return;
        QList<PortForwardEntry> out;
        for (const QJsonValue &v : list.toArray()) {
            const auto e = PortForwardEntry::fromJson(v);
            if (!e)
                return; // a record of other types leaves the shown list as it was
            out << *e;
        }
        _pfs = out;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("refreshTunnelConfig: %1").arg(describe(e)));
        return;
    }
    rebuildRows();
}

// Needs _rows to exist. Everything is drawn from _pfs and _failures, so both have to be up to date
// before the call.
void PortForwardPage::rebuildRows()
{
    _banner->setVisible(!_pfs.isEmpty());
    // takeAt hands over the item, and the others move up, so index 0 is right each time. The
    // trailing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = _rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool dark = MyTheme::isDark();
    for (int k = 0; k < _pfs.size(); ++k) {
        const PortForwardEntry pf = _pfs[k];
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("tunnel-%1").arg(pf.localPort));
        row->setFixedHeight(60);
        row->setAutoFillBackground(true);
        QPalette p = row->palette();
        // The first tunnel has the striped colour.
        p.setColor(QPalette::Window, k % 2 ? palette().color(QPalette::Window) : (dark ? QColor(0x3a, 0x3a, 0x3d) : QColor(0xf0, 0xf0, 0xf0)));
        row->setPalette(p);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        // A failure whose port is not in the list stays in the hash but is not shown.
        if (const auto failure = _failures.constFind(pf.localPort); failure != _failures.cend()) {
            // Not listening at this start: the port number with the reason below it.
            auto *first = new QWidget;
            auto *fl = new QVBoxLayout(first);
            fl->setContentsMargins(0, 0, 0, 0);
            fl->setSpacing(0);
            fl->addWidget(cell(QString::number(pf.localPort), 20));
            QLabel *why = cell(translate(_window, *failure));
            why->setObjectName(QStringLiteral("tunnelFailure"));
            why->setStyleSheet(QStringLiteral("color: #d32f2f;"));
            // The tooltip repeats the reason for when the column is too narrow for it.
            why->setToolTip(why->text());
            fl->addWidget(why);
            h->addWidget(first, 1);
        } else {
            h->addWidget(cell(QString::number(pf.localPort), 20), 1);
        }
        h->addSpacing(30);
        h->addWidget(cell(pf.remoteHost, 20), 1);
        h->addWidget(cell(QString::number(pf.remotePort), 20), 1);
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("removeTunnel"));
        remove->setIcon(QIcon(themedPixmap(QStringLiteral(":/assets/files/close.svg"), 24)));
        remove->setToolTip(translate(_window, QStringLiteral("Delete")));
        remove->setAutoRaise(true);
        auto *box = new QWidget;
        box->setFixedWidth(100);
        auto *bl = new QHBoxLayout(box);
        bl->addWidget(remove);
        h->addWidget(box);
        // The port is captured by value, not the row's index, because the index may mean another
        // tunnel once the list has changed.
        connect(remove, &QToolButton::clicked, this, [this, port = pf.localPort] { runDetached(removeTunnel(port)); });
        _rows->addWidget(row);
    }
    // The scroll area stretches its content to the full height; this takes the spare room so that
    // the rows stay at the top.
    _rows->addStretch(1);
}

Task<void> PortForwardPage::addTunnel()
{
    bool okLocal = false, okRemote = false;
    const int localPort = _localPort->text().toInt(&okLocal);
    const int remotePort = _remotePort->text().toInt(&okRemote);
    const QString hostText = _remoteHost->text();
    // An empty port cell fails toInt and ends the call without a message. An empty host means
    // localhost, a host of spaces only is refused, and " nas " is sent as "nas".
    if (!okLocal || !okRemote || (!hostText.isEmpty() && hostText.trimmed().isEmpty()))
        co_return;
    const QString host = hostText.trimmed().isEmpty() ? QStringLiteral("localhost") : hostText.trimmed();
    QPointer<PortForwardPage> self(this);
    try {
        // The lines after the try block use the members without a check, so they rely on
        // whileAlive not returning normally once the page is gone. The catch block tests the
        // pointer itself.
        co_await whileAlive(self, _session->bind().sessionAddPortForward(_session->sessionId, localPort, host, remotePort));
    } catch (const std::exception &e) {
        // The user learns why nothing was added (a port in use, for example).
        if (self) {
            // The cells keep their text here, so the user can correct it and try again.
            self->_error->setText(translate(self->_window, QStringLiteral("Failed to add the port forward")) + QStringLiteral(": ") +
                                  translate(self->_window, describe(e)));
            self->_error->show();
        }
        co_return;
    }
    _error->hide();
    // Dropped before the refresh, which would otherwise draw the new row with the old reason.
    _failures.remove(localPort);
    _localPort->clear();
    _remoteHost->clear();
    _remotePort->clear();
    refreshTunnelConfig();
}

// The list is not touched until the core has confirmed the removal; when that fails the row stays
// and the reason goes to the log only.
Task<void> PortForwardPage::removeTunnel(int localPort)
{
    QPointer<PortForwardPage> self(this);
    try {
        co_await _session->bind().sessionRemovePortForward(_session->sessionId, localPort);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("remove port forward: %1").arg(describe(e)));
        co_return;
    }
    // The page may have been closed during the wait, so members are reached only through the
    // guarded pointer from here on.
    if (self) {
        self->_failures.remove(localPort);
        self->refreshTunnelConfig();
    }
}
