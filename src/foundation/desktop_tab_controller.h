#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/window_context.h"

// The kind of a window's tab bar, in index order. `install` is never given to a controller;
// the tab bar only tests for it.
enum class DesktopTabType { main = 0, cm = 1, remoteScreen = 2, fileTransfer = 3, portForward = 4, install = 5 };
// "DesktopTabType." followed by the value's name.
QString desktopTabTypeName(DesktopTabType type);

// One tab. Its fields are set once when the tab is made.
struct TabInfo {
    QString key;   // unique within one controller; session tabs use the peer id
    QString label; // before translation; session tabs carry the peer id here
    QIcon selectedIcon;
    QIcon unselectedIcon;
    bool closable = true;
    std::function<void()> onClose; // none: the close button removes the tab
    std::function<void()> onTap;   // run after a click has selected the tab
    // The page shown while the tab is selected. It is made once with the tab; the controller
    // owns it from `add` on and deletes it when the tab goes. A view of the layers above; the
    // controller knows it as an object.
    QPointer<QObject> page;
    // Session pages answer which display their session shows now; none (or an unset
    // function) counts as "not showing any", e.g. before the page was first shown.
    std::function<std::optional<int>()> currentDisplay;

    // A tab shows an icon only when both icons are given.
    bool hasIcon() const { return !selectedIcon.isNull() && !unselectedIcon.isNull(); }
};

// The horizontal scroll controller of a tab strip. The controller keeps its item count equal
// to the number of tabs; a strip view attaches to it and animates "bring item into view"
// requests (300 ms, ease in-out).
class TabStripScrollController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int itemCount() const { return _itemCount; }
    void setItemCount(int count) { _itemCount = count; }
    bool hasClients() const { return _clients > 0; }
    void attach() { ++_clients; }
    void detach() { --_clients; }
    // Scrolls by the least amount that shows the item whole (nothing when it is visible).
    void scrollToItem(int index) { emit scrollToItemRequested(index); }
signals:
    void scrollToItemRequested(int index);

private:
    int _itemCount = 0;
    int _clients = 0;
};

// The controller of the page view: which page is shown. It keeps its page across rebuilds
// of the view; changes are jumps, without animation.
class TabPageController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int page() const { return _page; }
    bool hasClients() const { return _clients > 0; }
    void attach() { ++_clients; }
    void detach() { --_clients; }
    void jumpToPage(int page)
    {
        _page = page;
        emit pageChanged(page);
    }
signals:
    void pageChanged(int page);

private:
    int _page = 0;
    int _clients = 0;
};

// The state of one tab row.
struct DesktopTabState {
    QList<TabInfo> tabs; // in screen order
    int selected = 0;    // index; may point past the end after some removals
    TabStripScrollController *scrollController = nullptr;
    TabPageController *pageController = nullptr;
};

// The tabs of one window: adds, selects and removes them. Views observe `stateChanged`.
//
// Transitions of the selection (all through `jumpTo`, so they are announced in one place):
//   add(new key)      -> the new last tab, without onSelected (except in one-way builds)
//   add(existing key) -> that tab; the new record is dropped
//   jumpTo(i >= 0)    -> i (also past the end: then no tab shows as selected)
//   jumpTo(i < 0)     -> refused, returns false
//   remove(i)         -> before selected: selected-1; the selected one: selected-1 when it
//                        was the last tab (never below 0), else 0; after selected: selected
//                        stays. onSelected (when a tab remains) runs before onRemoved.
//   clear()           -> tabs emptied, selection kept, no callbacks
class DesktopTabController : public QObject {
    Q_OBJECT
public:
    // `window` answers whether the build is incoming- or outgoing-only; without one (or
    // without a loaded core) the build counts as two-way.
    explicit DesktopTabController(DesktopTabType tabType, WindowContext *window = nullptr, QObject *parent = nullptr);
    ~DesktopTabController() override;

    const DesktopTabState &state() const { return _state; }
    DesktopTabType tabType() const { return _tabType; }

    std::function<void(int index, const QString &key)> onRemoved;
    std::function<void(const QString &key)> onSelected;

    // Adds the tab (or finds it by its key) and selects it unless told not to.
    void add(TabInfo tab, bool select = true);
    bool jumpTo(int index, bool callOnSelected = true);
    // A tab the user picks (a click on it, its entry in the tabs menu): as jumpTo with the
    // callback, but its page shows at once, in this turn, so that a key typed right after
    // goes to the session the user chose and never to the one left; the strip scrolls after
    // the usual delay. Page jumps of earlier selections still waiting are dropped.
    bool jumpToAtOnce(int index);
    bool jumpToByKey(const QString &key);
    bool jumpToByKeyAndDisplay(const QString &key, int display);
    void closeBy(const std::optional<QString> &key);
    void remove(int index);
    void clear();
    int length() const { return int(_state.tabs.size()); }
    // The page of the tab with this key, or none.
    QObject *page(const QString &key) const;
    int indexOfKey(const QString &key) const;

    // Delay of the page jump and strip scroll after a selection change.
    static constexpr int kPageJumpDelayMs = 100;

    // Overrides what the core says about one-way builds (for windows without a core).
    void setOneWayBuild(std::optional<bool> oneWay) { _oneWayOverride = oneWay; }

signals:
    // The observable state was updated or refreshed: views rebuild.
    void stateChanged();

private:
    bool isOneWayBuild();
    void disposePage(QObject *page);

    DesktopTabType _tabType;
    QPointer<WindowContext> _window;
    bool select(int index, bool callOnSelected, bool pageAtOnce);

    DesktopTabState _state;
    // Counts the page jumps made at once: a delayed one made before such a jump is stale.
    quint64 _pagesShownAtOnce = 0;
    std::optional<bool> _oneWayOverride;
    std::optional<bool> _oneWayCached;
};
