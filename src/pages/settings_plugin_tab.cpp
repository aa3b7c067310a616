// The Plugin tab: one card per plugin the core lists, installed ones first.
#include "pages/settings_tabs.h"
#include "foundation/language_switch.h"

#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "widgets/dialogs/setting_widgets.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "pages/desktop_setting_page.h"
#include "foundation/core_bridge.h"
#include "widgets/plugin/plugin_items.h"
#include "models/plugin/plugin_manager.h"
#include "models/plugin/plugin_models.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A plugin's name, cut at the end with the whole name in its tool tip when the card is too
// narrow for it.
class PluginNameLabel : public QLabel {
public:
    // The whole name is kept in _full because text() may hold a shortened form later. Sizes and
    // the tool tip are worked out from _full.
    explicit PluginNameLabel(const QString &name) : _full(name)
    {
        setTextFormat(Qt::PlainText);
        setText(name);
        // Screen readers get the whole name even while the visible text is cut.
        setAccessibleName(name);
    }
    // The width is measured from the whole name, not from the text now shown. If it followed a cut
    // text, the label would ask for less room after each cut and could not grow back. A name 100
    // pixels wide without margins asks for 101.
    QSize sizeHint() const override
    {
        const QFontMetrics fm = fontMetrics();
        const QMargins m = contentsMargins();
        return QSize(fm.horizontalAdvance(_full) + 2 * margin() + m.left() + m.right() + 1, QLabel::sizeHint().height());
    }
    // As narrow as a few letters and the ellipsis.
    QSize minimumSizeHint() const override
    {
        // A long name may shrink to the width of "Www…", while a name shorter than that keeps its
        // own full width as the minimum. Without this override QLabel would ask for its whole text
        // and the card could not get narrower.
        return QSize(std::min(sizeHint().width(), fontMetrics().horizontalAdvance(QStringLiteral("Www…"))), QLabel::minimumSizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        // The same sizeHint decides here whether the whole name fits, so a label given its
        // preferred width shows no ellipsis. Otherwise the name is cut to the space inside the
        // margins.
        const QString shown = width() >= sizeHint().width() ? _full : fontMetrics().elidedText(_full, Qt::ElideRight, contentsRect().width());
        // Setting a text asks for a new layout, which can bring another resize. Writing it only
        // when it differs stops that from going round in circles.
        if (shown != text())
            setText(shown);
        // The tool tip exists only while the name is cut and is cleared once the label is wide
        // enough again.
        const QString tip = shown == _full ? QString() : _full;
        if (tip != toolTip())
            setToolTip(tip);
    }

private:
    QString _full;
};

// The head of a plugin card: the title (name and version) on the left and the buttons on the
// right of one row while they fit; otherwise the buttons take rows of their own under the
// title, wrapping as they must, so that every button shows its whole text in any language.
class CardHeadLayout : public QLayout {
public:
    // sizeHint and arrange must use the same spacings; otherwise the preferred width would not be
    // enough for the single row it promises.
    static constexpr int kButtonSpacing = 10;
    static constexpr int kRowSpacing = 8;
    // The least room kept between the title and the buttons on one row.
    static constexpr int kTitleGap = 15;

