#include "widgets/controls/tabbar_widget.h"

#include "foundation/my_theme.h"
#include "foundation/platform_image.h"
#include "widgets/controls/platform_image_view.h"
#include "widgets/controls/control_text.h"
#include "foundation/window_helpers.h"
#include "foundation/core_bridge.h"
#include "foundation/window_state.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int kIconSize = 18;
constexpr int kCloseSlot = 18;

// Paints a monochrome icon in one colour.
QPixmap tintedIcon(const QIcon &icon, const QColor &color, int size, qreal dpr)
{
    QPixmap pm = icon.pixmap(QSize(size, size), dpr);
    if (pm.isNull())
        return pm;
    QPainter p(&pm);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    return pm;
}

// The close button of a tab: its slot is always there, the cross only while the pointer is
// over a closable tab.
class TabCloseButton : public QAbstractButton {
public:
    explicit TabCloseButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(kCloseSlot, kCloseSlot);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setEnabled(false);
    }
    void setShown(bool shown)
    {
        if (_shown == shown)
            return;
        _shown = shown;
        setEnabled(shown);
        update();
    }
    bool isShown() const { return _shown; }
    QColor iconColor;
    QColor hoverColor;

protected:
    void enterEvent(QEnterEvent *) override { _hover = true, update(); }
    void leaveEvent(QEvent *) override { _hover = false, update(); }
    void paintEvent(QPaintEvent *) override
    {
        if (!_shown)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (_hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(hoverColor);
            p.drawEllipse(r);
        }
        QPen pen(iconColor, 1.4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QPointF c = r.center();
        const qreal d = 3.6;
        p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
        p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
    }

private:
    bool _shown = false;
    bool _hover = false;
};

} // namespace

// One tab of the strip.
class DesktopTabItem : public QWidget {
public:
    DesktopTabItem(DesktopTab *owner, int index, int selected, const TabInfo &tab, bool hovered, QWidget *parent)
        : QWidget(parent), _owner(owner), _index(index), _key(tab.key), _selected(index == selected), _closable(tab.closable), _onClose(tab.onClose),
          _onTap(tab.onTap), _hover(hovered)
    {
        setObjectName(QStringLiteral("tab_") + tab.key);
        setAttribute(Qt::WA_Hover);
        const DesktopTabType kind = owner->controller()->tabType();
        const bool mainKind = kind == DesktopTabType::main || kind == DesktopTabType::install;
        setFixedHeight(mainKind ? 27 : 28);

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 6, 0);
        row->setSpacing(4);

