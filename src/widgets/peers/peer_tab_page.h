#pragma once

#include "foundation/observable.h"
#include "base/task.h"

#include <QPointer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

class HoverAction;
class RefreshWidget;
class PeerSearchBar;
class PeerSortDropdown;
class PeerTabModel;
class PeerTabStrip;
class PeerViewDropdown;
class PeersView;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class WindowContext;

// The peer block of the home page: the tab strip with its actions (search, refresh, select,
// layout, sort, tags) above the view of the current tab; in multi-selection mode the header
// is a bar that deletes, marks as favourite, adds to an address book or re-tags the
// selected peers.
class PeerTabPage : public QWidget {
    Q_OBJECT
public:
    explicit PeerTabPage(WindowContext &window, QWidget *parent = nullptr);

    // The strip's tap: a tab becomes current (and its lists load).
    Task<void> handleTabSelection(int index);
    // The view on show (a PeersView for the plain lists), or none.
    QWidget *currentView() const { return _view; }
    PeersView *currentPeersView() const;
    PeerTabStrip *strip() const { return _strip; }

    // The actions of the multi-selection bar.
    Task<void> deleteSelectionSubmit();
    Task<void> addSelectionToFav();

    // The right-click menu of the strip, at a global position.
    void showVisibleTabsMenu(QPoint globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildHeader();
    void showCurrentView();
    QWidget *createMultiSelectionBar();
    void loadTab(int index, bool hint);

    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    PeerTabModel &_model;
    bool _isVisibleTabsFixed = false;
    QVBoxLayout *_column;
    QWidget *_header = nullptr;
    QWidget *_normalHeader = nullptr;
    QWidget *_selectionBar = nullptr;
    PeerTabStrip *_strip = nullptr;
    PeerSearchBar *_search = nullptr;
    RefreshWidget *_refreshAb = nullptr;
    RefreshWidget *_refreshGroup = nullptr;
    ObservableBool _abLoading{false};
    ObservableBool _groupLoading{false};
    HoverAction *_select = nullptr;
    PeerViewDropdown *_viewDropdown = nullptr;
    PeerSortDropdown *_sortDropdown = nullptr;
    HoverAction *_toggleTags = nullptr;
    // Multi-selection bar.
    HoverAction *_delete = nullptr;
    HoverAction *_fav = nullptr;
    HoverAction *_addToAb = nullptr;
    HoverAction *_editTags = nullptr;
    QLabel *_count = nullptr;
    HoverAction *_selectAll = nullptr;
    QWidget *_viewArea = nullptr;
    QVBoxLayout *_viewLayout = nullptr;
    QPointer<QWidget> _view;
    int _viewTab = -1;
};
