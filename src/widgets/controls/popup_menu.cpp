/*
 * Shows popup menus in two ways. Both put the menu content into a window that acts as its host,
 * and a chosen row closes the menu through that host. showMenu opens a PopupMenuRoute, a Qt popup
 * placed inside the window of its context, and its task ends once the route has closed.
 * showRightMenu opens a tool window that does not take the focus; an event filter on the
 * application brings it the keys and the presses outside it. PopupMenu itself holds the rows, the
 * marked row and the recorded row sizes.
 */
#include "widgets/controls/popup_menu.h"

#include "widgets/controls/screen_place.h"
#include "base/deferred_resume.h"
#include "base/task.h"
#include "base/signal_wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <coroutine>
#include <utility>

namespace {

constexpr int kMinItemHeight = 20;
constexpr int kCardRadius = 4;
// 300 seconds in milliseconds; a right-click menu left open closes by itself after that.
constexpr int kRightMenuLifetimeMs = 300 * 1000;

// One item row: its padding around the content, at least 20 high, the whole row reacting
// to a tap (the content may take the tap itself, as the entries' own buttons do).
class PopupMenuItemRow : public QWidget {
public:
    PopupMenuItemRow(const PopupMenuEntry &entry, PopupMenu *menu) : QWidget(menu), _menu(menu), _onTap(entry.onTap)
    {
        setObjectName(QStringLiteral("popupMenuItem"));
        setAttribute(Qt::WA_Hover);
        setMinimumHeight(kMinItemHeight); // whatever the item's height says
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(entry.padding.value_or(QMargins(16, 0, 16, 0)));
        layout->setSpacing(0);
        // A null child is allowed and leaves an empty row. The layout makes the row the owner of
        // the child.
        if (entry.child) {
            layout->addWidget(entry.child, 0, Qt::AlignLeft | Qt::AlignVCenter);
            layout->addStretch(1);
        }
    }

protected:
public:
    void setMarked(bool marked)
    {
        _marked = marked;
        update();
    }
    // Whether the row can be chosen: a row whose content is a button that is off cannot.
    bool choosable() const
    {
        const QAbstractButton *button = contentButton();
        // A row without a button can always be chosen; with one, the button's enabled state
        // decides.
        return !button || button->isEnabled();
    }
    // Chosen as a tap on it does: the content's button clicked, or the row's own tap.
    void choose()
    {
        if (QAbstractButton *button = contentButton()) {
            if (button->isEnabled())
                button->click();
            return;
        }
        // The tap may delete the menu and this row with it, so after the call only this local
        // guarded pointer is used, no member.
        QPointer<PopupMenu> menu = _menu;
        if (_onTap)
            _onTap();
        // canPop is asked first because the tap may already have closed the menu.
        if (menu && menu->host() && menu->host()->canPop())
            menu->host()->pop();
    }

protected:
    void enterEvent(QEnterEvent *) override { _hover = true, update(); }
    void leaveEvent(QEvent *) override { _hover = false, update(); }
    void mousePressEvent(QMouseEvent *e) override { _pressed = e->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A tap needs the left press and the release on the same row: dragging off before letting
        // go cancels it. The exchange clears the flag in either case, so a stray release later
        // does nothing.
        if (!std::exchange(_pressed, false) || !rect().contains(e->position().toPoint()))
            return;
        // Items react whatever their `enabled` says.
        QPointer<PopupMenu> menu = _menu;
        if (_onTap)
            _onTap();
        if (menu && menu->host() && menu->host()->canPop())
            menu->host()->pop();
    }
    void paintEvent(QPaintEvent *) override
    {
        // Mouse and keyboard highlight are kept apart, so two rows can be tinted at the same time.
        if (!_hover && !_marked)
            return;
        QPainter p(this);
        QColor c = palette().color(QPalette::Highlight);
        c.setAlpha(28);
        p.fillRect(rect(), c);
    }

private:
    QAbstractButton *contentButton() const
    {
        // Searches all levels below the row and takes the first button found, so the content may
        // be wrapped in other widgets; a second button has no part in the keyboard choice.
        const auto buttons = findChildren<QAbstractButton *>();
        return buttons.isEmpty() ? nullptr : buttons.first();
    }