        QLabel *iconView = nullptr;
        if (tab.hasIcon()) {
            iconView = new QLabel;
            iconView->setObjectName(QStringLiteral("tabIcon"));
            iconView->setFixedSize(kIconSize, kIconSize);
            _iconView = iconView;
        }
        const QString shown = owner->shownLabel(tab);
        auto *label = new QLabel;
        label->setObjectName(QStringLiteral("tabLabel"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        _label = label;
        const int maxWidth = int(owner->options().maxLabelWidth);
        label->setText(label->fontMetrics().elidedText(shown, Qt::ElideRight, maxWidth));
        label->setMaximumWidth(maxWidth);
        label->setToolTip(kind == DesktopTabType::main ? QString() : shown);
        // The content lets clicks through to the tab, so the tab carries the tooltip.
        setToolTip(label->toolTip());
        _fullLabel = shown;

        QWidget *content = nullptr;
        if (owner->options().tabBuilder) {
            content = owner->options().tabBuilder(tab.key, iconView, label, TabThemeConf{});
            // A window kind's own tab content may name the tab otherwise (the connection
            // manager's tabs show their connection id): the whole tab then says the same.
            if (content && !content->toolTip().isEmpty())
                setToolTip(content->toolTip());
        } else {
            content = new QWidget;
            auto *inner = new QHBoxLayout(content);
            inner->setContentsMargins(0, 0, 0, 0);
            inner->setSpacing(5);
            inner->addStretch();
            if (iconView)
                inner->addWidget(iconView);
            inner->addWidget(label);
            inner->addStretch();
        }
        if (content) {
            // A window kind's own tab content takes the mouse (its right click opens the tab
            // menu, its icons show tooltips) and passes the rest on to the tab; the plain
            // content lets every click through.
            if (!owner->options().tabBuilder)
                content->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(content);
        }

        _close = new TabCloseButton(this);
        _close->setObjectName(QStringLiteral("tabCloseButton"));
        _close->hoverColor = owner->colors().closeButtonHoverColor;
        _close->setShown(_hover && _closable);
        connect(_close, &QAbstractButton::clicked, this, [this] { closeTab(); });
        row->addWidget(_close);
        applySelection(selected, tab);
    }

    // What a tab record shows beside its selection: a tab whose record still gives the same
    // is restyled in place when the selection moves.
    static QString signatureOf(DesktopTab *owner, const TabInfo &tab)
    {
        return tab.key + QChar(0) + owner->shownLabel(tab) + QChar(0) + (tab.closable ? u'c' : u'-') + QChar(0) +
               QString::number(tab.selectedIcon.cacheKey()) + u'/' + QString::number(tab.unselectedIcon.cacheKey());
    }
    const QString &signature() const { return _signature; }

    // Takes the selection (the selected tab's index) and the record's actions.
    void applySelection(int selected, const TabInfo &tab)
    {
        _onClose = tab.onClose;
        _onTap = tab.onTap;
        const bool isSelected = _index == selected;
        // The divider sits on neither side of the selected tab.
        const bool divider = !isSelected && _index + 1 != selected;
        if (isSelected == _selected && divider == _showDivider && !_signature.isEmpty())
            return;
        _selected = isSelected;
        _showDivider = divider;
        _signature = signatureOf(_owner, tab);
        const TabbarTheme &colors = _owner->colors();
        setProperty("selected", _selected);
        setProperty("showDivider", _showDivider);
        _dividerColor = colors.tabDividerColor;
        _background = _selected ? colors.selectedTabBackgroundColor : QColor(Qt::transparent);
        _border = _selected && _owner->options().selectedBorderColor ? *_owner->options().selectedBorderColor : QColor();
        if (_iconView)
            _iconView->setPixmap(tintedIcon(_selected ? tab.selectedIcon : tab.unselectedIcon,
                                            _selected ? colors.tabIconSelectedColor : colors.tabIconUnselectedColor, kIconSize, devicePixelRatioF()));
        if (_label) {
            QPalette lp = _label->palette();
            lp.setColor(QPalette::WindowText, _selected ? colors.labelSelectedColor : colors.labelUnselectedColor);
            _label->setPalette(lp);
        }
        _close->iconColor = _selected ? colors.closeIconSelectedColor : colors.closeIconUnselectedColor;
        _close->update();
        update();
    }

    // At most `width` wide: a tab wider than that gives up room from its name (cut with an
    // ellipsis, down to nothing), never from its icon or close mark; a wider room gives the name
    // back, up to its own limit. Whether the tab changed.
    bool fitWithin(int width)
    {
        if (!_label)
            return false;
        const int most = int(_owner->options().maxLabelWidth);
        const int name = std::min(_label->sizeHint().width(), _label->maximumWidth());
        const int rest = sizeHint().width() - name;
        const int room = std::clamp(width - rest, 0, most);
        const QString text = _label->fontMetrics().elidedText(_fullLabel, Qt::ElideRight, room);
        if (text == _label->text() && room == _label->maximumWidth())
            return false;
        _label->setText(text);
        _label->setMaximumWidth(room);
        return true;
    }

    const QString &key() const { return _key; }
    const QString &fullLabel() const { return _fullLabel; }
    bool isHovered() const { return _hover; }
    TabCloseButton *closeButton() const { return _close; }
    std::function<void(const QString &, bool)> onHoverChanged;

    void setHovered(bool hover)
    {
        _hover = hover;
        _close->setShown(_hover && _closable);
        if (onHoverChanged)
            onHoverChanged(_fullLabel, hover);
    }

protected:
    void enterEvent(QEnterEvent *) override { setHovered(true); }
    void leaveEvent(QEvent *) override { setHovered(false); }
    void mousePressEvent(QMouseEvent *e) override
    {
        // Taken here, so a drag that starts on a tab never moves the window.
        e->accept();
        _pressed = e->button() == Qt::LeftButton;
    }
    void mouseMoveEvent(QMouseEvent *e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        if (!std::exchange(_pressed, false) || e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
            return;
        // The strip may rebuild (and drop this item) inside jumpTo: keep what runs after it.
        const auto onTap = _onTap;
        QPointer<DesktopTabController> controller = _owner->controller();
        if (controller)
            controller->jumpToAtOnce(_index);
        if (onTap)
            onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (_background.alpha() > 0)
            p.fillRect(rect(), _background);
        if (_border.isValid())
            p.fillRect(QRect(0, height() - 1, width(), 1), _border);
        if (_showDivider) {
            const int inset = height() / 4;
            p.fillRect(QRect(width() - 1, inset, 1, height() - 2 * inset), _dividerColor);
        }
    }

private:
    void closeTab()
    {
        if (_onClose) {
            const auto onClose = _onClose;
            onClose();
        } else if (auto *controller = _owner->controller()) {
            controller->remove(_index);
        }
    }

    DesktopTab *_owner;
    int _index;
    QString _key;
    QString _fullLabel;
    bool _selected;
    bool _closable;
    std::function<void()> _onClose;
    std::function<void()> _onTap;
    bool _hover;
    bool _pressed = false;
    bool _showDivider = false;
    QColor _dividerColor;
    QColor _background;
    QColor _border;
    TabCloseButton *_close = nullptr;
    QPointer<QLabel> _iconView;
    QPointer<QLabel> _label;
    QString _signature;
};

// The horizontal list of tabs, scrolled by the controller's strip controller and the wheel.
class DesktopTabStrip : public QScrollArea {
public:
    explicit DesktopTabStrip(DesktopTab *owner) : QScrollArea(owner), _owner(owner)
    {
        setObjectName(QStringLiteral("tabStrip"));
        // Driven by the mouse and the wheel only: a click on the bar leaves the keyboard where
        // it was (a session's picture, the main window's field), so no key typed right after it
        // lands here and is lost.
        setFocusPolicy(Qt::NoFocus);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(false);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        _row = new QWidget;
        _row->setObjectName(QStringLiteral("tabRow"));
        _row->setAutoFillBackground(false);
        _layout = new QHBoxLayout(_row);
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->setSpacing(0);
        _layout->setSizeConstraint(QLayout::SetFixedSize);
        setWidget(_row);

        _scrollAnimation = new QVariantAnimation(this);
        _scrollAnimation->setEasingCurve(QEasingCurve::InOutCubic);
        connect(_scrollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { horizontalScrollBar()->setValue(v.toInt()); });
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { reportVisibility(); });
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { reportVisibility(); });

        _wheelDebounce.setSingleShot(true);
        _wheelDebounce.setInterval(DesktopTab::kScrollDebounceMs);
        connect(&_wheelDebounce, &QTimer::timeout, this,
                [this] { animateTo(horizontalScrollBar()->value() + _pendingWheelDelta, DesktopTab::kWheelAnimationMs); });
    }

