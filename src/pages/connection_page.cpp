#include "pages/connection_page.h"

#include "widgets/window/host_window.h"
#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "widgets/session/open_session.h"
#include "widgets/peers/all_peers_loader.h"
#include "widgets/peers/autocomplete_peer_list.h"
#include "widgets/peers/autocomplete_peer_tile.h"
#include "widgets/controls/circular_progress_indicator.h"
#include "widgets/peers/peer_tab_page.h"
#include "widgets/controls/common_controls.h"
#include "widgets/controls/connection_page_title.h"
#include "widgets/controls/framed_line_edit.h"
#include "widgets/controls/id_field_formatting.h"
#include "widgets/controls/sheet_background_frame.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "pages/online_status_widget.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "widgets/controls/button.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <span>
#include <utility>

namespace {
// Lists up to this long are searched at once on each keystroke; longer ones in slices.
constexpr qsizetype kSyncFilterLimit = 3000;
} // namespace

QString suggestionQuery(const QString &text)
{
    const QString compact = trimID(text);
    bool isNumber = false;
    compact.toLongLong(&isNumber);
    return (isNumber ? compact : text).toLower();
}

bool suggestionMatches(const QString &id, const QString &username, const QString &hostname, const QString &alias, const QString &query)
{
    // The query is lower-cased already: a case-blind search finds it in the lower-cased fields
    // without lower-casing every field of every peer on each keystroke.
    return id.contains(query, Qt::CaseInsensitive) || username.contains(query, Qt::CaseInsensitive) ||
           hostname.contains(query, Qt::CaseInsensitive) || alias.contains(query, Qt::CaseInsensitive);
}

QList<SuggestionPeer> idSuggestions(const QString &text, const QList<SuggestionPeer> &peers, bool peersKnown)
{
    if (text.isEmpty())
        return {};
    if (!peersKnown)
        return {SuggestionPeer{}};
    const QString query = suggestionQuery(text);
    QList<SuggestionPeer> result;
    for (const SuggestionPeer &p : peers)
        if (suggestionMatches(p.id, p.username, p.hostname, p.alias, query))
            result.append(p);
    return result;
}

PeerList idSuggestions(const QString &text, const PeerList &peers, bool peersKnown)
{
    if (text.isEmpty())
        return {};
    if (!peersKnown)
        return {std::make_shared<Peer>(Peer::placeholder())};
    const QString query = suggestionQuery(text);
    PeerList result;
    for (const PeerPtr &p : peers)
        if (suggestionMatches(p->id, p->username, p->hostname, p->alias, query))
            result.append(p);
    return result;
}

int suggestionBoxHeight(int count)
{
    int height;
    switch (count) {
    case 1:
        height = 52;
        break;
    case 3:
        height = 146;
        break;
    case 4:
        height = 193;
        break;
    default:
        height = count * 50;
    }
    return qMin(height, 200);
}

ConnectionPage::ConnectionPage(WindowContext &window, QWidget *parent) : QWidget(parent), _window(window), _windowGuard(&window)
{
    setObjectName(QStringLiteral("connectionPage"));
    // Room for the ID box and its margins.
    setMinimumWidth(360 + 44);
    _loader = new AllPeersLoader(window, this);
    QPointer<ConnectionPage> self(this);
    _loader->init([self](std::function<void()> update) {
        update();
        if (self) {
            ++self->_peersGeneration;
            self->updateSuggestions(true);
        }
    });
    connect(_loader, &AllPeersLoader::onlineStatesChanged, this, [this] {
        if (_list)
            _list->viewport()->update();
    });
    _filterTimer = new QTimer(this);
    _filterTimer->setObjectName(QStringLiteral("suggestionSearch"));
    _filterTimer->setSingleShot(true);
    _filterTimer->setInterval(0);
    connect(_filterTimer, &QTimer::timeout, this, &ConnectionPage::runFilterSlice);

    _connect = [this](const QString &id, bool isFileTransfer) {
        ConnectOptions options;
        options.isFileTransfer = isFileTransfer;
        runDetached(openSession(&_window, QPointer<QWidget>(this), id, options), QStringLiteral("connect"));
    };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(22, 22, 22, 16);
    top->addWidget(buildRemoteIDTextField(), 0, Qt::AlignTop | Qt::AlignLeft);
    top->addStretch(1);
    column->addLayout(top);

    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("connectionPageDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto *peers = new QWidget(this);
    auto *peersLayout = new QVBoxLayout(peers);
    peersLayout->setContentsMargins(22, 12, 22, 0);
    _peerTabPage = new PeerTabPage(window, peers);
    peersLayout->addWidget(_peerTabPage);
    column->addWidget(peers, 1);

    const bool outgoingOnly = _window.coreBridge().hasBinding() && _window.coreBridge().binding().isOutgoingOnly();
    if (!outgoingOnly) {
        auto *statusDivider = new QFrame(this);
        statusDivider->setFrameShape(QFrame::HLine);
        statusDivider->setFrameShadow(QFrame::Plain);
        statusDivider->setForegroundRole(QPalette::Mid);
        statusDivider->setFixedHeight(1);
        column->addWidget(statusDivider);
        _status = new OnlineStatusWidget(window, {}, this);
        column->addWidget(_status);
    }

    _window.registry().putUnowned<ConnectingIdView>(this);
    listenToWindow(HostWindow::of(_window.hostWindow()));
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, &ConnectionPage::applyColors);
    applyColors();

    if (_idController.text().isEmpty())
        QTimer::singleShot(0, this, [this] { runDetached(loadLastRemoteId(), QStringLiteral("last remote id")); });
}