    PopupMenu *_menu;
    std::function<void()> _onTap;
    bool _hover = false;
    bool _marked = false;
    bool _pressed = false;
};

class PopupMenuDividerRow : public QWidget {
public:
    PopupMenuDividerRow(double height, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("popupMenuDivider"));
        // Rounded, and at least 1 pixel so that the line stays visible: 3 stays 3, 0.2 becomes 1.
        setFixedHeight(std::max(1, int(std::lround(height))));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlpha(40);
        p.fillRect(QRect(0, height() / 2, width(), 1), line);
    }
};

} // namespace

PopupMenuEntry PopupMenuEntry::item(QWidget *child, std::function<void()> onTap, double height, std::optional<QMargins> padding)
{
    PopupMenuEntry e;
    e.kind = Kind::item;
    e.child = child;
    e.onTap = std::move(onTap);
    e.height = height;
    e.padding = padding;
    return e;
}

PopupMenuEntry PopupMenuEntry::divider(double height)
{
    PopupMenuEntry e;
    e.kind = Kind::divider;
    e.height = height;
    return e;
}

// Works in whatever coordinates overlay and anchor share, without touching a widget. The menu
// starts at the anchor's top corner and is then pushed back inside the limits: in an area 800
// wide, an anchor at 700 with a menu of 150 would end at 850, so left becomes 650.
QPoint popupMenuPosition(const QRect &overlay, const QRect &anchor, const QSize &menuSize, const QMargins &padding, Qt::LayoutDirection direction,
                         const QList<QRect> &subScreens)
{
    // Wanted position: the anchor's top, its left (or, right to left, its right edge).
    int top = anchor.top();
    // Computed from x and width because QRect::right() is one less than the true edge.
    const int anchorRight = anchor.x() + anchor.width();
    int left = direction == Qt::RightToLeft ? anchorRight - menuSize.width() : anchor.left();

    // The sub-screen whose centre is nearest the anchor's centre; the earlier on a tie.
    QRect screen = overlay;
    if (!subScreens.isEmpty()) {
        const QPointF centre = QRectF(anchor).center();
        double best = -1;
        for (const QRect &s : subScreens) {
            const QPointF d = QRectF(s).center() - centre;
            const double dist = std::hypot(d.x(), d.y());
            // A negative best means nothing was measured yet. The strict comparison keeps the
            // earlier sub-screen when two are equally far.
            if (best < 0 || dist < best) {
                best = dist;
                screen = s;
            }
        }
    }
    const int screenRight = screen.x() + screen.width();
    const int screenBottom = screen.y() + screen.height();
    if (left < screen.left() + padding.left())
        left = screen.left() + padding.left();
    else if (left + menuSize.width() > screenRight - padding.right())
        left = screenRight - menuSize.width() - padding.right();
    // Kept inside the chosen sub-screen: its own top counts, as its left edge does.
    if (top < screen.top() + padding.top())
        top = screen.top() + padding.top();
    else if (top + menuSize.height() > screenBottom - padding.bottom())
        top = screenBottom - menuSize.height() - padding.bottom();
    return QPoint(left, top);
}

// The list of sizes is shared: with a list from the caller, the row sizes are written where the
// caller can read them; without one the menu makes its own.
PopupMenu::PopupMenu(QList<PopupMenuEntry> items, std::shared_ptr<std::vector<QSize>> sizes, PopupMenuHost *host, double elevation, QWidget *parent)
    : QWidget(parent), _sizes(sizes ? std::move(sizes) : std::make_shared<std::vector<QSize>>()), _host(host), _elevation(elevation)
{
    setObjectName(QStringLiteral("popupMenu"));
    // The list only grows, so every row index is valid in recordSizes; a longer list keeps its
    // extra elements.
    _sizes->resize(std::max<size_t>(_sizes->size(), size_t(items.size())));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetMinimumSize);
    for (const PopupMenuEntry &entry : items) {
        QWidget *row = entry.kind == PopupMenuEntry::Kind::divider ? static_cast<QWidget *>(new PopupMenuDividerRow(entry.height, this))
                                                                   : new PopupMenuItemRow(entry, this);
        column->addWidget(row);
        // Dividers are in the list too, so an index here is the same as in the items and in the
        // sizes.
        _rows << row;
    }
}

