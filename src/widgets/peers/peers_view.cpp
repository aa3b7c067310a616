#include "widgets/peers/peers_view.h"

#include "widgets/window/host_window.h"
#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "widgets/peers/peer_card.h"
#include "widgets/peers/peer_card_delegate.h"
#include "widgets/peers/peer_card_list_view.h"
#include "widgets/peers/peers_list_model.h"
#include "widgets/controls/wrapped_text_label.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "models/peers/peer_online_poller.h"
#include "models/peers/peer_search.h"
#include "tessavon_impl.h"
#include "base/background_work.h"
#include "base/deferred_resume.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

namespace {

// The sad face of an empty list.
class EmptyFace : public QWidget {
public:
    explicit EmptyFace(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = MyTheme::current().tabbar.labelUnselectedColor;
        p.setPen(QPen(c, 2.5));
        p.drawEllipse(QRectF(3, 3, 34, 34));
        p.setBrush(c);
        p.drawEllipse(QPointF(14, 16), 1.5, 1.5);
        p.drawEllipse(QPointF(26, 16), 1.5, 1.5);
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(12, 24, 16, 10), 20 * 16, 140 * 16);
    }
};

} // namespace

QString PeersView::emptyMessageKey(const QString &loadEvent)
{
    if (loadEvent == PeerListNames::recentEvent)
        return QStringLiteral("empty_recent_tip");
    if (loadEvent == PeerListNames::favEvent)
        return QStringLiteral("empty_favorite_tip");
    if (loadEvent == PeerListNames::lanEvent)
        return QStringLiteral("empty_lan_tip");
    if (loadEvent == PeerListNames::abEvent)
        return QStringLiteral("empty_address_book_tip");
    return QStringLiteral("Empty");
}

PeersView *PeersView::create(WindowContext &window, int tab, QWidget *parent)
{
    PeerLists &lists = PeerLists::of(window);
    PeersViewOptions options;
    options.tab = tab;
    options.requestLoad = tab <= 2;
    if (tab == 3 || tab == 4)
        options.matchLaterAbove = PeersViewOptions::kAccountMatchLaterAbove;
    if (tab == 3) {
        options.makeFilter = [&lists]() -> std::function<bool(const Peer &)> {
            PeerAccountHooks *hooks = lists.accountHooks();
            if (!hooks)
                return {};
            return [tags = hooks->selectedTags(), intersection = hooks->filterByIntersection()](const Peer &p) {
                return hitTag(tags, p.tagNames(), intersection);
            };
        };
        options.emptyExplained = [&lists] {
            PeerAccountHooks *hooks = lists.accountHooks();
            return hooks && hooks->abPullFailed();
        };
        options.filterState = [&lists] {
            PeerAccountHooks *hooks = lists.accountHooks();
            if (!hooks)
                return QString();
            QStringList state{hooks->currentAbName(), hooks->filterByIntersection() ? QStringLiteral("1") : QStringLiteral("0"),
                              hooks->abPullFailed() ? QStringLiteral("failed") : QString()};
            state << hooks->selectedTags();
            return state.join(QChar(0));
        };
    } else if (tab == 4) {
        options.makeFilter = [&lists]() -> std::function<bool(const Peer &)> {
            PeerAccountHooks *hooks = lists.accountHooks();
            return hooks ? hooks->groupFilter() : std::function<bool(const Peer &)>();
        };
        options.emptyExplained = [&lists] {
            PeerAccountHooks *hooks = lists.accountHooks();
            return hooks && hooks->groupPullFailed();
        };
        options.filterState = [&lists] {
            PeerAccountHooks *hooks = lists.accountHooks();
            if (!hooks)
                return QString();
            return hooks->groupFilterState() + (hooks->groupPullFailed() ? QStringLiteral("\nfailed") : QString());
        };
    }
    return new PeersView(window, lists.listOf(tab), options, parent);
}