ConnectionPage::~ConnectionPage()
{
    if (_box)
        delete _box.data();
    if (_boxShadow)
        delete _boxShadow.data();
    // The window's context can go first when the whole window is torn down.
    if (!_windowGuard)
        return;
    if (_window.registry().tryFind<ConnectingIdView>().get() == this)
        _window.registry().remove<ConnectingIdView>();
}

void ConnectionPage::showConnectingId(const QString &id)
{
    _idController.setText(id);
    _field->setText(id);
    holdOldId();
}

QWidget *ConnectionPage::buildRemoteIDTextField()
{
    _idBox = new SheetBackgroundFrame(this);
    _idBox->setObjectName(QStringLiteral("remoteIdBox"));
    _idBox->setFixedWidth(360);
    auto *col = new QVBoxLayout(_idBox);
    col->setContentsMargins(20, 18, 20, 18);
    col->setSpacing(12);
    col->addWidget(getConnectionPageTitle(_window, _idBox));

    // Its caret blinks while the window rests: a blink fills the caret's few pixels only.
    _field = new FramedLineEdit(_idBox);
    _field->setObjectName(QStringLiteral("remoteIdField"));
    _field->setPlaceholderText(translate(_window, QStringLiteral("Enter Remote ID")));
    _field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _field->setMinimumHeight(44);
    QFont f = _field->font();
    f.setPixelSize(22);
    _field->setFont(f);
    attachIdFormatter(_field);
    connect(_field, &QLineEdit::textEdited, this, &ConnectionPage::onFieldEdited);
    connect(_field, &QLineEdit::returnPressed, this, [this] { onConnect(false); });
    _field->installEventFilter(this);
    col->addWidget(_field);
    connect(&_idController, &IDTextEditingController::textChanged, this, &ConnectionPage::onControllerChanged);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    _transferButton = new Button(
        QStringLiteral("Transfer file"), [this] { onConnect(true); }, true, &_window, _idBox);
    _transferButton->setObjectName(QStringLiteral("transferFileButton"));
    buttons->addWidget(_transferButton);
    _connectButton = new Button(
        QStringLiteral("Connect"), [this] { onConnect(false); }, false, &_window, _idBox);
    _connectButton->setObjectName(QStringLiteral("connectButton"));
    buttons->addWidget(_connectButton);
    col->addLayout(buttons);
    return _idBox;
}

void ConnectionPage::applyColors()
{
    const ThemeData &t = MyTheme::current();
    QColor border = t.text;
    border.setAlpha(t.dark ? 40 : 25);
    // The ID field's caret blinks on this card twice a second: the card's rounded outline is
    // drawn once and copied at each blink.
    _idBox->setBackgroundSheet(QStringLiteral("#remoteIdBox { background: %1; border: 1px solid %2; border-radius: 13px; }")
                                   .arg(t.card.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    applyBoxColors();
}

void ConnectionPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && _idBox)
        applyColors();
}