    explicit CardHeadLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    // A layout owns its items, and the QLayout base class does not delete them for a subclass. The
    // widgets behind them belong to their parent widget and are not deleted here.
    ~CardHeadLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    // Order matters: the first visible item is treated as the title and the later ones as buttons,
    // so the title has to be added first and stay visible.
    void addItem(QLayoutItem *item) override { _items.append(item); }
    int count() const override { return int(_items.size()); }
    // value() gives a null pointer for an index out of range, which is how Qt detects the end when
    // it walks through a layout.
    QLayoutItem *itemAt(int index) const override { return _items.value(index); }
    QLayoutItem *takeAt(int index) override { return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // This is a dry run of the same code that places the items, so the height reported and the
    // height used cannot differ. The zero height of the rectangle does not matter, as arrange uses
    // only its position and width.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override
    {
        // The base class stores the rectangle, so geometry() reports it correctly; placing the
        // items is left to arrange.
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    // One row when there is room for everything.
    QSize sizeHint() const override
    {
        int width = 0;
        int height = 0;
        const QList<QLayoutItem *> items = shown();
        for (QLayoutItem *item : items) {
            width += item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
        }
        // For a title of 120 and buttons of 70 and 80 there is one title gap and one space between
        // buttons: 120 + 70 + 80 + 15 + 10 = 295. A lone title adds no gap.
        if (items.size() > 1)
            width += kTitleGap + kButtonSpacing * int(items.size() - 2);
        return QSize(width, height) + margins();
    }
    // Narrower than its widest button it cannot be: that button would lose its text.
    QSize minimumSize() const override
    {
        int width = 0;
        int height = 0;
        const QList<QLayoutItem *> items = shown();
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Only the title may shrink below its preferred size. With a title minimum of 60 and
            // buttons of 70 and 80, the result is 80 wide, since in the narrowest form each item
            // can have its own row. The height is that of the tallest item; the room needed for
            // wrapping comes from heightForWidth.
            const QSize hint = i == 0 ? items[i]->minimumSize() : items[i]->sizeHint();
            width = std::max(width, hint.width());
            height = std::max(height, hint.height());
        }
        return QSize(width, height) + margins();
    }

private:
    QSize margins() const
    {
        const QMargins m = contentsMargins();
        return QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    // Leaves out items that report themselves empty, such as hidden widgets, so they take neither
    // width nor spacing.
    QList<QLayoutItem *> shown() const
    {
        QList<QLayoutItem *> items;
        for (QLayoutItem *item : _items)
            if (!item->isEmpty())
                items << item;
        return items;
    }

    // Places the items in rect (when place is set; mirrored for right-to-left text) and
    // returns the height they take.
    int arrange(const QRect &rect, bool place) const
    {
        // The logic below works in left-to-right coordinates inside the margins. Both the
        // measuring and the placing run take the same path, so changes to the wrapping need to be
        // made only once.
        const QMargins m = contentsMargins();
        const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
        const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
        // Mirrors a rectangle within the area for right-to-left text. In an area 300 wide, an item
        // at 0 with width 120 moves to 180.
        auto put = [&](QLayoutItem *item, const QRect &r) { item->setGeometry(QStyle::visualRect(direction, area, r)); };
        const QList<QLayoutItem *> items = shown();
        if (items.isEmpty())
            return m.top() + m.bottom();
        QLayoutItem *title = items.first();
        const QList<QLayoutItem *> buttons = items.mid(1);
        int buttonsWidth = 0;
        int buttonsHeight = 0;
        for (QLayoutItem *b : buttons) {
            buttonsWidth += b->sizeHint().width();
            buttonsHeight = std::max(buttonsHeight, b->sizeHint().height());
        }
        if (!buttons.isEmpty())
            buttonsWidth += kButtonSpacing * int(buttons.size() - 1);
        const QSize titleHint = title->sizeHint();

        // The test is inclusive: with the 295 from the sizeHint example, an area of 295 keeps one
        // row and 294 wraps. Without buttons the title always takes this branch, however narrow
        // the area is.
        if (buttons.isEmpty() || titleHint.width() + kTitleGap + buttonsWidth <= area.width()) {
            // One row: the title on the left, the buttons on the right, centred on the row.
            const int height = std::max(titleHint.height(), buttonsHeight);
            if (place) {
                // The title gets whatever the buttons leave over. In an area of 300 with 160 of
                // buttons that is 300 - 15 - 160 = 125.
                const int titleWidth = buttons.isEmpty() ? area.width() : area.width() - kTitleGap - buttonsWidth;
                put(title, QRect(area.x(), area.y(), std::max(0, titleWidth), height));
                // QRect::right() is x + width - 1, hence the + 1. An area from 0 with width 300
                // and 160 of buttons gives 299 + 1 - 160 = 140, so the last button ends flush with
                // the edge.
                int x = area.right() + 1 - buttonsWidth;
                for (QLayoutItem *b : buttons) {
                    const QSize hint = b->sizeHint();
                    // Centres a lower button on the row: 30 high in a row of 40 starts 5 pixels
                    // down.
                    put(b, QRect(x, area.y() + (height - hint.height()) / 2, hint.width(), hint.height()));
                    x += hint.width() + kButtonSpacing;
                }
            }
            return height + m.top() + m.bottom();
        }

        // The title on a row of its own, then the buttons from the left, wrapping.
        if (place)
            put(title, QRect(area.x(), area.y(), area.width(), titleHint.height()));
        int y = area.y() + titleHint.height() + kRowSpacing;
        int x = area.x();
        int rowHeight = 0;
        for (QLayoutItem *b : buttons) {
            const QSize hint = b->sizeHint();
            // A button moves to a new row when it would cross the right edge, but the first in a
            // row stays, so one wider than the area cannot leave an empty row. With an area of 150
            // and buttons of 70 and 80, the second would start at 80 and end at 160, so it wraps.
            if (x > area.x() && x + hint.width() > area.right() + 1) {
                x = area.x();
                y += rowHeight + kRowSpacing;
                rowHeight = 0;
            }
            // A button wider than the area is clipped to it here. minimumSize asks for enough
            // width that this should not normally happen.
            if (place)
                put(b, QRect(x, y, std::min(hint.width(), area.width()), hint.height()));
            x += hint.width() + kButtonSpacing;
            rowHeight = std::max(rowHeight, hint.height());
        }
        // y is the top of the last row, so that row's height is added. For a title 30 high and two
        // rows of buttons 28 high: 30 + 8 = 38, then 38 + 28 + 8 = 74, and 74 + 28 = 102 plus the
        // margins.
        return y + rowHeight - area.y() + m.top() + m.bottom();
    }

    QList<QLayoutItem *> _items;
};

} // namespace

// The card of one plugin: name and version, install, update, uninstall, enable and disable,
// author and description, and the options it describes while installed and enabled.
class DesktopSettingsCard : public QFrame {
public:
    DesktopSettingsCard(WindowContext &window, PluginInfo *plugin, QWidget *parent = nullptr) : QFrame(parent), _window(&window), _plugin(plugin)
    {
        setObjectName(QStringLiteral("pluginCard:") + plugin->meta.id);
        setMaximumWidth(540);
        setFrameShape(QFrame::StyledPanel);
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(15, 10, 15, 10);
        // Any change of the plugin, progress included, replaces the whole content of this card and
        // leaves the other cards alone.
        connect(plugin, &PluginInfo::changed, this, &DesktopSettingsCard::rebuild);
        // This signal is not tied to one plugin, so the card compares models and rebuilds only if
        // its own has appeared, gone or been replaced.
        connect(&pluginState(window), &PluginState::elementsChanged, this, [this] {
            if (_plugin && _window && pluginState(*_window).getPluginModel(_plugin->meta.id) != _shownModel)
                rebuildLater();
        });
        rebuild();
    }