QWidget *PopupMenu::markedRow() const
{
    // Covers both no mark (-1) and an index past the end.
    return _marked >= 0 && _marked < _rows.size() ? _rows.at(_marked) : nullptr;
}

// The casts are unchecked, so only an item row may be marked, never a divider. handleKey keeps to
// this by marking only rows that passed choosable.
void PopupMenu::mark(int row)
{
    if (auto *old = static_cast<PopupMenuItemRow *>(markedRow()))
        old->setMarked(false);
    _marked = row;
    if (auto *now = static_cast<PopupMenuItemRow *>(markedRow()))
        now->setMarked(true);
}

// Returns whether the key belongs to the menu. Navigation keys count as taken even when nothing
// moves, so they do not act elsewhere.
bool PopupMenu::handleKey(int key)
{
    const auto choosable = [this](int i) {
        // The cast gives null for a divider, which is how the arrows skip it.
        auto *row = dynamic_cast<PopupMenuItemRow *>(_rows.at(i));
        return row && row->choosable();
    };
    // Looks from one row in one direction for the next choosable one and does not wrap around.
    // With item, divider, item and the mark on 0, Down tries 1, passes it over and returns 2; a
    // further Down returns -1 and the mark stays.
    const auto step = [&](int from, int by) {
        for (int i = from + by; i >= 0 && i < _rows.size(); i += by)
            if (choosable(i))
                return i;
        return -1;
    };
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Home:
    case Qt::Key_End: {
        int to = -1;
        // With no mark, Down acts like Home and Up like End. The search starts one place outside
        // the list, so the first or last row is tested as well.
        if (key == Qt::Key_Home || (key == Qt::Key_Down && _marked < 0))
            to = step(-1, 1);
        else if (key == Qt::Key_End || (key == Qt::Key_Up && _marked < 0))
            to = step(int(_rows.size()), -1);
        else
            to = step(_marked, key == Qt::Key_Down ? 1 : -1);
        if (to >= 0)
            mark(to);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Tested again here because the row's button may have been switched off since it was
        // marked.
        if (auto *row = static_cast<PopupMenuItemRow *>(markedRow()); row && row->choosable())
            row->choose();
        return true;
    default:
        return false;
    }
}

void PopupMenu::recordSizes()
{
    for (int i = 0; i < _rows.size(); ++i)
        (*_sizes)[size_t(i)] = _rows[i]->size();
}

bool PopupMenu::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    // The events after which row sizes can differ, so the shared list follows the layout.
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
        recordSizes();
    return result;
}

void PopupMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the border, 1 wide, falls on whole pixels and is not cut
    // off at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, kCardRadius, kCardRadius);
    p.fillPath(path, palette().color(QPalette::Base));
    // The elevation shows as a border that darkens with height.
    QColor edge = palette().color(QPalette::Shadow);
    // Elevation 8 gives 30 + 48 = 78; from 15 upwards the border stays at 120.
    edge.setAlpha(int(std::clamp(30.0 + _elevation * 6.0, 30.0, 120.0)));
    p.setPen(QPen(edge, 1));
    p.drawPath(path);
}

PopupMenuRoute::PopupMenuRoute(QWidget *context, const ItemsBuilder &build, QRect anchor, double elevation)
    : QWidget(context ? context->window() : nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), _context(context),
      _anchor(anchor)
{
    setObjectName(QStringLiteral("popupMenuRoute"));
    // The route deletes itself once closed, so whoever keeps a pointer to it needs a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The builder runs inside the constructor and gets this route as host. It may store the
    // pointer for later taps, but the route is neither placed nor shown yet.
    _menu = new PopupMenu(build ? build(this) : QList<PopupMenuEntry>(), nullptr, this, elevation, this);
    layout->addWidget(_menu);
    if (context)
        _anchor = QRect(context->mapTo(context->window(), anchor.topLeft()), anchor.size());
}

PopupMenuRoute::~PopupMenuRoute()
{
    // For a route deleted without a close, for example together with its parent window. The flag
    // makes closed go out exactly once, whichever way comes first.
    if (!std::exchange(_closedSent, true))
        emit closed();
}

