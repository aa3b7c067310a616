#pragma once

#include <QColor>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include "base/task.h"

// What closes the menu that an entry sits in ("the navigator" of the entry's context).
class PopupMenuHost {
public:
    virtual ~PopupMenuHost() = default;
    virtual bool canPop() const = 0;
    virtual void pop() = 0;
};

// One entry of a popup menu: an item (a row with content) or a divider.
struct PopupMenuEntry {
    enum class Kind { item, divider };
    Kind kind = Kind::item;
    // Item: run on a tap, before the menu closes.
    std::function<void()> onTap;
    // Item: every caller passes true and it is not consulted; entries disable their own row.
    bool enabled = true;
    double height = 20;              // item: at least 20 whatever it says; divider: its total height
    std::optional<QMargins> padding; // item: 16 left and right when none
    QWidget *child = nullptr;        // item: the content; the menu takes ownership

    static PopupMenuEntry item(QWidget *child, std::function<void()> onTap = {}, double height = 20, std::optional<QMargins> padding = std::nullopt);
    static PopupMenuEntry divider(double height);
};

// Where the menu goes inside the window (overlay coordinates): opened with its top-left at
// the anchor (top-right for right-to-left text), then moved to fit the sub-screen nearest
// to the anchor, less the window's insets, with no further margin.
QPoint popupMenuPosition(const QRect &overlay, const QRect &anchor, const QSize &menuSize, const QMargins &padding, Qt::LayoutDirection direction,
                         const QList<QRect> &subScreens = {});

// The menu drawn in place: items stacked in a list with 8 px above and below, as wide as
// the widest item, on a card. The caller places it.
class PopupMenu : public QWidget {
    Q_OBJECT
public:
    // `sizes`, when given, receives every item's laid-out size at its index.
    PopupMenu(QList<PopupMenuEntry> items, std::shared_ptr<std::vector<QSize>> sizes = nullptr, PopupMenuHost *host = nullptr, double elevation = 8,
              QWidget *parent = nullptr);
    const std::vector<QSize> &itemSizes() const { return *_sizes; }
    void setHost(PopupMenuHost *host) { _host = host; }
    PopupMenuHost *host() const { return _host; }
    static constexpr int kVerticalPadding = 8;
    // The keyboard on the menu: Up and Down (Home, End) mark the previous or next item that can
    // be chosen, Return, Enter and Space choose the marked one. True when the key was one of
    // these.
    bool handleKey(int key);
    // The marked item's row, or none.
    QWidget *markedRow() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void recordSizes();
    void mark(int row);
    std::shared_ptr<std::vector<QSize>> _sizes;
    QList<QWidget *> _rows;
    int _marked = -1;
    PopupMenuHost *_host;
    double _elevation;
};

// The menu as a window of its own over the caller's window ("route"): shown and removed at
// once, no transition. A click outside closes it.
class PopupMenuRoute : public QWidget, public PopupMenuHost {
    Q_OBJECT
public:
    using ItemsBuilder = std::function<QList<PopupMenuEntry>(PopupMenuHost *host)>;
    // The items are built for this route, so that choosing one can close it.
    PopupMenuRoute(QWidget *context, const ItemsBuilder &build, QRect anchor, double elevation);
    ~PopupMenuRoute() override;
    bool canPop() const override { return isVisible(); }
    void pop() override { close(); }
    PopupMenu *menu() const { return _menu; }
    // Re-places the menu; done again whenever an input of the layout changed.
    void relayout();

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QPointer<QWidget> _context;
    PopupMenu *_menu;
    QRect _anchor; // in the context window's coordinates
    bool _closedSent = false;
};

// Opens the menu at `anchor` (a rectangle or a point in `context`'s coordinates) and
// completes when it closes. The items are built for the menu's route (their host). Every
// caller uses elevation 8.
Task<void> showMenu(QWidget *context, PopupMenuRoute::ItemsBuilder build, QRect anchor, double elevation = 8);
// The route behind the newest showMenu of a window (for tests and callers that need it).
PopupMenuRoute *currentMenuRoute(QWidget *context);

// A floating menu at a screen position: to the right of it, top level with it, where it
// fits. One at a time: it closes the previous one. It stays up to 300 s, and clicks
// elsewhere reach the window. While it is shown the keys typed in its window are its own (the
// arrows and Return choose an entry, Escape closes it; no other key reaches the window).
// Returns the function that closes it.
std::function<void()> showRightMenu(QWidget *context, std::function<QWidget *(PopupMenuHost *host)> builder, QPoint globalPosition);