    QList<DesktopTabItem *> items() const { return _items; }
    bool scrollRunning() const { return _scrollAnimation->state() == QAbstractAnimation::Running; }

    // Follows the controller: when only the selection moved (the same tabs with the same
    // labels), the tabs are restyled where they stand; otherwise they are made anew, and the
    // strip keeps its place either way (a strip emptied for a moment would scroll to its start
    // and then animate back, moving the tab under the pointer away).
    void rebuild(bool hideAll, bool force)
    {
        DesktopTabController *controller = _owner->controller();
        if (!force && controller && !hideAll && controller->state().tabs.size() == _items.size() && !_items.isEmpty()) {
            const auto &state = controller->state();
            bool same = true;
            for (int i = 0; i < _items.size() && same; ++i)
                same = _items[i]->signature() == DesktopTabItem::signatureOf(_owner, state.tabs[i]);
            if (same) {
                for (int i = 0; i < _items.size(); ++i)
                    _items[i]->applySelection(state.selected, state.tabs[i]);
                return;
            }
        }
        const int keep = horizontalScrollBar()->value();
        for (DesktopTabItem *item : std::as_const(_items)) {
            _layout->removeWidget(item);
            item->setObjectName(QString());
            item->hide();
            item->deleteLater();
        }
        _items.clear();
        DesktopTabController *c = _owner->controller();
        if (!c || hideAll) {
            _row->adjustSize();
            return;
        }
        const auto &state = c->state();
        for (int i = 0; i < state.tabs.size(); ++i) {
            const TabInfo &tab = state.tabs[i];
            const QString hoverId = QStringLiteral("_Tab") + _owner->shownLabel(tab);
            auto *item = new DesktopTabItem(_owner, i, state.selected, tab, _hover.value(hoverId, false), _row);
            item->onHoverChanged = [this](const QString &label, bool hover) { _hover.insert(QStringLiteral("_Tab") + label, hover); };
            // A tab cut at the strip's edge is hidden but keeps its room in the row.
            QSizePolicy policy = item->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            item->setSizePolicy(policy);
            _layout->addWidget(item);
            item->show();
            _items << item;
        }
        _row->adjustSize();
        horizontalScrollBar()->setValue(keep);
        hideCutItems();
        QMetaObject::invokeMethod(
            this, [this] { reportVisibility(); }, Qt::QueuedConnection);
    }

