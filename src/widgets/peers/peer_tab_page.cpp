/*
 * Puts the home page's peer block together: a normal header and a multi-selection bar share the
 * top row, and one view of the current tab lies below. The tab model is the shared state: taps and
 * buttons change it, and its change signal runs rebuildHeader and showCurrentView, which work
 * everything out again from the model and the account hooks. The hooks can be absent or replaced
 * at run time, so they are fetched anew at each use. Work that waits holds guarded pointers and
 * tests them after the wait, because the page or window may be gone by then.
 */
#include "widgets/peers/address_book.h"
#include "widgets/peers/my_group.h"
#include "widgets/peers/peer_tab_page.h"

#include "foundation/my_theme.h"
#include "foundation/option_helpers.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/peers/add_peers_to_ab_dialog.h"
#include "widgets/dialogs/delete_confirm_dialog.h"
#include "widgets/peers/edit_ab_tag_dialog.h"
#include "widgets/controls/hover_action.h"
#include "widgets/peers/peer_sort_dropdown.h"
#include "widgets/peers/peer_view_dropdown.h"
#include "widgets/peers/peer_search_bar.h"
#include "widgets/controls/refresh_widget.h"
#include "widgets/peers/peer_tab_strip.h"
#include "widgets/peers/peers_view.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "widgets/controls/menu_entry.h"
#include "widgets/controls/popup_menu.h"
#include "models/peers/favorites_store.h"
#include "widgets/peers/peer_card.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The refresh icon turned upside down, in the theme's text colour; it spins while its list loads.
QIcon refreshTabIcon()
{
    QPixmap pixmap(36, 36);
    // A new pixmap holds undefined pixels, so it is cleared before the icon is painted over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Moving the origin to the far corner and then turning by 180 degrees maps (x, y) to (36 - x,
    // 36 - y). The icon drawn at 0..36 thus lands in the same square: its corner (0, 0) comes out
    // at (36, 36). Without the move it would fall outside the pixmap.
    painter.translate(36, 36);
    painter.rotate(180);
    paintPeerIcon(&painter, PeerIcon::refresh, QRectF(0, 0, 36, 36), MyTheme::current().text);
    return QIcon(pixmap);
}

} // namespace