PeersView::PeersView(WindowContext &window, Peers &peers, PeersViewOptions options, QWidget *parent)
    : QWidget(parent), _window(window), _windowGuard(&window), _peers(&peers), _options(std::move(options)), _lists(PeerLists::of(window))
{
    setObjectName(QStringLiteral("peersView"));
    _model = new PeersListModel(this);
    _delegate = new PeerCardDelegate(this);
    _list = new PeerCardListView(_model, _delegate, this);
    _list->tagsLabel = translate(window, QStringLiteral("Tags"));
    _list->onlineLabel = translate(window, QStringLiteral("Online"));
    _list->offlineLabel = translate(window, QStringLiteral("Offline"));

    _empty = new QWidget(this);
    _empty->setObjectName(QStringLiteral("peersEmpty"));
    auto *ev = new QVBoxLayout(_empty);
    ev->addStretch(1);
    ev->addWidget(new EmptyFace(_empty), 0, Qt::AlignHCenter);
    ev->addSpacing(10);
    _emptyText = new WrappedTextLabel(_empty);
    _emptyText->setObjectName(QStringLiteral("peersEmptyText"));
    _emptyText->setTextFormat(Qt::PlainText);
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    _emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::current().tabbar.labelUnselectedColor.name()));
    ev->addWidget(_emptyText);
    ev->addStretch(2);

    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(_list);
    _stack->addWidget(_empty);
    // What shows while the list is not known yet: nothing. The card list itself stays hidden
    // until it has cards, as when it leaves the empty text.
    auto *awaiting = new QWidget(this);
    awaiting->setObjectName(QStringLiteral("peersAwaitingLoad"));
    _stack->addWidget(awaiting);

    QPointer<WindowContext> guard = _windowGuard;
    _poller = new PeerOnlinePoller(
        [guard](const QStringList &ids) {
            if (guard && guard->coreBridge().hasBinding())
                runDetached(guard->coreBridge().binding().queryOnlines(ids), QStringLiteral("query onlines"));
        },
        {}, this);

    connect(&peers, &Peers::changed, this, &PeersView::onListChanged);
    connect(&_lists.peerSearchText, &ObservableString::changed, this, &PeersView::rebuild);
    connect(&_lists.peerSort(), &ObservableString::changed, this, &PeersView::rebuild);
    connect(&_lists.peerCardUiType, &ObservableInt::changed, this, &PeersView::applyUiType);
    connect(&_lists.tabModel(), &PeerTabModel::changed, this, &PeersView::refreshCardState);
    if (PeerAccountHooks *hooks = _lists.accountHooks())
        connect(hooks, &PeerAccountHooks::stateChanged, this, [this] {
            if (_options.makeFilter && !(_options.filterState && _options.filterState() == _filterState))
                rebuild();
            else
                refreshCardState();
        });
    connect(_list, &PeerCardListView::visibleIdsMayHaveChanged, this, [this] { _poller->setVisibleIds(_list->visibleIds()); });
    connect(_list, &PeerCardListView::cardClicked, this, [this](const PeerPtr &peer) { _lists.tabModel().select(peer); });
    connect(_list, &PeerCardListView::cardDoubleClicked, this, [this](const PeerPtr &peer) {
        if (_lists.tabModel().multiSelectionMode)
            return;
        runDetached(connectInPeerTab(_window, QPointer<QWidget>(this), peer, _options.tab), QStringLiteral("connect"));
    });
    connect(_list, &PeerCardListView::menuRequested, this, [this](const PeerPtr &peer, const QPoint &globalPos) {
        runDetached(showPeerCardMenu(_window, QPointer<QWidget>(_list), peer, _options.tab, globalPos), QStringLiteral("peer menu"));
    });

    if (HostWindow *host = HostWindow::of(window.hostWindow())) {
        connect(host, &HostWindow::focused, _poller, &PeerOnlinePoller::onWindowFocus);
        connect(host, &HostWindow::blurred, _poller, &PeerOnlinePoller::onWindowBlur);
        host->installEventFilter(this);
    }

    applyUiType();
    refreshCardState();
    rebuild();
    if (_options.requestLoad)
        peers.askLoad();
    startPolling();
}

PeersView::~PeersView()
{
    _poller->stop();
}