    // Scrolls so that the item shows whole, the strip starting at a whole tab.
    void scrollToItem(int index, bool animate = true)
    {
        if (index < 0 || index >= _items.size())
            return;
        // A newer request replaces one still running.
        _scrollAnimation->stop();
        const QRect r = _items[index]->geometry();
        const int value = horizontalScrollBar()->value();
        const int width = viewport()->width();
        int target = value;
        if (r.left() < value) {
            target = r.left();
        } else if (r.right() + 1 > value + width) {
            // The strip then starts at a whole tab, never with a tab cut at its left edge;
            // near the end a little room after the last tab makes that possible.
            target = r.left();
            for (DesktopTabItem *item : std::as_const(_items)) {
                const int left = item->geometry().left();
                if (left >= r.right() + 1 - width) {
                    target = qMin(left, r.left());
                    break;
                }
            }
        }
        if (target != value) {
            // Only as much room after the last tab as the new start needs.
            const int tabsEnd = _items.last()->geometry().right() + 1;
            const int room = qMax(0, target + width - tabsEnd);
            if (_layout->contentsMargins().right() != room) {
                _layout->setContentsMargins(0, 0, room, 0);
                _row->adjustSize();
            }
        }
        if (target != value) {
            if (animate)
                animateTo(target, DesktopTab::kStripAnimationMs);
            else
                horizontalScrollBar()->setValue(std::clamp(target, 0, horizontalScrollBar()->maximum()));
        }
    }

    // Scrolls at once to show the item whole, when it does not.
    void keepInView(int index)
    {
        if (index < 0 || index >= _items.size())
            return;
        const QRect r = _items[index]->geometry();
        const int value = horizontalScrollBar()->value();
        if (r.left() >= value && r.right() + 1 <= value + viewport()->width())
            return;
        scrollToItem(index, false);
    }

    void reportVisibility()
    {
        hideCutItems();
        const int value = horizontalScrollBar()->value();
        const QRect visible(value, 0, viewport()->width(), _row->height());
        for (DesktopTabItem *item : std::as_const(_items)) {
            const QRect g = item->geometry();
            if (g.width() <= 0)
                continue;
            const double fraction = double(g.intersected(visible).width()) / g.width();
            _owner->reportVisibility(item->key(), fraction);
        }
    }

protected:
    void wheelEvent(QWheelEvent *e) override
    {
        e->accept();
        if (horizontalScrollBar()->maximum() <= 0)
            return;
        const QPoint pixels = e->pixelDelta();
        // Scrolling down moves the strip to the right, one notch a tab's width or so.
        _pendingWheelDelta = pixels.isNull() ? -e->angleDelta().y() : -pixels.y();
        if (_pendingWheelDelta == 0)
            _pendingWheelDelta = -(pixels.isNull() ? e->angleDelta().x() : pixels.x());
        _wheelDebounce.start();
    }
    void resizeEvent(QResizeEvent *e) override
    {
        QScrollArea::resizeEvent(e);
        _row->setFixedHeight(viewport()->height());
        // A narrowed window keeps the chosen tab in view (at once: the user is resizing).
        if (e->oldSize().isValid() && e->size().width() < e->oldSize().width() && !scrollRunning() && _owner->controller())
            keepInView(_owner->controller()->state().selected);
        reportVisibility();
    }

private:
    // A tab only partly inside the strip is not shown at all, so no tab ever shows with its
    // name or close mark chopped at an edge (the tabs menu lists it). A tab wider than the
    // whole strip even with its name cut to nothing still shows its part.
    void hideCutItems()
    {
        // A tab wider than the whole strip (a narrow window's only tab) is narrowed to it first.
        bool narrowed = false;
        for (DesktopTabItem *item : std::as_const(_items))
            narrowed = item->fitWithin(viewport()->width()) || narrowed;
        if (narrowed) {
            _layout->activate();
            _row->adjustSize();
        }
        const int left = horizontalScrollBar()->value();
        const int right = left + viewport()->width();
        for (DesktopTabItem *item : std::as_const(_items)) {
            const QRect g = item->geometry();
            const bool whole = g.left() >= left && g.right() + 1 <= right;
            item->setVisible(whole || g.width() > viewport()->width());
        }
    }