PeerTabPage::PeerTabPage(WindowContext &window, QWidget *parent)
    : QWidget(parent), _window(window), _windowGuard(&window), _model(PeerLists::of(window).tabModel())
{
    setObjectName(QStringLiteral("peerTabPage"));
    // Read once, when the page is made; the tabs menu uses this value for as long as the page
    // lives. The binding is tested first, so the option is not asked for without one.
    _isVisibleTabsFixed = window.coreBridge().hasBinding() && isOptionFixed(window, QStringLiteral("peer-tab-visible"));
    PeerLists &lists = PeerLists::of(window);
    // Stored layout and tag-panel choices.
    if (window.coreBridge().hasBinding()) {
        TessavonImpl &bind = window.coreBridge().binding();
        const QString uiType = bind.getLocalUiOption(QStringLiteral("peer-card-ui-type"));
        if (!uiType.isEmpty()) {
            bool ok = false;
            // A failed conversion also yields 0, so the ok flag is what tells "abc" from a stored
            // "0". Of the numbers, 0 and 1 stand for themselves and any other becomes 2: a stored
            // "7" gives 2.
            const int v = uiType.trimmed().toInt(&ok);
            // A text that is not a number keeps the big tiles.
            if (ok)
                lists.peerCardUiType.setValue(v == 0 ? 0 : v == 1 ? 1 : 2);
        }
        // Just the exact text "Y" hides the panel; any other stored value shows it.
        lists.hideAbTagsPanel.setValue(bind.mainGetLocalOption(QStringLiteral("hideAbTagsPanel")) == QLatin1String("Y"));
    }

    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);

    // Normal header: strip and actions.
    _normalHeader = new QWidget(this);
    _normalHeader->setObjectName(QStringLiteral("peerTabHeader"));
    _normalHeader->setFixedHeight(32);
    auto *h = new QHBoxLayout(_normalHeader);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    _strip = new PeerTabStrip(window, _normalHeader);
    _strip->onTabTapped = [this](int index) {
        if (isOptionFixed(_window, QStringLiteral("peer-tab-index")))
            return;
        // The lambda captures nothing and takes its values as parameters, because parameters are
        // copied into the coroutine's frame while captures would die with the lambda object when
        // the tap handler returns.
        auto run = [](QPointer<PeerTabPage> self, int i) -> Task<void> {
            if (!self)
                co_return;
            co_await self->handleTabSelection(i);
            // The page may have been destroyed during the wait. The index is stored after the
            // selection has been handled, and just when a binding exists.
            if (self && self->_window.coreBridge().hasBinding())
                co_await self->_window.coreBridge().binding().setLocalUiOption(QStringLiteral("peer-tab-index"), QString::number(i));
        };
        runDetached(run(QPointer<PeerTabPage>(this), index), QStringLiteral("tab selection"));
    };
    _strip->onContextMenu = [this](QPoint pos) { showVisibleTabsMenu(pos); };
    h->addWidget(_strip, 1);
    _search = new PeerSearchBar(window, _normalHeader);
    h->addWidget(_search);
    const QIcon refreshIcon = refreshTabIcon();
    // The button reads its loading state through the pointer to _abLoading, which rebuildHeader
    // keeps up to date. A press loads with hint false, unlike a tab tap, which passes true.
    _refreshAb = new RefreshWidget(
        refreshIcon, [this] { loadTab(3, false); }, &_abLoading, _normalHeader, 18);
    _refreshAb->setObjectName(QStringLiteral("refreshAb"));
    _refreshAb->setToolTip(translate(window, QStringLiteral("Refresh")));
    _refreshGroup = new RefreshWidget(
        refreshIcon, [this] { loadTab(4, false); }, &_groupLoading, _normalHeader, 18);
    _refreshGroup->setObjectName(QStringLiteral("refreshGroup"));
    _refreshGroup->setToolTip(translate(window, QStringLiteral("Refresh")));
    // Drawn in the theme's text colour: drawn again when the theme changes.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        const QIcon icon = refreshTabIcon();
        _refreshAb->setIcon(icon);
        _refreshGroup->setIcon(icon);
    });
    _select = new HoverAction(
        PeerIcon::select, translate(window, QStringLiteral("Select")), [this] { _model.setMultiSelectionMode(true); }, _normalHeader);
    _select->setObjectName(QStringLiteral("peerSelectButton"));
    // Its place is kept while it is hidden: the search field beside it stays under the pointer
    // when a search starts or stops finding peers.
    QSizePolicy selectPolicy = _select->sizePolicy();
    selectPolicy.setRetainSizeWhenHidden(true);
    _select->setSizePolicy(selectPolicy);
    _viewDropdown = new PeerViewDropdown(window, _normalHeader);
    _sortDropdown = new PeerSortDropdown(window, _normalHeader);
    _toggleTags = new HoverAction(PeerIcon::tag, translate(window, QStringLiteral("Toggle Tags")), {}, _normalHeader);
    _toggleTags->setObjectName(QStringLiteral("toggleTags"));
    PeerLists *listsPtr = &lists;
    _toggleTags->pressedLook = [listsPtr] { return !listsPtr->hideAbTagsPanel.value(); };
    _toggleTags->setOnTap([this, listsPtr] {
        const bool hidden = listsPtr->hideAbTagsPanel.value();
        // The text to store is the opposite of the present state: with the panel showing, "Y" is
        // written, which the constructor reads back as hidden at the next start.
        const QString value = hidden ? (isCustomClient(_window) ? QStringLiteral("N") : QString()) : QStringLiteral("Y");
        auto run = [](QPointer<WindowContext> w, PeerLists *l, QString v) -> Task<void> {
            if (!w)
                co_return;
            co_await w->coreBridge().binding().mainSetLocalOption(QStringLiteral("hideAbTagsPanel"), v);
            // The panel switches after the write has finished, and it flips the value found then,
            // not the one read at the tap. The window guard is tested first because the lists are
            // held by a plain pointer.
            if (w)
                l->hideAbTagsPanel.setValue(!l->hideAbTagsPanel.value());
        };
        runDetached(run(_windowGuard, listsPtr, value), QStringLiteral("toggle tags"));
    });
    // The casts give the braced list one element type, which the loop needs since the widgets are
    // of different classes. Its order is their order from left to right.
    for (QWidget *w : {static_cast<QWidget *>(_refreshAb), static_cast<QWidget *>(_refreshGroup), static_cast<QWidget *>(_select),
                       static_cast<QWidget *>(_viewDropdown), static_cast<QWidget *>(_sortDropdown), static_cast<QWidget *>(_toggleTags)})
        h->addWidget(w);
    _column->addWidget(_normalHeader);

    // Both bars have the same fixed height and rebuildHeader shows exactly one of them, so the
    // view below does not move when the mode changes.
    _selectionBar = createMultiSelectionBar();
    _column->addWidget(_selectionBar);

    _viewArea = new QWidget(this);
    _viewArea->setObjectName(QStringLiteral("peerViewArea"));
    _viewLayout = new QVBoxLayout(_viewArea);
    _viewLayout->setContentsMargins(0, 12, 0, 12);
    _column->addWidget(_viewArea, 1);

    // Runs for every model change, also for a mere change of selection. That is affordable because
    // showCurrentView returns early while the tab stays the same.
    connect(&_model, &PeerTabModel::changed, this, [this] {
        rebuildHeader();
        showCurrentView();
    });
    // Does nothing while there are no hooks. The unique connection keeps a second call with the
    // same hooks object from running rebuildHeader twice per signal; Qt supports that flag for
    // member function slots but not for lambdas, hence the method pointer.
    auto listenToHooks = [this, &lists] {
        if (PeerAccountHooks *hooks = lists.accountHooks())
            connect(hooks, &PeerAccountHooks::stateChanged, this, &PeerTabPage::rebuildHeader, Qt::UniqueConnection);
    };
    listenToHooks();
    connect(&lists, &PeerLists::accountHooksChanged, this, [this, listenToHooks] {
        listenToHooks();
        // Which view tabs 3 and 4 get depends on the hooks. Forgetting the shown tab defeats the
        // early return in showCurrentView, so the view is made again even though the tab has not
        // changed.
        _viewTab = -1;
        rebuildHeader();
        showCurrentView();
    });
    // The signals report later changes, so the first state is put in place by hand. All widgets
    // must exist by now, as rebuildHeader uses them without null tests.
    rebuildHeader();
    showCurrentView();
    // The left Shift key extends a multi-selection to a range while it is held.
    qApp->installEventFilter(this);
}