    // Gives the state read at the last rebuild; it does not ask the core again.
    bool enabled() const { return _enabled; }

    // Empties the card and builds it afresh from the plugin's present state. No child widget
    // survives, so whatever must outlast a rebuild, such as _expanded, has to be a member.
    void rebuild()
    {
        // If the plugin or the window is gone there is nothing to read, so the card keeps its
        // present content.
        if (!_plugin || !_window)
            return;
        while (QLayoutItem *item = _column->takeAt(0)) {
            // For a nested layout, the item and the layout are the same object, so deleting both
            // would free it twice.
            if (QLayout *l = item->layout()) {
                deleteLayout(l); // the item is the layout itself
                continue;
            }
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        WindowContext &window = *_window;
        TessavonImpl &impl = window.coreBridge().binding();
        const QString id = _plugin->meta.id;
        // The core is asked on every rebuild, so after a click on the enable button the label
        // shows what the core reports and not what was requested.
        _enabled = impl.pluginIsEnabled(id);
        const bool installed = _plugin->installed();
        // Stays null unless the options section is built below, so a model from the previous
        // content is not taken for one still on show.
        _shownModel = nullptr;

        auto *head = new QWidget;
        head->setObjectName(QStringLiteral("pluginHead"));
        auto *header = new CardHeadLayout(head);
        auto *title = new QWidget(head);
        title->setObjectName(QStringLiteral("pluginTitle"));
        auto *titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(0, 0, 0, 0);
        titleRow->setSpacing(0);
        auto *name = new PluginNameLabel(_plugin->meta.name);
        name->setObjectName(QStringLiteral("pluginName"));
        QFont nf = name->font();
        nf.setPixelSize(20);
        name->setFont(nf);
        titleRow->addWidget(name);
        titleRow->addSpacing(5);
        auto *version = new QLabel(_plugin->meta.version);
        version->setObjectName(QStringLiteral("pluginVersion"));
        version->setTextFormat(Qt::PlainText);
        QFont vf = version->font();
        vf.setPixelSize(12);
        version->setFont(vf);
        titleRow->addWidget(version, 0, Qt::AlignBottom);
        // The stretch takes the spare width, which keeps the version right beside the name instead
        // of drifting away from it.
        titleRow->addStretch(1);
        // The title must go in before the buttons, because CardHeadLayout treats its first visible
        // item as the title.
        header->addWidget(title);
        // The click handlers hold guarded pointers, since the window or the plugin can disappear
        // while the card is still on screen.
        QPointer<WindowContext> guard = _window;
        QPointer<PluginInfo> plugin = _plugin;
        auto installAction = [guard, plugin] {
            if (!guard || !plugin)
                return;
            pluginState(*guard).manager().clearFailure(plugin->meta.id);
            // One action serves both labels: the installed state is read again at the click, and
            // true asks for an install, false for an uninstall.
            runDetached(guard->coreBridge().binding().pluginInstall(plugin->meta.id, !plugin->installed()));
        };
        auto *install = new QPushButton(translate(window, installed ? QStringLiteral("Uninstall") : QStringLiteral("Install")), head);
        install->setObjectName(QStringLiteral("pluginInstallButton"));
        styleRaisedButton(install);
        connect(install, &QPushButton::clicked, this, installAction);
        if (installed) {
            // The update button comes before the uninstall button, so the order of the head is
            // title, update, uninstall, enable.
            if (_plugin->needUpdate()) {
                auto *update = new QPushButton(translate(window, QStringLiteral("Update")), head);
                update->setObjectName(QStringLiteral("pluginUpdateButton"));
                styleRaisedButton(update);
                // Installing again brings the listed version (the install button would
                // uninstall an installed plugin).
                connect(update, &QPushButton::clicked, this, [guard, plugin] {
                    if (!guard || !plugin)
                        return;
                    pluginState(*guard).manager().clearFailure(plugin->meta.id);
                    runDetached(guard->coreBridge().binding().pluginInstall(plugin->meta.id, true));
                });
                header->addWidget(update);
            }
            header->addWidget(install);
            auto *enable = new QPushButton(translate(window, _enabled ? QStringLiteral("Disable") : QStringLiteral("Enable")), head);
            enable->setObjectName(QStringLiteral("pluginEnableButton"));
            styleRaisedButton(enable);
            QPointer<DesktopSettingsCard> self(this);
            connect(enable, &QPushButton::clicked, this, [self, guard, plugin] {
                if (!self || !guard || !plugin)
                    return;
                pluginState(*guard).manager().clearFailure(plugin->meta.id);
                // The plugin's elements are cleared from the windows while it is still enabled,
                // before the core turns it off. _enabled has to keep its old value until both
                // calls are made, and the rebuild then refreshes it.
                if (self->_enabled)
                    PluginState::clearPluginInEveryWindow(plugin->meta.id);
                guard->coreBridge().binding().pluginEnable(plugin->meta.id, !self->_enabled);
                self->rebuild();
            });
            header->addWidget(enable);
        } else {
            header->addWidget(install);
        }
        _column->addWidget(head);
        // A failed install or uninstall shows as an error, in the error colour, until the user
        // acts on the plugin; a running one shows its progress in the accent colour. Texts of
        // the plugin or the core wrap inside the card.
        if (!_plugin->failure.isEmpty() || !_plugin->progress.isEmpty()) {
            // A failure wins when both texts are present, so the error is not hidden behind an old
            // progress text.
            const bool failed = !_plugin->failure.isEmpty();
            // The core's progress and failure texts have entries in every dictionary.
            auto *progress = new QLabel(translate(window, failed ? _plugin->failure : _plugin->progress));
            progress->setObjectName(failed ? QStringLiteral("pluginFailure") : QStringLiteral("pluginProgress"));
            // Texts from the plugin or the core are shown literally, so markup inside them has no
            // effect.
            progress->setTextFormat(Qt::PlainText);
            progress->setWordWrap(true);
            keepTextOnLanguageSwitch(progress);
            const QColor colour = failed ? MyTheme::current().error : QColor::fromRgba(kSettingsAccent);
            progress->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::css(colour)));
            _column->addWidget(progress);
        }