    void animateTo(int target, int ms)
    {
        target = std::clamp(target, 0, horizontalScrollBar()->maximum());
        _scrollAnimation->stop();
        _scrollAnimation->setDuration(ms);
        _scrollAnimation->setStartValue(horizontalScrollBar()->value());
        _scrollAnimation->setEndValue(target);
        _scrollAnimation->start();
    }

    DesktopTab *_owner;
    QWidget *_row;
    QHBoxLayout *_layout;
    QList<DesktopTabItem *> _items;
    QHash<QString, bool> _hover; // "restoreHover" by "_Tab" + label, kept across rebuilds
    QVariantAnimation *_scrollAnimation;
    QTimer _wheelDebounce;
    int _pendingWheelDelta = 0;
};

DesktopTab::DesktopTab(DesktopTabController *controller, WindowContext *window, DesktopTabOptions options, QWidget *parent)
    : QWidget(parent), _controller(controller), _window(window), _options(std::move(options))
{
    setObjectName(QStringLiteral("desktopTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    _barArea = new QWidget(this);
    _barArea->setObjectName(QStringLiteral("tabBarArea"));
    auto *barColumn = new QVBoxLayout(_barArea);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);

    _barRow = new QWidget(_barArea);
    _barRow->setObjectName(QStringLiteral("tabBarRow"));
    auto *row = new QHBoxLayout(_barRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _leftGroup = new QWidget(_barRow);
    _leftGroup->setObjectName(QStringLiteral("tabBarDragArea"));
    _leftGroup->installEventFilter(this);
    auto *left = new QHBoxLayout(_leftGroup);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);

    QWidget *icon = loadIcon(16, _leftGroup);
    icon->setObjectName(QStringLiteral("tabBarIcon"));
    icon->setFixedSize(16, 16);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    _iconView = icon;
    left->addSpacing(12);
    left->addWidget(icon, 0, Qt::AlignVCenter);
    left->addSpacing(8);

    _strip = new DesktopTabStrip(this);
    _strip->viewport()->installEventFilter(this);
    _strip->widget()->installEventFilter(this);
    left->addWidget(_strip, 1);
    row->addWidget(_leftGroup, 1);

    auto *caption = new QWidget(_barRow);
    caption->setObjectName(QStringLiteral("tabBarCaption"));
    _captionLayout = new QHBoxLayout(caption);
    _captionLayout->setContentsMargins(0, 0, 0, 0);
    _captionLayout->setSpacing(0);
    if (_options.tail) {
        _options.tail->setParent(caption);
        _captionLayout->addWidget(_options.tail);
    }
    row->addWidget(caption, 0);
    barColumn->addWidget(_barRow);

    _barDivider = new QWidget(_barArea);
    _barDivider->setObjectName(QStringLiteral("tabBarDivider"));
    _barDivider->setFixedHeight(1);
    _barDivider->setAutoFillBackground(true);
    barColumn->addWidget(_barDivider);
    column->addWidget(_barArea);

    _pages = new QStackedWidget;
    _pages->setObjectName(QStringLiteral("tabPages"));
    if (_controller && _controller->tabType() == DesktopTabType::remoteScreen) {
        _pages->setAutoFillBackground(true);
        QPalette p = _pages->palette();
        p.setColor(QPalette::Window, Qt::black);
        _pages->setPalette(p);
    }
    QWidget *pageArea = _options.pageViewBuilder ? _options.pageViewBuilder(_pages) : _pages;
    if (!pageArea)
        pageArea = _pages;
    if (pageArea != _pages && !_pages->parent())
        _pages->setParent(pageArea);
    column->addWidget(pageArea, 1);

    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] { rebuild(); });
    // Full screen takes the bar away.
    if (_window) {
        WindowState &state = _window->windowState();
        _showTabBar = state.showTabBar.value();
        connect(&state.showTabBar, &ObservableBool::changed, this, [this](bool show) { setShowTabBar(show); });
    }
    if (_controller) {
        connect(_controller, &DesktopTabController::stateChanged, this, [this] { rebuild(false); });
        auto *pageController = _controller->state().pageController;
        auto *scrollController = _controller->state().scrollController;
        pageController->attach();
        scrollController->attach();
        connect(pageController, &TabPageController::pageChanged, this, [this](int page) { showPage(page); });
        connect(scrollController, &TabStripScrollController::scrollToItemRequested, _strip, [this](int index) { _strip->scrollToItem(index); });
    }
    updateBarGeometry();
    rebuild();
    if (_controller)
        showPage(_controller->state().pageController->page());
}