// Watches without consuming: the event goes on to the base class and its receiver. As the filter
// sits on the application, it sees keys for all windows and for objects that are not widgets;
// those cast to null and are passed over, and so are widgets of other windows. Auto-repeat is
// skipped because a held key would otherwise look like repeated presses and releases.
bool PeerTabPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        // Left Shift only (scan code 50 on X11; any Shift where the scan code is unknown).
        const bool leftShift = key->key() == Qt::Key_Shift && (key->nativeScanCode() == 50 || key->nativeScanCode() == 0);
        if (leftShift && !key->isAutoRepeat() && widget && widget->window() == window())
            _model.setShiftDown(event->type() == QEvent::KeyPress);
    }
    return QWidget::eventFilter(watched, event);
}

// Gives null when there is no view or when the view is of another kind, so callers must test the
// result.
PeersView *PeerTabPage::currentPeersView() const
{
    return qobject_cast<PeersView *>(_view.data());
}

// Starts the pull for tab 3 or 4 and returns without waiting for it; other tabs, or missing hooks,
// load nothing. The flag is handed on inverted: selecting a tab calls pullAb(false), the refresh
// button pullAb(true).
void PeerTabPage::loadTab(int index, bool hint)
{
    PeerAccountHooks *hooks = PeerLists::of(_window).accountHooks();
    if (!hooks)
        return;
    if (index == 3)
        runDetached(hooks->pullAb(!hint), QStringLiteral("pull address book"));
    else if (index == 4)
        runDetached(hooks->pullGroup(!hint), QStringLiteral("pull groups"));
}