void PeersView::startPolling()
{
    if (!_window.coreBridge().hasBinding())
        return;
    QPointer<PeersView> self(this);
    // Asked once per view: the answer decides the query interval.
    auto task = [](QPointer<PeersView> view, WindowContext *window) -> Task<void> {
        bool publicServer = true;
        try {
            publicServer = co_await window->coreBridge().binding().mainIsUsingPublicServer();
        } catch (const std::exception &) {
        }
        if (view)
            view->_poller->start(publicServer);
    };
    runDetached(task(self, &_window), QStringLiteral("online polling"));
}

const PeerList &PeersView::shownPeers() const
{
    return _model->peers();
}

bool PeersView::showsEmptyState() const
{
    return _stack->currentWidget() == _empty;
}

QString PeersView::emptyText() const
{
    return _emptyText->text();
}

void PeersView::onListChanged()
{
    if (!_peers)
        return;
    _lastEvent = _peers->event;
    if (showOnlineStates() || showAppended())
        return;
    rebuild();
}

bool PeersView::showOnlineStates()
{
    // Online flags decide neither what is shown nor, but for the online-first sort, in which
    // order: the cards whose flag changed are drawn again, and the list (60,000 devices) is not
    // matched again at every answer.
    const QString sort = _lists.peerSort().value();
    const bool keepOrder = _peers->loadEvent == PeerListNames::recentEvent;
    if (_peers->event != UpdateEvent::online || !_matched.valid || _matching || _matched.sort != sort || _matched.keepOrder != keepOrder ||
        _matched.search != _lists.peerSearchText.value() || _peers->peers.size() != _matched.source.size() ||
        !std::equal(_peers->peers.cbegin(), _peers->peers.cend(), _matched.source.cbegin()))
        return false;
    if (!keepOrder && sort != PeerSortType::remoteId && sort != PeerSortType::remoteHost && sort != PeerSortType::username)
        return false;
    _model->setPeers(_model->peers());
    return true;
}

bool PeersView::showAppended()
{
    // A few records at most: more are matched with the whole list (on later turns when long).
    constexpr qsizetype kMostAppended = 64;
    const PeerList &now = _peers->peers;
    const qsizetype before = _matched.source.size();
    if (!_matched.valid || _matching || before == 0 || now.size() <= before || now.size() - before > kMostAppended ||
        _matched.search != _lists.peerSearchText.value() || _matched.sort != _lists.peerSort().value() ||
        _matched.keepOrder != (_peers->loadEvent == PeerListNames::recentEvent) ||
        !std::equal(now.begin(), now.begin() + before, _matched.source.begin()))
        return false;
    PeerList shown = _model->peers();
    if (!insertAppendedMatches(shown, now.mid(before), _matched.search, _matched.sort, _matched.keepOrder,
                               _options.makeFilter ? _options.makeFilter() : std::function<bool(const Peer &)>()))
        return false;
    ++_rebuildGeneration;
    if (_matched.source.size() > kMostFreedHere)
        releaseInBackground(std::exchange(_matched.source, now));
    else
        _matched.source = now;
    showMatch(PeerMatchResult{std::move(shown), false});
    return true;
}

void PeersView::forgetMatched()
{
    // The list matched last may hold the last references to tens of thousands of records (a
    // load has replaced it): let go of off the GUI thread, where it took tens of milliseconds.
    if (_matched.source.size() > kMostFreedHere)
        releaseInBackground(std::move(_matched.source));
    _matched = {};
}

void PeersView::noteMatched()
{
    forgetMatched();
    _matched.valid = _peers && !_peers->peers.isEmpty();
    _matched.source = _matched.valid ? _peers->peers : PeerList();
    _matched.search = _lists.peerSearchText.value();
    _matched.sort = _lists.peerSort().value();
    _matched.keepOrder = _peers && _peers->loadEvent == PeerListNames::recentEvent;
}