// Takes the size the content asks for, finds the place in window coordinates and only then
// converts it to global ones, as a popup is a top-level window. Without a window, the available
// size of the screen is the limit.
void PopupMenuRoute::relayout()
{
    resize(sizeHint());
    QWidget *window = _context ? _context->window() : nullptr;
    const QRect overlay = window ? window->rect() : QRect(QPoint(0, 0), screen()->availableSize());
    const QPoint pos = popupMenuPosition(overlay, _anchor, size(), QMargins(), layoutDirection());
    move(window ? serverMapToGlobal(window, pos) : pos);
}

void PopupMenuRoute::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!std::exchange(_closedSent, true))
        emit closed();
}

Task<void> showMenu(QWidget *context, PopupMenuRoute::ItemsBuilder build, QRect anchor, double elevation)
{
    // The route owns itself through delete on close. The guarded pointer shows whether it is still
    // there after the calls below.
    QPointer<PopupMenuRoute> route = new PopupMenuRoute(context, build, anchor, elevation);
    route->relayout();
    route->show();
    // Placed a second time because showing applies the style to the widgets, which can change the
    // size they ask for. The first call keeps the menu from appearing in a wrong place.
    route->relayout();
    if (!route)
        co_return;
    // Goes on on a later turn, never inside the close itself (the route and the entry that
    // closed it are still on the stack then); a route deleted without closing ends it too.
    auto closed = signalled(route.data(), &PopupMenuRoute::closed);
    co_await std::move(closed);
    co_await laterTurn();
}

PopupMenuRoute *currentMenuRoute(QWidget *context)
{
    if (!context)
        return nullptr;
    // Routes are children of the window; the newest open one is the current one.
    const auto routes = context->window()->findChildren<PopupMenuRoute *>(Qt::FindDirectChildrenOnly);
    // Goes from the newest back. Visibility is tested because a closed route remains a child of
    // the window until its deferred deletion runs.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

namespace {

// Identifies the key itself, not the character: a press with Shift held and a release without it
// can report different key() values but the same scan code. Where the platform gives no scan code,
// the key value is used with the top bit set, which keeps it apart from ordinary scan codes;
// Escape, 0x01000000, becomes 0x81000000.
quint32 physicalKeyOf(const QKeyEvent *event)
{
    return event->nativeScanCode() ? event->nativeScanCode() : 0x80000000u | quint32(event->key() & 0x7fffffff);
}

// The keys whose press a menu took before it closed: their release goes nowhere either.
class SwallowedReleases : public QObject {
public:
    // One filter serves all menus. It is made on first use and belongs to the application; the
    // guarded pointer turns null if it is deleted. Keys from several menus add up in one set.
    static void add(const QSet<quint32> &keys)
    {
        static QPointer<SwallowedReleases> one;
        if (!one) {
            one = new SwallowedReleases(qApp);
            qApp->installEventFilter(one);
        }
        one->_keys.unite(keys);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyRelease || _keys.isEmpty())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const quint32 physical = physicalKeyOf(key);
        if (!_keys.contains(physical))
            return false;
        // Auto-repeat sends releases while the key is still down. They are swallowed as well, but
        // the key is forgotten only at the real release; otherwise that one would get through.
        if (!key->isAutoRepeat())
            _keys.remove(physical);
        return true;
    }

private:
    using QObject::QObject;
    QSet<quint32> _keys;
};

// The host for showRightMenu. It is shown without activation, so the focus stays where it was and
// the keys go to the window below; that is why it listens on the whole application.
class RightMenuWindow : public QWidget, public PopupMenuHost {
public:
    explicit RightMenuWindow(QWidget *parent)
        : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
    {
        setObjectName(QStringLiteral("rightMenu"));
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        auto *l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        // Tied to this object, so the timer does nothing once the menu is gone.
        QTimer::singleShot(kRightMenuLifetimeMs, this, [this] { close(); });
        qApp->installEventFilter(this);
    }
    ~RightMenuWindow() override { qApp->removeEventFilter(this); }
    // After close() the object lives on until its deletion, but is hidden and says no, so a second
    // pop is not tried.
    bool canPop() const override { return isVisible(); }
    void pop() override { close(); }

protected:
    // The keys typed in the window are the menu's while it is shown: the arrows and Return
    // choose an entry, Escape closes it, nothing reaches the window (a key held before it
    // opened is still let go there). A press anywhere else closes it too and still reaches
    // what was pressed.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter is installed from construction to destruction, so it has to stand aside
        // before the menu is shown and after it is hidden.
        if (!isVisible())
            return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
            auto *target = qobject_cast<QWidget *>(watched);
            // Key events also pass through objects that are not widgets; those give null here and
            // go on. Keys for other windows of the program are left alone too.
            if (!target || (target->window() != this && target->window() != parentWidget()))
                return false;
            return takeKey(static_cast<QKeyEvent *>(event));
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto *target = qobject_cast<QWidget *>(watched);
            // Presses on the menu or its content are left to the rows. In either case the function
            // goes on to return false, so the press is delivered.
            if (target && target != this && !isAncestorOf(target))
                close();
        }
        return false;
    }

    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        // A key that closed the menu (Escape, Return) is let go after it went.
        if (!_pressed.isEmpty())
            SwallowedReleases::add(std::exchange(_pressed, {}));
    }