Task<void> PeerTabPage::handleTabSelection(int index)
{
    if (index < 0 || index >= PeerTabModel::kTabCount)
        co_return;
    // The cached peers belong to the old tab, and the Select button's visibility hangs on them, so
    // they are emptied before the new tab is set. Tapping the current tab again keeps them but
    // still asks for a load.
    if (index != _model.currentTab)
        _model.setCurrentTabCachedPeers({});
    _model.setCurrentTab(index);
    loadTab(index, true);
}

// Makes the view match the model's current tab, replacing it just when the tab differs from
// _viewTab. That field holds a tab index, -1 for "build again in any case", or -2 when no tab is
// visible.
void PeerTabPage::showCurrentView()
{
    const QList<int> indexes = _model.visibleEnabledOrderedIndexs();
    int tab = _model.currentTab;
    if (indexes.isEmpty()) {
        tab = -2; // nothing to show: an empty area that answers the right click
    } else if (!indexes.contains(tab)) {
        debugPrint(QStringLiteral("should not happen! currentTab not in visibleIndexs"));
        const int first = indexes.first();
        // The model is corrected on the next turn of the event loop, not from inside its own
        // change signal. With tabs 2 and 3 visible and 1 current, tab 0's view stands in now and
        // tab 2 is made current afterwards. Passing the page as context cancels the call if the
        // page is destroyed first.
        QTimer::singleShot(0, this, [this, first] { _model.setCurrentTab(first); });
        tab = 0;
    }
    // The view is tested as well: the guarded pointer turns null if the widget was destroyed
    // elsewhere, and then a new one is needed for the same tab.
    if (tab == _viewTab && _view)
        return;
    _viewTab = tab;
    // Deletion is put off because the change may have started in a handler of this very view,
    // which must be able to return first.
    if (_view)
        _view->deleteLater();
    // The guarded pointer would stay set until the deferred deletion, and currentView would still
    // hand out the old widget when there is nothing to show.
    _view = nullptr;
    if (tab < 0)
        return;
    PeerAccountHooks *hooks = PeerLists::of(_window).accountHooks();
    QWidget *view = nullptr;
    if (tab == 3 && hooks && hooks->placesAccountTabViews())
        view = new AddressBook(_window, _viewArea);
    else if (tab == 4 && hooks && hooks->placesAccountTabViews())
        view = new MyGroup(_window, _viewArea);
    // Covers the plain lists, and also tabs 3 and 4 when the hooks are absent or do not place
    // their own views.
    if (!view)
        view = PeersView::create(_window, tab, _viewArea);
    _view = view;
    _viewLayout->addWidget(view);
    view->show();
}