void PeersView::rebuild()
{
    if (!_peers)
        return;
    ++_rebuildGeneration;
    forgetMatched();
    if (_options.filterState)
        _filterState = _options.filterState();
    PeerTabModel &tabModel = _lists.tabModel();
    if (_peers->peers.isEmpty()) {
        _matching = false;
        // The view of a tab no longer shown lives on until a later turn: its list is not the
        // shown tab's, whose peers "Select all" counts and chooses.
        if (_options.tab == tabModel.currentTab)
            tabModel.setCurrentTabCachedPeers({});
        _model->setPeers({});
        // Before the core's first answer (or while a long one is decoded) the list is not known
        // to be empty: nothing shows until it comes, not the empty list's text.
        // Nor under a banner that says why the list could not be read.
        if (_peers->awaitsLoad() || (_options.emptyExplained && _options.emptyExplained())) {
            _stack->setCurrentIndex(2);
            return;
        }
        _emptyText->setText(translate(_window, emptyMessageKey(_peers->loadEvent)));
        _stack->setCurrentWidget(_empty);
        return;
    }
    if (_peers->peers.size() > _options.matchLaterAbove) {
        // Tens of thousands of devices: matched once on later turns however many changes
        // come in this one. Meanwhile the cards shown before stay, but not the empty list's
        // text: the list is not empty (the cached devices of a start came after it).
        if (_stack->currentWidget() == _empty)
            _stack->setCurrentIndex(2);
        if (!_matching) {
            _matching = true;
            runDetached(matchInBackground(), QStringLiteral("match peers"));
        }
        return;
    }
    _matching = false;
    PeerMatchResult result =
        matchPeers(_lists.peerSearchText.value(), _lists.peerSort().value(), _peers->peers, _peers->loadEvent == PeerListNames::recentEvent,
                   _options.makeFilter ? _options.makeFilter() : std::function<bool(const Peer &)>());
    const bool repaired = result.sortKeyRepaired;
    showMatch(std::move(result));
    if (!repaired)
        noteMatched();
}

Task<void> PeersView::matchInBackground()
{
    QPointer<PeersView> self(this);
    co_await laterTurn();
    // A rebuild meanwhile starts over from the list as it is then.
    while (self && _matching && _peers) {
        const quint64 generation = _rebuildGeneration;
        PeerList source = _peers->peers;
        const std::function<bool(const Peer &)> filter = _options.makeFilter ? _options.makeFilter() : std::function<bool(const Peer &)>();
        const QString search = _lists.peerSearchText.value();
        const QString sortKey = _lists.peerSort().value();
        const bool keepOrder = _peers->loadEvent == PeerListNames::recentEvent;
        if (keepOrder && !filter && search.trimmed().isEmpty()) {
            // The list as it is, nothing searched: its first records are the cards (the recent
            // sessions of a hundred thousand peers were copied field by field to learn that).
            PeerMatchResult result;
            result.sortKeyRepaired = !PeerSortType::values.contains(sortKey);
            result.peers = source.first(std::min<qsizetype>(source.size(), kMaxShownPeers));
            _matching = false;
            const bool repaired = result.sortKeyRepaired;
            showMatch(std::move(result));
            if (!repaired)
                noteMatched();
            co_return;
        }
        std::vector<PeerMatchRow> rows;
        rows.reserve(size_t(source.size()));
        QElapsedTimer slice;
        slice.start();
        bool current = true;
        for (qsizetype i = 0; i < source.size(); ++i) {
            const PeerPtr &p = source.at(i);
            if (!filter || filter(*p))
                rows.push_back(PeerMatchRow::of(p));
            if ((i & 255) == 255 && slice.nsecsElapsed() >= guiSliceBudgetNs()) {
                co_await whileAlive(self, laterTurn());
                if (!_peers)
                    co_return;
                if (generation != _rebuildGeneration) {
                    current = false;
                    break;
                }
                slice.restart();
            }
        }
        if (!current) {
            releaseInBackground(std::move(rows));
            releaseInBackground(std::move(source));
            continue;
        }
        struct Matched {
            PeerMatchResult result;
            PeerList reordered;
            Peers::IdIndex index;
        };
        auto matching = runInBackground([search, sortKey, keepOrder, rows = std::move(rows), reorder = !filter]() mutable {
            Matched m;
            m.result = matchPeerRows(search, sortKey, std::move(rows), keepOrder, reorder ? &m.reordered : nullptr, &m.index);
            // Only the first matches are shown: the rest (tens of thousands of references) are
            // let go of here, not on the window's thread.
            if (m.result.peers.size() > kMaxShownPeers)
                m.result.peers.resize(kMaxShownPeers);
            return m;
        });
        Matched matched = co_await std::move(matching);
        if (!self || !_peers) {
            releaseInBackground(std::move(matched));
            co_return;
        }
        if (generation != _rebuildGeneration) {
            releaseInBackground(std::move(matched));
            releaseInBackground(std::move(source));
            continue;
        }
        // Without a filter the list itself keeps the sorted order, as after a short match;
        // unless it changed meanwhile.
        // Its index comes along: an online answer after the sort looks its ids up at once (made
        // here, a hundred thousand ids held the window for tens of milliseconds).
        if (!matched.reordered.isEmpty() && _peers->peers.constData() == source.constData() && _peers->peers.size() == source.size()) {
            releaseInBackground(std::exchange(_peers->peers, std::move(matched.reordered)));
            _peers->adoptIndex(std::move(matched.index));
        }
        releaseInBackground(std::move(source));
        _matching = false;
        const bool repaired = matched.result.sortKeyRepaired;
        showMatch(std::move(matched.result));
        if (!repaired)
            noteMatched();
    }
}

