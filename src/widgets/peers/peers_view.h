#pragma once

#include "models/peers/peer.h"
#include "models/peers/peers.h"
#include "models/peers/peer_search.h"
#include "base/task.h"

#include <QPointer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class QLabel;
class QStackedLayout;
class PeerCardDelegate;
class PeerCardListView;
class PeerLists;
class PeerOnlinePoller;
class PeersListModel;
class WindowContext;

// What distinguishes the peer views of the five tabs.
struct PeersViewOptions {
    int tab = 0; // PeerTabIndex
    // Makes the filter of one rebuild (it keeps what it needs, so that a pass over tens of
    // thousands of peers does not ask the account models again for each); only the peers it
    // accepts are shown. None, or a filter that is none: all.
    std::function<std::function<bool(const Peer &)>()> makeFilter;
    // What that filter depends on, as a text that changes when the filter does: the account's
    // state changes several times in every change of a book or refresh of the devices (loading,
    // errors, the lists), and the list is matched again only when the filter changed. None:
    // every change of that state matches the list again.
    std::function<QString()> filterState;
    // Ask the core for the list when the view is put on screen (recent, fav and lan).
    bool requestLoad = true;
    // Answers true when an empty list is explained above the view (the banner of a book that
    // could not be read): the empty list's text does not show under it. Its answer belongs in
    // filterState.
    std::function<bool()> emptyExplained;
    // A list longer than this is matched on later turns (see PeersView::rebuild).
    qsizetype matchLaterAbove = kMatchLaterAbove;

    static constexpr qsizetype kMatchLaterAbove = 20000;
    // The address books and device groups: each record goes through a filter of tags or
    // groups before it is sorted, and a book of 10,000 peers matched at once held the window
    // for tens of milliseconds.
    static constexpr qsizetype kAccountMatchLaterAbove = 2000;
};

// One peer list shown as cards: filtered, sorted by the chosen key (the recent list keeps
// the core's order), narrowed by the search text, at most 1000 cards, in the chosen layout,
// and kept up to date with the online state of exactly the cards on screen. Any Peers list
// can be shown (the address-book and group views use it with their own lists and filters).
class PeersView : public QWidget {
    Q_OBJECT
public:
    PeersView(WindowContext &window, Peers &peers, PeersViewOptions options, QWidget *parent = nullptr);
    ~PeersView() override;

    // The views of the recent, favourite and discovered tabs.
    static PeersView *create(WindowContext &window, int tab, QWidget *parent = nullptr);

    int tab() const { return _options.tab; }
    Peers *peers() const { return _peers; }
    const PeerList &shownPeers() const;
    PeerCardListView *listView() const { return _list; }
    PeerOnlinePoller *poller() const { return _poller; }
    bool showsEmptyState() const;
    QString emptyText() const;

    // Rebuilds what is shown from the list (the list, the search text or the sort changed).
    // A list longer than the view's PeersViewOptions::matchLaterAbove (kBackgroundMatchPeers
    // unless said otherwise) is matched on later turns (its fields copied in slices, sorted and
    // searched on a worker); the cards shown until then stay.
    void rebuild();
    static constexpr qsizetype kBackgroundMatchPeers = PeersViewOptions::kMatchLaterAbove;
    // A long list is being matched.
    bool isMatching() const { return _matching; }

    static QString emptyMessageKey(const QString &loadEvent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onListChanged();
    // Shows the records appended to the list since the last match without matching the whole
    // list again (a peer added to a book of thousands is one more card). False: not that case.
    bool showAppended();
    // Shows the online flags of an online answer where they change nothing else. False: they may.
    bool showOnlineStates();
    // The last match to be shown and what it was made from.
    void noteMatched();
    // Forgets it (a long list it was made from is let go of on a worker).
    void forgetMatched();
    // A list longer than this is let go of on a worker.
    static constexpr qsizetype kMostFreedHere = 4096;
    void applyUiType();
    void refreshCardState();
    void startPolling();
    Task<void> matchInBackground();
    void showMatch(PeerMatchResult result);

    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    QPointer<Peers> _peers;
    PeersViewOptions _options;
    PeerLists &_lists;
    UpdateEvent _lastEvent = UpdateEvent::load;
    // Counts rebuilds: a long match started before the last one is dropped.
    quint64 _rebuildGeneration = 0;
    bool _matching = false;
    // The list, search text, sort and order the cards shown were matched from; none while a
    // match is on its way or after the empty state.
    struct Matched {
        bool valid = false;
        PeerList source;
        QString search;
        QString sort;
        bool keepOrder = false;
    } _matched;
    // The filter's state the list was last matched with.
    QString _filterState;
    PeersListModel *_model;
    PeerCardDelegate *_delegate;
    PeerCardListView *_list;
    QWidget *_empty;
    QLabel *_emptyText;
    QStackedLayout *_stack;
    PeerOnlinePoller *_poller;
};