        auto *author = new QLabel(_plugin->meta.author);
        author->setObjectName(QStringLiteral("pluginAuthor"));
        author->setTextFormat(Qt::PlainText);
        author->setWordWrap(true);
        keepTextOnLanguageSwitch(author);
        _column->addWidget(author);
        auto *description = new QLabel(_plugin->meta.description);
        description->setObjectName(QStringLiteral("pluginDescription"));
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        keepTextOnLanguageSwitch(description);
        _column->addWidget(description);

        // Options need a plugin that is both installed and enabled; in any other state the card
        // ends with the description.
        if (installed && _enabled) {
            auto *options = new QWidget;
            options->setObjectName(QStringLiteral("pluginOptions"));
            auto *optionsColumn = new QVBoxLayout(options);
            optionsColumn->setContentsMargins(0, 4, 0, 0);
            auto *toggle = new QToolButton(options);
            toggle->setObjectName(QStringLiteral("pluginOptionsToggle"));
            // The section's title is shown as it is, in every language.
            toggle->setText(QStringLiteral("Options"));
            keepTextOnLanguageSwitch(toggle);
            toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // The arrow and the visibility of the body both start from _expanded, so a section the
            // user closed stays closed after a rebuild.
            toggle->setArrowType(_expanded ? Qt::DownArrow : Qt::RightArrow);
            toggle->setAutoRaise(true);
            optionsColumn->addWidget(toggle);
            auto *body = new QWidget(options);
            body->setObjectName(QStringLiteral("pluginOptionsBody"));
            auto *bodyColumn = new QVBoxLayout(body);
            bodyColumn->setContentsMargins(10, 0, 0, 0);
            // The result is stored even when it is null. If the model arrives later, the
            // elementsChanged handler sees a different pointer and rebuilds the card with the
            // options.
            _shownModel = pluginState(window).getPluginModel(id);
            if (PluginModel *model = _shownModel)
                bodyColumn->addWidget(new PluginItem(window, id, QString(), kLocationHostMainSettingsPlugin, model, body));
            body->setVisible(_expanded);
            optionsColumn->addWidget(body);
            QPointer<DesktopSettingsCard> self(this);
            // The plain pointers to toggle and body are enough here: both are children of the same
            // options widget, so they are deleted together and the toggle cannot send a click
            // after that.
            connect(toggle, &QToolButton::clicked, this, [self, toggle, body] {
                if (!self)
                    return;
                self->_expanded = !self->_expanded;
                body->setVisible(self->_expanded);
                toggle->setArrowType(self->_expanded ? Qt::DownArrow : Qt::RightArrow);
            });
            _column->addWidget(options);
        }
    }

protected:
    // The description wraps: the layout's first guess at the card's height is one line short
    // and cut off the last option. The card keeps the height its width needs.
    bool event(QEvent *e) override
    {
        // The base class goes first so that the event has its normal effect before the height is
        // worked out from the new width.
        const bool handled = QFrame::event(e);
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize)
            fitHeight();
        return handled;
    }

private:
    void fitHeight()
    {
        // Without a wrapping item in the column, the ordinary size hints are enough and no minimum
        // is set.
        if (!_column->hasHeightForWidth())
            return;
        const int h = _column->totalHeightForWidth(width());
        // Setting the minimum causes another layout request, which comes back here; the comparison
        // ends that loop once the height is settled. The value can also go down, for example when
        // the card gets wider and the text needs fewer lines.
        if (h > 0 && h != minimumHeight())
            setMinimumHeight(h);
    }
    // Rebuilds from the event loop, after the signal's other receivers have finished, so the card
    // does not drop its widgets in the middle of that signal. Using the card as context cancels
    // the call if the card is destroyed first.
    void rebuildLater()
    {
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
    // Removes a nested layout with everything in it, going down through inner layouts first. The
    // widgets are deleted later, as in rebuild, while the layouts and items go at once. The caller
    // must already have taken the layout out of its parent.
    static void deleteLayout(QLayout *layout)
    {
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QLayout *l = item->layout()) {
                deleteLayout(l);
                continue;
            }
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        delete layout;
    }