void PeersView::showMatch(PeerMatchResult result)
{
    PeerTabModel &tabModel = _lists.tabModel();
    const bool shownTab = _options.tab == tabModel.currentTab;
    if (result.sortKeyRepaired && _window.coreBridge().hasBinding())
        runDetached(_window.coreBridge().binding().setLocalUiOption(QStringLiteral("peer-sorting"), PeerSortType::remoteId),
                    QStringLiteral("store peer-sorting"));
    if (result.peers.size() > kMaxShownPeers) {
        // Matches beyond the shown ones of a long list may hold the last references to their
        // records (a short one is let go at once: a worker's wake-up would cost more).
        if (result.peers.size() > kBackgroundMatchPeers)
            releaseInBackground(result.peers.mid(kMaxShownPeers));
        result.peers.resize(kMaxShownPeers);
    }
    if (shownTab)
        tabModel.setCurrentTabCachedPeers(result.peers);
    _model->setPeers(result.peers);
    _stack->setCurrentWidget(_list);
    if (_lastEvent == UpdateEvent::load)
        _poller->onLoad(peerIds(result.peers));
    QTimer::singleShot(0, _list, [list = _list, poller = _poller] { poller->setVisibleIds(list->visibleIds()); });
}

void PeersView::applyUiType()
{
    _delegate->state.uiType = PeerUiType(qBound(0, _lists.peerCardUiType.value(), 2));
    _list->applyLayout();
}

void PeersView::refreshCardState()
{
    PeerTabModel &tabModel = _lists.tabModel();
    PeerCardState &s = _delegate->state;
    s.multiSelection = tabModel.multiSelectionMode;
    s.isSelected = [&tabModel](const QString &id) { return tabModel.isPeerSelected(id); };
    s.shiftAnchorId = tabModel.isShiftDown ? tabModel.lastId : QString();
    s.hideUsername = _lists.hideUsernameOnCard();
    PeerLists *lists = &_lists;
    if (_lists.accountHooks()) {
        s.tagColor = [lists](const QString &tag) {
            PeerAccountHooks *h = lists->accountHooks();
            return h ? h->getCurrentAbTagColor(tag) : QColor(0xFF0071FF);
        };
    } else {
        s.tagColor = {};
    }
    s.showKeyMark = [lists](const Peer &p) {
        PeerAccountHooks *h = lists->accountHooks();
        return h && lists->tabModel().currentTab == 3 && !h->currentAbIsPersonal() && !p.password.isEmpty();
    };
    _list->viewport()->update();
}

bool PeersView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && watched == HostWindow::of(_window.hostWindow())) {
        auto *host = static_cast<QWidget *>(watched);
        if (!(host->windowState() & Qt::WindowMinimized))
            _poller->onWindowRestore();
    }
    return QWidget::eventFilter(watched, event);
}

void PeersView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _poller->setVisibleIds(_list->visibleIds());
}