DesktopTab::~DesktopTab()
{
    if (_controller) {
        _controller->state().pageController->detach();
        _controller->state().scrollController->detach();
        // The pages belong to their tabs, not to this view: a controller that lives on
        // (the connection manager's) keeps them.
        for (const TabInfo &tab : _controller->state().tabs)
            if (auto *page = qobject_cast<QWidget *>(tab.page); page && page->parent() == _pages) {
                _pages->removeWidget(page);
                page->setParent(nullptr);
            }
    }
}

const TabbarTheme &DesktopTab::colors() const
{
    return MyTheme::tabbar(this);
}

QString DesktopTab::shownLabel(const TabInfo &tab) const
{
    const QString label = _options.labelGetter ? _options.labelGetter(tab.label) : tab.label;
    return uiText(_window, label);
}

QString DesktopTab::tablabelGetter(WindowContext &window, const QString &peerId)
{
    QString alias;
    try {
        alias = window.coreBridge().binding().mainGetPeerOptionSync(peerId, QStringLiteral("alias"));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to read the alias: ") + QString::fromUtf8(e.what()));
    }
    return getDesktopTabLabel(window, peerId, alias);
}

std::function<QString(const QString &)> DesktopTab::tablabelGetterFor(WindowContext *window)
{
    QPointer<WindowContext> guard = window;
    return [guard](const QString &peerId) { return guard ? tablabelGetter(*guard, peerId) : peerId; };
}

void DesktopTab::setShowTabBar(bool show)
{
    if (_showTabBar == show)
        return;
    _showTabBar = show;
    rebuild();
}

void DesktopTab::updateBarGeometry()
{
    const DesktopTabType kind = _controller ? _controller->tabType() : DesktopTabType::main;
    const bool mainKind = kind == DesktopTabType::main || kind == DesktopTabType::install;
    _barArea->setVisible(_showTabBar);
    _barArea->setFixedHeight(_showTabBar ? 28 : 0);
    _barRow->setFixedHeight(mainKind ? 27 : 28);
    _barDivider->setVisible(mainKind);
    QPalette p = _barDivider->palette();
    p.setColor(QPalette::Window, colors().tabDividerColor);
    _barDivider->setPalette(p);
}

void DesktopTab::rebuild(bool force)
{
    // The bar paints the theme's background itself: a session window's own background is
    // black, so that no light flash shows before the first picture.
    _barArea->setAutoFillBackground(true);
    QPalette barPalette = _barArea->palette();
    barPalette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    _barArea->setPalette(barPalette);
    updateBarGeometry();
    const DesktopTabType kind = _controller ? _controller->tabType() : DesktopTabType::main;
    // The main window shows no tab while only Home is open; the install window never does.
    const bool hideSingle = (kind == DesktopTabType::main && _controller && _controller->length() == 1) || kind == DesktopTabType::install;
    _strip->rebuild(hideSingle, force);
    syncPages();
}