    // Both objects are owned elsewhere and can go before the card, so users of these pointers test
    // them first.
    QPointer<WindowContext> _window;
    QPointer<PluginInfo> _plugin;
    QVBoxLayout *_column;
    bool _enabled = false;
    // Belongs to the card object, so it survives a rebuild but starts open again when fillList
    // creates a new card.
    bool _expanded = true;
    // A guarded pointer, so it turns null when the model is deleted and a comparison with a
    // dangling address cannot happen.
    QPointer<PluginModel> _shownModel;
};

namespace {

// Keeps one card per plugin in the order the manager gives. Showing the tab asks the core for the
// list, the manager signals the result, and the tab refills only if the list differs. Changes
// within one plugin are left to its card.
class PluginTab : public SettingsTab {
public:
    PluginTab(WindowContext &window, QWidget *parent) : SettingsTab(window, QStringLiteral("settingsPluginTab"), parent)
    {
        PluginManager &manager = pluginState(window).manager();
        // The lists are compared by pointer and position, so a replaced plugin object or a new
        // order also leads to a refill.
        connect(&manager, &PluginManager::changed, this, [this] {
            // Progress of one plugin rebuilds only its card; a new list rebuilds the list.
            if (currentList() != _shown)
                fillList();
        });
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // The reload runs detached and the cards already there stay visible meanwhile; its result
        // arrives through the manager's signal.
        SettingsTab::showEvent(event);
        // Every visit asks the core for the list again.
        if (_windowGuard && _windowGuard->coreBridge().hasBinding())
            runDetached(_window.coreBridge().binding().pluginListReload());
    }