// Derives the visibility of all buttons from the model and the hooks on each call and remembers
// nothing between calls, so it can be called at any time after construction. The selection bar's
// buttons are updated just in multi-selection mode.
void PeerTabPage::rebuildHeader()
{
    const bool multi = _model.multiSelectionMode;
    _normalHeader->setVisible(!multi);
    _selectionBar->setVisible(multi);
    const int tab = _model.currentTab;
    const bool someShown = !_model.visibleEnabledOrderedIndexs().isEmpty();
    PeerAccountHooks *hooks = PeerLists::of(_window).accountHooks();
    _abLoading.setValue(hooks && hooks->abLoading());
    _groupLoading.setValue(hooks && hooks->groupLoading());
    // The current tab can still be 3 or 4 when every tab is hidden, so a refresh button also needs
    // at least one visible tab.
    _refreshAb->setVisible(someShown && tab == 3 && hooks);
    _refreshGroup->setVisible(someShown && tab == 4 && hooks);
    _select->setVisible(!_model.currentTabCachedPeers.isEmpty());
    _sortDropdown->setVisible(tab != 0);
    _toggleTags->setVisible(tab == 3);
    // Keeps room for all icons in the row: three visible tabs ask for 3 * 40 = 120 pixels.
    _strip->setMinimumWidth(PeerTabStrip::kItemWidth * int(_model.visibleEnabledOrderedIndexs().size()));
    _strip->update();
    if (multi) {
        const int selected = int(_model.selectedPeers.size());
        const bool any = selected > 0;
        const bool loggedIn = hooks && hooks->isLoggedIn();
        bool canAdd = false;
        if (loggedIn) {
            QStringList books = hooks->addressBooksCanWrite();
            // Peers selected on tab 3 are already in the current book, so it does not count as a
            // target. If it is the sole writable book, the list becomes empty and the add button
            // stays hidden.
            if (tab == 3)
                books.removeAll(hooks->currentAbName());
            canAdd = !books.isEmpty();
        }
        // These conditions match deleteSelectionSubmit, which has no removal for tab 4. The use of
        // hooks for the tags further down relies on loggedIn, which is true just when hooks is not
        // null.
        _delete->setVisible(any && tab != 4);
        _fav->setVisible(any && tab == 0);
        _addToAb->setVisible(any && canAdd);
        _editTags->setVisible(any && loggedIn && tab == 3 && !hooks->currentAbTags().isEmpty());
        _count->setText(QStringLiteral("%1 %2").arg(selected).arg(translate(_window, QStringLiteral("Selected"))));
        // Offered while something is left to select: shown at 3 of 5 peers, hidden at 5 of 5.
        _selectAll->setVisible(selected < _model.currentTabCachedPeers.size());
    }
}