void ConnectionPage::onConnect(bool isFileTransfer)
{
    const QString id = trimID(_idController.text());
    // Nothing to open for an empty (or blank) id.
    if (id.trimmed().isEmpty() || !_connect)
        return;
    // From now on the ID is one already used: the keyboard coming back selects it.
    _oldIdInField = true;
    _connect(id, isFileTransfer);
}

void ConnectionPage::onFieldEdited()
{
    // How long, not what: where the user's keys land can be followed in the log.
    debugPrint(QStringLiteral("ID field edited: %1 characters").arg(trimID(_field->text()).size()));
    _editedByUser = true;
    _oldIdInField = false;
    _suggestionsAsked = true;
    _idController.setText(formatID(_field->text()));
    updateSuggestions();
}

void ConnectionPage::onControllerChanged(const QString &text)
{
    if (_field->text() == text)
        return;
    // A selected text stays selected as a whole after the change.
    updateTextAndPreserveSelection(_field, text);
    updateSuggestions();
}

void ConnectionPage::selectSuggestion(const PeerPtr &peer)
{
    _idController.setText(formatID(peer->id));
    _suggestionsAsked = false;
    _field->clearFocus();
    hideSuggestionBox();
}

bool ConnectionPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && _box && _box->isVisible() && watched->isWidgetType()) {
        // A press anywhere but on the box or the field closes the suggestions; the press goes
        // on to what lies there (it picks nothing).
        auto *pressed = static_cast<QWidget *>(watched);
        if (pressed != _box.data() && !_box->isAncestorOf(pressed) && pressed != _field) {
            _filterTimer->stop();
            _filter.running = false;
            _suggestionsAsked = false;
            hideSuggestionBox();
        }
    }
    if (watched == _field) {
        // A key that comes before the selection's turn (the press of a click and the key in one
        // busy turn) replaces the ID as well: it is selected first.
        if (event->type() == QEvent::KeyPress && std::exchange(_selectionDue, false) && _field->hasFocus())
            _field->selectAll();
        // A focus the user chose (a click, Tab, a shortcut) selects the ID to be replaced, and so
        // does any focus while the field holds an old ID (the last one, filled in at start, or
        // one already connected to). A window coming back to the front, a closed popup or the
        // program handing the keyboard back leaves an ID being typed as it was.
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            onFocusChanged(true, _oldIdInField || reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason ||
                                     reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason);
        } else if (event->type() == QEvent::FocusOut)
            onFocusChanged(false);
        else if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            placeSuggestionBox();
        else if (event->type() == QEvent::KeyPress && _box && _box->isVisible() && _list && _list->isVisible() &&
                 QList<int>{Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Return, Qt::Key_Enter}.contains(
                     static_cast<QKeyEvent *>(event)->key())) {
            // The arrow keys walk the suggestions; Enter takes the one they stand on.
            auto *key = static_cast<QKeyEvent *>(event);
            const int page = qMax(1, _list->viewport()->height() / AutocompletePeerTile::kRowHeight);
            switch (key->key()) {
            case Qt::Key_Down:
                _list->moveCurrent(1);
                return true;
            case Qt::Key_Up:
                _list->moveCurrent(-1);
                return true;
            case Qt::Key_PageDown:
                _list->moveCurrent(page);
                return true;
            case Qt::Key_PageUp:
                _list->moveCurrent(-page);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (const PeerPtr peer = _list->currentPeer()) {
                    selectSuggestion(peer);
                    return true;
                }
                break;
            default:
                break;
            }
        } else if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
                   static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && _box && _box->isVisible()) {
            // Escape closes the open suggestions (before any shortcut of the window takes it)
            // and leaves the typed text; the next edit opens them again.
            event->accept();
            if (event->type() == QEvent::KeyPress) {
                // A long search still going on would open them again with its next matches.
                _filterTimer->stop();
                _filter.running = false;
                _suggestionsAsked = false;
                hideSuggestionBox();
            }
            return true;
        }
    } else if (auto *host = qobject_cast<HostWindow *>(watched); host && host == _host) {
        // Only a window that is still a HostWindow: while it is being destroyed it is not.
        if (event->type() == QEvent::WindowStateChange) {
            const bool minimized = _host->windowState() & Qt::WindowMinimized;
            if (minimized) {
                _minimized = true;
            } else if (_minimized) {
                // Coming back from the task bar: the whole window is drawn anew once.
                _minimized = false;
                WindowContext *window = &_window;
                QTimer::singleShot(0, window, [window] { reloadCurrentWindow(*window); });
            }
        } else if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            placeSuggestionBox();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConnectionPage::onFocusChanged(bool focused, bool selectText)
{
    if (focused) {
        // The hint only shows while the field waits for the focus.
        _field->setPlaceholderText(QString());
        if (!_loader->isPeersLoaded && !_loader->isPeersLoading)
            runDetached(_loader->getAllPeers(), QStringLiteral("load peers"));
        else
            _loader->requestMissingLists();
        if (selectText) {
            // Selected at once: the keyboard may come with the key that made the window hand it
            // over, sent on in this very turn. And again on the next turn, once the press of a
            // click that brought the focus has put the caret where it was pressed, unless a key
            // came first (it replaced the ID and its text is the user's).
            _field->selectAll();
            _selectionDue = true;
            QTimer::singleShot(0, _field, [this] {
                if (std::exchange(_selectionDue, false) && _field->hasFocus())
                    _field->selectAll();
            });
        }
        updateSuggestions();
    } else {
        _selectionDue = false;
        _field->setPlaceholderText(translate(_window, QStringLiteral("Enter Remote ID")));
        _filterTimer->stop();
        _filter.running = false;
        _suggestionsAsked = false;
        hideSuggestionBox();
    }
}

void ConnectionPage::updateSuggestions(bool newList)
{
    _filterTimer->stop();
    _filter.running = false;
    const QString text = _field->text();
    const bool known = !_loader->peers.isEmpty() || _loader->isPeersLoaded;
    if (text.isEmpty() || !known) {
        releaseInBackground(std::exchange(_suggestions, idSuggestions(text, _loader->peers, known)));
        _doneQuery.clear();
        if (_field->hasFocus() && _suggestionsAsked && !_suggestions.isEmpty())
            showSuggestionBox();
        else
            hideSuggestionBox();
        return;
    }
    const QString query = suggestionQuery(text);
    const bool again = newList && (query == _filter.query || query == _doneQuery);
    // The lists replaced may hold the last references to the records of a former merge (tens
    // of thousands of records): they are let go of off the window's thread.
    releaseInBackground(std::exchange(_filter, Filter{}));
    _filter.running = true;
    _filter.query = query;
    _filter.again = again;
    // Typing on narrows the last result: only its peers can still match.
    const bool narrows = !_doneQuery.isEmpty() && _doneGeneration == _peersGeneration && query.contains(_doneQuery);
    _filter.source = narrows ? _suggestions : _loader->peers;
    // Room for every match of a long search at once: its slices append without moving what
    // was found before.
    if (_filter.source.size() > kSyncFilterLimit)
        _filter.found.reserve(_filter.source.size());
    _doneQuery.clear();
    // The merge's own last slice ran in this turn: the two together made one long step.
    if (newList && _filter.source.size() > kSyncFilterLimit)
        _filterTimer->start();
    else
        runFilterSlice();
}

void ConnectionPage::runFilterSlice()
{
    if (!_filter.running)
        return;
    QElapsedTimer clock;
    clock.start();
    const bool sliced = _filter.source.size() > kSyncFilterLimit;
    const PeerList &source = _filter.source;
    const QString &query = _filter.query;
    // Once the box showed the first matches of this search, the next ones are appended to the
    // suggestions themselves, in the room made for them at the start: what was found before
    // is never copied again.
    PeerList &found = _filter.shownOnce ? _suggestions : _filter.found;
    const qsizetype shownBefore = found.size();
    int sinceCheck = 0;
    for (; _filter.at < source.size(); ++_filter.at) {
        if (sliced && ++sinceCheck >= 512) {
            sinceCheck = 0;
            if (clock.nsecsElapsed() >= guiSliceBudgetNs())
                break;
        }
        const Peer &p = *source.at(_filter.at);
        if (suggestionMatches(p.id, p.username, p.hostname, p.alias, query))
            found.append(source.at(_filter.at));
    }
    const bool done = _filter.at >= source.size();
    if (done) {
        _filter.running = false;
        _doneQuery = _filter.query;
        _doneGeneration = _peersGeneration;
    } else {
        _filterTimer->start();
    }
    if (!_filter.shownOnce) {
        // Until the first match or the end the box keeps what it showed.
        if (done || !_filter.found.isEmpty()) {
            _filter.shownOnce = true;
            releaseInBackground(std::exchange(_suggestions, std::move(_filter.found)));
            showFilterResult(true, done);
        }
    } else if (found.size() > shownBefore || done) {
        showFilterResult(false, done);
    }
}

void ConnectionPage::showFilterResult(bool first, bool done)
{
    // The room made for a long search is given back once it ended.
    if (done && _suggestions.capacity() > 2 * _suggestions.size() + 64)
        _suggestions.squeeze();
    // The box lies over the Transfer file and Connect buttons: once the field holds exactly
    // the ID of the one peer suggested there is nothing left to pick, and a click at either
    // button must reach the button, not take that same peer again.
    const bool onlyTheTypedPeer = _suggestions.size() == 1 && _suggestions.first()->id == trimID(_field->text());
    if (!_field->hasFocus() || !_suggestionsAsked || _suggestions.isEmpty() || onlyTheTypedPeer) {
        _filter.rowsFollow = false;
        hideSuggestionBox();
        return;
    }
    const bool wasShown = _box && _box->isVisible() && _list && _list->isVisible();
    showSuggestionBox();
    if (_filter.rowsFollow && !done) {
        // The rows hold the matches shown before: only the new ones are added.
        const qsizetype shown = _list->peers().size();
        _list->appendPeers(std::span(_suggestions.constData() + shown, size_t(_suggestions.size() - shown)));
        return;
    }
    // More matches of the same query keep the row the arrow keys stand on, and so does the
    // same query searched again in lists that came in anew.
    const bool keepCurrent = wasShown && (!first || _filter.again);
    if (done) {
        // The search ended: the rows and the page hold the one list.
        _filter.rowsFollow = false;
        _list->setPeers(_suggestions, keepCurrent);
        return;
    }
    // While the search goes on the rows get a list of their own with the same room: the matches
    // still to come are added to each without copying those before.
    PeerList rows;
    rows.reserve(_suggestions.capacity());
    for (const PeerPtr &p : std::as_const(_suggestions))
        rows.append(p);
    _filter.rowsFollow = true;
    _list->setPeers(rows, keepCurrent);
}

namespace {

// The soft shadow under the suggestion box: a few rounded shapes of falling darkness, painted
// beneath the box by a widget of its own. The blur effect it replaces drew the box and all it
// holds again into an image, and blurred that, whenever anything under the shadow was painted:
// the blinking cursor of the ID field just above kept the program from resting.
class SuggestionShadow : public QWidget {
public:
    static constexpr int kSpread = 12;
    static constexpr int kDrop = 3;

    explicit SuggestionShadow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("suggestionShadow"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    // Beside and below the box, never above it: nothing of the ID field is under the shadow.
    void follow(const QRect &box) { setGeometry(box.adjusted(-kSpread, 0, kSpread, kSpread + kDrop)); }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        p.setClipRegion(event->region());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The shapes pile up: next to the box the darkness of all of them, at the rim of one.
        p.setBrush(QColor(0, 0, 0, 7));
        const QRectF box = QRectF(rect()).adjusted(kSpread, kDrop, -kSpread, -kSpread);
        for (int i = 1; i <= kSpread; ++i)
            p.drawRoundedRect(box.adjusted(-i, -i, i, i), 8 + i, 8 + i);
    }
};

} // namespace

void ConnectionPage::showSuggestionBox()
{
    QWidget *top = window();
    if (!_box || _box->parentWidget() != top) {
        delete _box.data();
        delete _boxShadow.data();
        _boxShadow = new SuggestionShadow(top);
        _box = new QFrame(top);
        _box->setObjectName(QStringLiteral("suggestionBox"));
        auto *layout = new QVBoxLayout(_box);
        // Each row keeps 5 below itself: with 5 above the first, one row takes 52.
        layout->setContentsMargins(0, 5, 0, 0);
        layout->setSpacing(0);
        _list = new AutocompletePeerList(_box);
        QPointer<ConnectionPage> self(this);
        _list->onSelect = [self](const PeerPtr &peer) {
            if (self)
                self->selectSuggestion(peer);
        };
        PeerLists *lists = &PeerLists::of(_window);
        const QString tagsLabel = translate(_window, QStringLiteral("Tags"));
        _list->prepareTile = [lists, tagsLabel](AutocompletePeerTile *tile) {
            tile->tagsLabel = tagsLabel;
            if (lists->accountHooks())
                tile->tagColor = [lists](const QString &tag) {
                    PeerAccountHooks *h = lists->accountHooks();
                    return h ? h->getCurrentAbTagColor(tag) : QColor(0xFF0071FF);
                };
        };
        layout->addWidget(_list);
        auto *spinner = new CircularProgressIndicator(_box, 20);
        spinner->setObjectName(QStringLiteral("suggestionSpinner"));
        layout->addWidget(spinner, 0, Qt::AlignCenter);
        _spinner = spinner;
    }
    // The box's colours are set when it opens (the theme may have changed while it was closed)
    // and on a change of the theme, never again while it shows: each time restyles every row.
    const bool opening = _box->isHidden();
    if (opening)
        applyBoxColors();
    const bool known = !_loader->peers.isEmpty() || _loader->isPeersLoaded;
    _list->setVisible(known);
    _spinner->setVisible(!known);
    if (!known)
        _list->setPeers({});
    placeSuggestionBox();
    if (opening)
        qApp->installEventFilter(this);
    _boxShadow->show();
    _box->show();
    // Over everything else of the window, the shadow right below it: raised only when that
    // is not so already (each raise draws both again).
    const QObjectList &stack = top->children();
    if (opening || stack.size() < 2 || stack.last() != _box.data() || stack.at(stack.size() - 2) != _boxShadow.data()) {
        _boxShadow->raise();
        _box->raise();
    }
}

void ConnectionPage::applyBoxColors()
{
    if (!_box)
        return;
    const ThemeData &t = MyTheme::current();
    _box->setStyleSheet(QStringLiteral("#suggestionBox { background: %1; border-radius: 8px; }").arg(t.popupBackground.name(QColor::HexArgb)));
}

void ConnectionPage::placeSuggestionBox()
{
    if (!_box || !_field)
        return;
    QWidget *top = _box->parentWidget();
    const QPoint anchor = _field->mapTo(top, QPoint(0, _field->height() + 4));
    const int width = qMin(319, _field->width());
    _box->setGeometry(anchor.x(), anchor.y(), width, suggestionBoxHeight(int(_suggestions.size())));
    if (auto *shadow = static_cast<SuggestionShadow *>(_boxShadow.data()))
        shadow->follow(_box->geometry());
}

void ConnectionPage::hideSuggestionBox()
{
    if (_box && _box->isVisible())
        qApp->removeEventFilter(this);
    if (_box)
        _box->hide();
    if (_boxShadow)
        _boxShadow->hide();
}

Task<void> ConnectionPage::loadLastRemoteId()
{
    QPointer<ConnectionPage> self(this);
    WindowContext *window = &_window;
    const QString last = co_await whileAlive(self, window->coreBridge().binding().mainGetLastRemoteId());
    // The answer may come after the user began typing (a busy start): what the field holds then
    // is the user's (or what a link or a suggestion put there), and the last ID only fills a
    // field nobody has touched.
    if (last == trimID(_idController.text()))
        co_return;
    if (_editedByUser || !trimID(_idController.text()).isEmpty()) {
        debugPrint(QStringLiteral("last remote ID not filled in: the ID field was edited meanwhile"));
        co_return;
    }
    _idController.setText(formatID(last));
    holdOldId();
    debugPrint(QStringLiteral("last remote ID filled in"));
}

void ConnectionPage::holdOldId()
{
    _oldIdInField = !trimID(_field->text()).isEmpty();
    // The keyboard may be in the field already (the ID came after the window was shown).
    if (_oldIdInField && _field->hasFocus())
        _field->selectAll();
}

void ConnectionPage::listenToWindow(HostWindow *host)
{
    _host = host;
    if (!host)
        return;
    host->installEventFilter(this);
    connect(host, &HostWindow::enteredFullscreen, this, [this] { _window.windowState().resizeEdgeSize.setValue(0.0); });
    connect(host, &HostWindow::leftFullscreen, this,
            [this] { _window.windowState().resizeEdgeSize.setValue(_window.windowState().maximized.value() ? 0.0 : 5.0); });
    connect(host, &HostWindow::closeRequested, this,
            [this] { runDetached(_window.coreBridge().binding().mainOnMainWindowClose(), QStringLiteral("main window close")); });
}