QWidget *DesktopTab::pageParent() const
{
    return _pages;
}

void DesktopTab::syncPages()
{
    if (!_controller)
        return;
    // Each tab's own page, made once by its tab: pages of new tabs join the view, pages of
    // removed tabs leave it; a living tab's page is never re-made.
    QList<QWidget *> wanted;
    for (const TabInfo &tab : _controller->state().tabs)
        if (auto *page = qobject_cast<QWidget *>(tab.page))
            wanted << page;
    for (int i = _pages->count() - 1; i >= 0; --i) {
        QWidget *w = _pages->widget(i);
        if (!wanted.contains(w)) {
            _pages->removeWidget(w);
            if (w->parent() == _pages)
                w->setParent(nullptr);
        }
    }
    for (QWidget *w : wanted)
        if (_pages->indexOf(w) < 0)
            _pages->addWidget(w);
}

void DesktopTab::showPage(int index)
{
    if (!_controller)
        return;
    syncPages();
    const auto &tabs = _controller->state().tabs;
    if (index >= 0 && index < tabs.size())
        if (auto *page = qobject_cast<QWidget *>(tabs[index].page))
            _pages->setCurrentWidget(page);
}

void DesktopTab::reportVisibility(const QString &key, double fraction)
{
    const QStringList before = _invisibleTabKeys;
    if (fraction < 0.75) {
        if (!_invisibleTabKeys.contains(key))
            _invisibleTabKeys << key;
        if (_controller)
            _invisibleTabKeys.removeIf([this](const QString &k) { return _controller->indexOfKey(k) < 0; });
    } else {
        _invisibleTabKeys.removeAll(key);
    }
    if (_invisibleTabKeys != before)
        emit invisibleTabKeysChanged(_invisibleTabKeys);
}

bool DesktopTab::eventFilter(QObject *watched, QEvent *event)
{
    // Presses on the bar outside a tab: drag moves the window, double click toggles.
    if (watched == _leftGroup || watched == _strip->viewport() || watched == _strip->widget()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() == Qt::LeftButton) {
                _pressed = true;
                _pressPos = e->globalPosition().toPoint();
                _pressedAt = e->globalPosition();
            }
            return false;
        }
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (_pressed && (e->globalPosition().toPoint() - _pressPos).manhattanLength() >= QApplication::startDragDistance()) {
                _pressed = false;
                emit windowMoveRequested(_pressedAt);
            }
            return false;
        }
        case QEvent::MouseButtonRelease:
            _pressed = false;
            return false;
        case QEvent::MouseButtonDblClick:
            _pressed = false;
            // Taken here: passed on, it would reach the bar's own group below the strip and
            // toggle the window a second time, back to where it was.
            event->accept();
            emit titleBarDoubleClicked();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DesktopTab::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Labels are translated anew when the window is rebuilt for another language.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        rebuild();
}

QIcon mainTabIcon(MainTabGlyph glyph, bool filled)
{
    QPixmap pixmap(QSize(36, 36));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    QPen pen(Qt::black, 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(filled ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    if (glyph == MainTabGlyph::home) {
        QPainterPath path;
        path.moveTo(2.5, 8.5);
        path.lineTo(9, 2.5);
        path.lineTo(15.5, 8.5);
        path.lineTo(14, 8.5);
        path.lineTo(14, 15.5);
        path.lineTo(4, 15.5);
        path.lineTo(4, 8.5);
        path.closeSubpath();
        p.drawPath(path);
    } else {
        QPainterPath path;
        path.addEllipse(QPointF(12, 6), 3.8, 3.8);
        p.drawPath(path);
        p.setPen(QPen(Qt::black, filled ? 3.4 : 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 8.5), QPointF(3, 15));
        if (!filled) {
            p.setPen(QPen(Qt::transparent));
        } else {
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.setBrush(Qt::black);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(12, 6), 1.6, 1.6);
        }
    }
    p.end();
    return QIcon(pixmap);
}