// Builds the bar once and fills the button fields that rebuildHeader uses later. It returns the
// bar hidden, as a child of the page; which buttons appear is decided there, not here.
QWidget *PeerTabPage::createMultiSelectionBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("multiSelectionBar"));
    bar->setFixedHeight(32);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    _delete = new HoverAction(PeerIcon::remove, translate(_window, QStringLiteral("Delete")), {}, bar);
    _delete->setObjectName(QStringLiteral("deleteSelection"));
    _delete->setIconColor(Qt::red);
    _delete->setOnTap([this] {
        // The confirmation may be answered after the page is gone; the guard then makes the submit
        // do nothing.
        QPointer<PeerTabPage> self(this);
        auto submit = [self]() -> Task<void> {
            if (self)
                co_await self->deleteSelectionSubmit();
        };
        runDetached(deleteConfirmDialog(_window, submit, translate(_window, QStringLiteral("Delete"))), QStringLiteral("delete selection"));
    });
    _fav = new HoverAction(PeerIcon::star, translate(_window, QStringLiteral("Add to Favorites")), {}, bar);
    _fav->setObjectName(QStringLiteral("addSelectionToFav"));
    _fav->setOnTap([this] { runDetached(addSelectionToFav(), QStringLiteral("add favourites")); });
    _addToAb = new HoverAction(PeerIcon::addressBook, translate(_window, QStringLiteral("Add to address book")), {}, bar);
    _addToAb->setObjectName(QStringLiteral("addSelectionToAb"));
    _addToAb->setOnTap([this] {
        // The dialog gets copies of the peers, so it does not share objects with the lists.
        // Selection mode ends as soon as the dialog has been started, without waiting for its
        // answer.
        PeerList copies;
        for (const PeerPtr &p : std::as_const(_model.selectedPeers))
            copies << std::make_shared<Peer>(Peer::copy(*p));
        runDetached(addPeersToAbDialog(_window, copies), QStringLiteral("add to address book"));
        _model.setMultiSelectionMode(false);
    });
    _editTags = new HoverAction(PeerIcon::tag, translate(_window, QStringLiteral("Edit Tag")), {}, bar);
    _editTags->setObjectName(QStringLiteral("editSelectionTags"));
    _editTags->setOnTap([this] {
        // The ids are taken at the tap, so the tags go to the peers selected then, whatever
        // happens to the selection while the dialog is open.
        const QStringList ids = peerIds(_model.selectedPeers);
        QPointer<PeerTabPage> self(this);
        editAbTagDialog(_window, {}, [self, ids](QStringList tags) -> Task<void> {
            if (!self)
                co_return;
            if (PeerAccountHooks *hooks = PeerLists::of(self->_window).accountHooks()) {
                auto tagging = hooks->changeTagForPeers(ids, tags);
                co_await std::move(tagging);
            }
            if (!self)
                co_return;
            self->_model.setMultiSelectionMode(false);
            showToast(self->_window, translate(self->_window, QStringLiteral("Successful")));
        });
    });
    for (QWidget *w : {_delete, _fav, _addToAb, _editTags})
        h->addWidget(w);
    // The stretch keeps the actions at the left and pushes the count, Select All and Close to the
    // right.
    h->addStretch(1);
    _count = new QLabel(bar);
    _count->setObjectName(QStringLiteral("selectionCount"));
    h->addWidget(_count);
    _selectAll = new HoverAction(
        PeerIcon::selectAll, translate(_window, QStringLiteral("Select All")), [this] { _model.selectAll(); }, bar);
    _selectAll->setObjectName(QStringLiteral("selectAll"));
    h->addWidget(_selectAll);
    auto *close = new HoverAction(
        PeerIcon::close, translate(_window, QStringLiteral("Close")), [this] { _model.setMultiSelectionMode(false); }, bar);
    close->setObjectName(QStringLiteral("closeSelection"));
    h->addWidget(close);
    bar->hide();
    return bar;
}

// Removes the selected peers from the list that belongs to the current tab, then leaves selection
// mode. Tab and ids are copied first, since both can change in the model during the waits.
Task<void> PeerTabPage::deleteSelectionSubmit()
{
    QPointer<PeerTabPage> self(this);
    QPointer<WindowContext> w = _windowGuard;
    const int tab = _model.currentTab;
    const QStringList ids = peerIds(_model.selectedPeers);
    switch (tab) {
    case 0:
        for (const QString &id : ids) {
            // The window is tested before each removal because it may close during the previous
            // wait. The page is not needed here, so the loop runs on even if the page alone is
            // destroyed.
            if (!w)
                co_return;
            co_await w->coreBridge().binding().mainRemovePeer(id);
        }
        if (w)
            runDetached(w->coreBridge().binding().mainLoadRecentPeers(), QStringLiteral("load recent peers"));
        break;
    case 1: {
        // Works on the stored list it is handed, not on what the page shows, so favourites outside
        // the selection are kept. Ids that are not stored are ignored.
        FavoritesStore::Change drop = [ids](const QStringList &stored, bool *changed) {
            QStringList next = stored;
            for (const QString &id : ids)
                next.removeOne(id);
            *changed = true;
            return next;
        };
        Task<std::optional<bool>> storing = PeerCardActions::storeFavorites(*w, drop, true);
        const std::optional<bool> stored = co_await std::move(storing);
        // Tests whether there is a result at all, not whether it is true. Without one the method
        // ends here: selection mode stays on and no message appears.
        if (!stored)
            co_return;
        break;
    }
    case 2:
        for (const QString &id : ids) {
            if (!w)
                co_return;
            co_await w->coreBridge().binding().mainRemoveDiscovered(id);
        }
        if (w)
            runDetached(w->coreBridge().binding().mainLoadLanPeers(), QStringLiteral("load discovered peers"));
        break;
    case 3:
        // Without a window or hooks nothing is removed, but the selection mode still ends below.
        if (PeerAccountHooks *hooks = w ? PeerLists::of(*w).accountHooks() : nullptr) {
            auto deleting = hooks->deletePeers(ids);
            co_await std::move(deleting);
        }
        break;
    default:
        break;
    }
    // From here on both the page's model and the window are used, so both must have outlived the
    // waits.
    if (!self || !w)
        co_return;
    _model.setMultiSelectionMode(false);
    if (tab != 3)
        showToast(*w, translate(*w, QStringLiteral("Successful")));
}