private:
    bool takeKey(QKeyEvent *event)
    {
        const quint32 physical = physicalKeyOf(event);
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // No shortcut of the window acts on it: the press comes to the menu.
            event->accept();
            return true;
        case QEvent::KeyRelease:
            // Only the keys pressed while it is shown: a key held since before goes up where
            // it went down.
            if (event->isAutoRepeat())
                return _pressed.contains(physical);
            return _pressed.remove(physical);
        default:
            break;
        }
        // Recorded before the key acts, because Escape or Return can hide the menu within this
        // very call, and hideEvent passes on what the set holds at that moment.
        _pressed.insert(physical);
        if (event->key() == Qt::Key_Escape)
            close();
        else if (auto *menu = findChild<PopupMenu *>())
            menu->handleKey(event->key());
        return true;
    }

    QSet<quint32> _pressed;
};

} // namespace

std::function<void()> showRightMenu(QWidget *context, std::function<QWidget *(PopupMenuHost *host)> builder, QPoint globalPosition)
{
    QWidget *window = context ? context->window() : nullptr;
    if (window) {
        // At most one right-click menu per window. They are found by object name, so it must match
        // the one set in the RightMenuWindow constructor. Without a window there is no such
        // search.
        for (QWidget *previous : window->findChildren<QWidget *>(QStringLiteral("rightMenu"), Qt::FindDirectChildrenOnly))
            previous->close();
    }
    auto *menu = new RightMenuWindow(window);
    // The builder gets the menu as host before it is shown. It may return null, which leaves the
    // window empty.
    QWidget *content = builder ? builder(menu) : nullptr;
    if (content)
        menu->layout()->addWidget(content);
    menu->resize(menu->sizeHint());
    // To the right of the position, top level with it; moved back where it would not fit.
    QScreen *screen = QGuiApplication::screenAt(globalPosition);
    if (!screen)
        screen = window ? window->screen() : QGuiApplication::primaryScreen();
    // With no screen at all the area is just the menu's own place, so neither correction below
    // applies.
    const QRect avail = screen ? screen->availableGeometry() : QRect(globalPosition, menu->size());
    QPoint pos = globalPosition;
    // Sideways the menu flips to the left of the position: on a screen 1920 wide, x 1800 with a
    // width of 200 becomes 1600. Downwards it is only pushed up: on 1080, y 1000 with a height of
    // 200 becomes 880. The + 1 makes up for QRect's inclusive right and bottom.
    if (pos.x() + menu->width() > avail.right() + 1)
        pos.setX(std::max(avail.left(), pos.x() - menu->width()));
    if (pos.y() + menu->height() > avail.bottom() + 1)
        pos.setY(std::max(avail.top(), avail.bottom() + 1 - menu->height()));
    menu->move(pos);
    menu->show();
    QPointer<RightMenuWindow> guard = menu;
    // The returned function closes the menu from outside. It may be called late or more than once:
    // after the menu is deleted the guard is null and nothing happens.
    return [guard] {
        if (guard)
            guard->close();
    };
}