    void build(QVBoxLayout *column) override
    {
        // Each build makes a new list widget, and the guarded _list points to the newest one. The
        // immediate fill shows the plugins already known without waiting for a reload.
        _list = new QWidget;
        _list->setObjectName(QStringLiteral("pluginList"));
        auto *layout = new QVBoxLayout(_list);
        layout->setContentsMargins(15, 0, 0, 15);
        layout->setSpacing(0);
        column->addWidget(_list);
        fillList();
    }

private:
    QList<PluginInfo *> currentList() const { return pluginState(_window).manager().plugins(); }

    void fillList()
    {
        // The manager may signal a change before the first build or after the list widget has been
        // deleted, and then there is nothing to fill.
        if (!_list)
            return;
        // The cast relies on build, which gives the list widget a QVBoxLayout; changing the layout
        // type there means changing it here.
        auto *layout = static_cast<QVBoxLayout *>(_list->layout());
        while (QLayoutItem *item = layout->takeAt(0)) {
            // Spacings have no widget, so just their item is deleted. Cards are removed later
            // through the event loop, as one of them may still be handling an event.
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        // Remembering the list before the cards are made lets the change handler recognise it as
        // already shown if a signal arrives during their creation.
        _shown = currentList();
        for (PluginInfo *plugin : _shown) {
            auto *card = new DesktopSettingsCard(_window, plugin, _list);
            // The space goes above each card, so the first one is also set off from the top, while
            // the layout's bottom margin of 15 closes the list.
            layout->addSpacing(15);
            layout->addWidget(card);
        }
    }

    QPointer<QWidget> _list;
    // After the fill these pointers serve for comparison only and are not dereferenced, so an
    // entry whose plugin is gone does no harm by staying here until the next refill.
    QList<PluginInfo *> _shown;
};

} // namespace

SettingsTab *createPluginTab(WindowContext &window, QWidget *parent)
{
    return new PluginTab(window, parent);
}