// Adds the selected peers to the stored favourites, then ends selection mode and reports success;
// without a stored result it stops before either.
Task<void> PeerTabPage::addSelectionToFav()
{
    QPointer<PeerTabPage> self(this);
    QPointer<WindowContext> w = _windowGuard;
    const QStringList ids = peerIds(_model.selectedPeers);
    // Appends just the ids not yet present, keeping the stored order: stored a, b with selected b,
    // c gives a, b, c.
    FavoritesStore::Change add = [ids](const QStringList &stored, bool *changed) {
        QStringList next = stored;
        for (const QString &id : ids)
            if (!next.contains(id))
                next << id;
        *changed = true;
        return next;
    };
    Task<std::optional<bool>> storing = PeerCardActions::storeFavorites(_window, add, true);
    const std::optional<bool> stored = co_await whileAlive(self, std::move(storing));
    if (!w || !stored)
        co_return;
    _model.setMultiSelectionMode(false);
    showToast(*w, translate(*w, QStringLiteral("Successful")));
}

// Offers one switch per enabled tab, in the model's order and including hidden tabs, which is how
// a hidden tab comes back. When the option is fixed the switches are shown but disabled.
void PeerTabPage::showVisibleTabsMenu(QPoint globalPos)
{
    WindowContext *w = &_window;
    PeerTabModel *model = &_model;
    const bool fixed = _isVisibleTabsFixed;
    showRightMenu(
        this,
        [w, model, fixed, this](PopupMenuHost *host) -> QWidget * {
            QList<std::shared_ptr<MenuEntryBase>> entries;
            const auto ve = model->isVisibleEnabled();
            for (int index : model->tabOrder) {
                // The range test must come first, because it keeps an index outside the array from
                // reaching tabEnabled.
                if (index < 0 || index >= PeerTabModel::kTabCount || !model->tabEnabled[index])
                    continue;
                // Each row has its own observable, shared by the switch and its writer so that it
                // lives as long as either.
                auto current = std::make_shared<ObservableBool>(ve[index]);
                auto enabled = std::make_shared<ObservableBool>(!fixed);
                auto writer = [model, index, current](bool on) -> Task<void> {
                    model->setTabVisible(index, on);
                    // The switch takes its state from the model, not from the click, so it stays
                    // right if the model does not accept the change.
                    current->setValue(model->isVisibleEnabled()[index]);
                    co_return;
                };
                entries << std::make_shared<MenuEntrySwitchSync>(writer, current, translate(*w, peerTabTitle(index)), false, enabled);
            }
            MenuConfig config;
            config.itemHeight = 20;
            config.separatorHeight = 12;
            return new PopupMenu(buildMenuItems(this, host, entries, config), nullptr, host);
        },
        globalPos);
}

// Qt passes presses that a child ignores up to the parent, so clicks on the empty view area arrive
// here. The right button must be the only one held.
void PeerTabPage::mousePressEvent(QMouseEvent *event)
{
    // With every tab hidden the empty area brings the tabs back.
    if (event->button() == Qt::RightButton && event->buttons() == Qt::RightButton && _model.visibleEnabledOrderedIndexs().isEmpty()) {
        showVisibleTabsMenu(event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}
