/*
 * Shows the login, error, spinner or content page of a stack; the content page has a searchable
 * list of device groups and users beside the peers view. The constructor builds the widgets once,
 * and signals of the group and user models then ask `_rebuildSoon` for a rebuild(). This picks the
 * page and calls rebuildItems(), which gives new rows to ItemsModel only when something they show
 * has changed, and ItemDelegate paints them. Clicks and typing write to the group model alone, and
 * the list follows through its signals.
 */
#include "widgets/peers/my_group.h"

#include "foundation/color_helpers.h"
#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "widgets/peers/account_tab_stack.h"
#include "widgets/controls/circular_progress_indicator.h"
#include "widgets/controls/common_controls.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/account/login.h"
#include "widgets/controls/peer_icons.h"
#include "widgets/peers/peers_view.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "models/account/account_models.h"
#include "models/account/group_model.h"
#include "models/peers/peer.h"
#include "models/account/user_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QAbstractListModel>
#include <QHelpEvent>
#include <QListView>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QStackedLayout>

namespace {

// A search icon drawn in the hint colour, for the start of the search field.
QIcon searchIcon()
{
    QPixmap pm(36, 36);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintPeerIcon(&p, PeerIcon::search, QRectF(4, 4, 28, 28), MyTheme::current().hint);
    return QIcon(pm);
}

} // namespace

// The rows of the left list: the device groups, then the users.
class MyGroup::ItemsModel : public QAbstractListModel {
public:
    // The flags are worked out in rebuildItems(), so painting a row needs no look into the account
    // models. `me` is set for users only.
    struct Row {
        QString name;
        bool group = false;
        bool me = false;
        bool selected = false;
    };
    using QAbstractListModel::QAbstractListModel;

    // Replaces all rows by a model reset, after which indexes that views took earlier are no
    // longer valid.
    void setRows(QList<Row> rows)
    {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
    }
    // For callers that know the index is in range; unlike data(), this does no check of its own.
    const Row &row(int i) const { return _rows.at(i); }
    // A flat list: a row has no children, so a valid parent gets 0.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= _rows.size())
            return {};
        const Row &r = _rows.at(index.row());
        switch (role) {
        // The name answers to both roles, the usual one for the view and a named one for the click
        // handler.
        case Qt::DisplayRole:
        case kNameRole:
            return r.name;
        case kIsGroupRole:
            return r.group;
        default:
            return {};
        }
    }

    static constexpr int kNameRole = Qt::UserRole;
    static constexpr int kIsGroupRole = Qt::UserRole + 1;

private:
    QList<Row> _rows;
};

// Draws one row of the left list: the group glyph or the user's initial in a coloured
// circle, the name cut with an ellipsis when it does not fit (whole in its tooltip), and
// "Me" for the logged-in user. Painted, not a widget per row, so that thousands of groups
// and users cost no more than the rows on screen.
class MyGroup::ItemDelegate : public QStyledItemDelegate {
public:
    ItemDelegate(const ItemsModel *model, QString meText, QObject *parent) : QStyledItemDelegate(parent), _model(model), _meText(std::move(meText)) {}
    // Set by rebuildItems() just before the rows, so that the repaint caused by the reset already
    // uses it.
    QColor highlight;

    // Only the height counts, as the list view extends its rows to the width of the viewport.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(0, 30); }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Read from the model directly, because data() does not offer `me` and `selected`.
        const auto &row = _model->row(index.row());
        const QRect r = option.rect;
        p->save();
        if (row.selected)
            p->fillRect(r, highlight);
        p->setRenderHint(QPainter::Antialiasing);
        // A 20 px square in the middle of the row: at 30 px it begins 5 px from the top. It covers
        // 4 to 24 px from the left, and the text begins at 28.
        const QRectF box(r.left() + 4, r.top() + (r.height() - 20) / 2.0, 20, 20);
        if (row.group) {
            // The device-group glyph: two small screens.
            p->setPen(QPen(QColor(0xFF0071FF), 1.6));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(box.adjusted(2, 4, -6, -6), 2, 2);
            p->drawRoundedRect(box.adjusted(6, 8, -2, -2), 2, 2);
        } else {
            p->setPen(Qt::NoPen);
            // The colour is computed from the name, so a user keeps it when the rows are made
            // again.
            p->setBrush(str2color(row.name, 0xAF));
            p->drawEllipse(box);
            p->setPen(Qt::white);
            p->drawText(box, Qt::AlignCenter, row.name.isEmpty() ? QString() : row.name.left(1).toUpper());
        }
        QRect text = textRect(option, row);
        if (row.me) {
            const QRect badge = badgeRect(option);
            const QColor c = MyTheme::color().meBadge;
            QFont small = option.font;
            small.setPixelSize(12);
            p->setFont(small);
            p->setPen(QPen(QColor(c.red(), c.green(), c.blue(), 100), 1));
            p->setBrush(QColor(c.red(), c.green(), c.blue(), 20));
            // Moving the edges in by half a pixel puts the 1 px line on pixel centres, which keeps
            // it sharp with antialiasing on.
            p->drawRoundedRect(QRectF(badge).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            p->setPen(QColor(c.red(), c.green(), c.blue(), 200));
            p->drawText(badge, Qt::AlignCenter, _meText);
        }
        // The badge has left its own small font and pen in the painter, so both are set anew for
        // the name.
        p->setFont(option.font);
        p->setPen(option.palette.color(QPalette::WindowText));
        // The width comes from textRect(), which helpEvent() uses too. Both must go on sharing it,
        // or a cut name could lack its tooltip.
        p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, option.fontMetrics.elidedText(row.name, Qt::ElideRight, text.width()));
        p->restore();
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const auto &row = _model->row(index.row());
        // The tooltip below is rich text, which Qt breaks into lines when it is long. That is why
        // the name is escaped: characters such as & then appear as they are.
        const int room = textRect(option, row).width();
        // Only a name that is cut has a tooltip: the whole name, as plain text.
        if (option.fontMetrics.horizontalAdvance(row.name) > room)
            QToolTip::showText(event->globalPos(), QStringLiteral("<qt>") + row.name.toHtmlEscaped() + QStringLiteral("</qt>"), view);
        else
            QToolTip::hideText();
        return true;
    }

private:
    // Measures with the same 12 px font that paint() uses for the badge. QRect::right() is the
    // last pixel inside, hence the + 1: in a row 140 px wide with a 26 px badge, x is 139 - 4 - 26
    // + 1 = 110, which leaves 4 px free at the right.
    QRect badgeRect(const QStyleOptionViewItem &option) const
    {
        QFont small = option.font;
        small.setPixelSize(12);
        const QFontMetrics fm(small);
        const int w = fm.horizontalAdvance(_meText) + 8;
        const int h = fm.height() + 2;
        const QRect r = option.rect;
        return QRect(r.right() - 4 - w + 1, r.top() + (r.height() - h) / 2, w, h);
    }
    // The name of the logged-in user has to stop before the badge: with the badge at 110 its right
    // edge is 104. Other names may run to 4 px from the end of the row.
    QRect textRect(const QStyleOptionViewItem &option, const ItemsModel::Row &row) const
    {
        QRect t = option.rect.adjusted(28, 4, -4, -4);
        if (row.me)
            t.setRight(badgeRect(option).left() - 6);
        return t;
    }

    const ItemsModel *_model;
    QString _meText;
};

MyGroup::MyGroup(WindowContext &window, QWidget *parent)
    : QWidget(parent), _window(window), _group(AccountModels::of(window).group()), _user(AccountModels::of(window).user()),
      _rebuildSoon(this, [this] { rebuild(); })
{
    setObjectName(QStringLiteral("myGroup"));
    const AccountTabStack pages = buildAccountTabStack(window, _user, QStringLiteral("group"), this);
    _stack = pages.stack;
    _networkError = pages.networkError;

    auto *spinnerPage = new QWidget(this);
    auto *sv = new QVBoxLayout(spinnerPage);
    auto *spinner = new CircularProgressIndicator(spinnerPage);
    spinner->setObjectName(QStringLiteral("groupSpinner"));
    sv->addStretch();
    sv->addWidget(spinner, 0, Qt::AlignCenter);
    sv->addStretch();
    // rebuild() selects pages by number, so the order of adding matters: the helper's pages come
    // first, then this spinner, then the content.
    _stack->addWidget(spinnerPage);

    auto *content = new QWidget(this);
    auto *cv = new QVBoxLayout(content);
    cv->setContentsMargins(0, 0, 0, 0);
    // The handlers below hold a guarded pointer, so a click or an edit that comes after the model
    // is gone does nothing.
    QPointer<GroupModel> group(&_group);
    QWidget *banner = buildErrorBanner(
        window,
        [group] {
            if (group)
                group->groupLoadError.setValue({});
        },
        &_group.groupLoadError, &_group.groupLoading, content);
    banner->setObjectName(QStringLiteral("groupLoadError"));
    cv->addWidget(banner);
    auto *body = new QHBoxLayout;
    body->setSpacing(12);
    auto *panel = new QFrame(content);
    panel->setObjectName(QStringLiteral("groupPanel"));
    panel->setFixedWidth(150);
    // Runs once now and again at each theme change, since a style sheet holds the colour as fixed
    // text.
    auto panelStyle = [panel] {
        panel->setStyleSheet(QStringLiteral("#groupPanel { border: 1px solid %1; border-radius: 12px; }").arg(MyTheme::current().background.name()));
    };
    panelStyle();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, panel, panelStyle);
    auto *pv = new QVBoxLayout(panel);
    pv->setContentsMargins(4, 4, 4, 4);
    _search = new QLineEdit(panel);
    _search->setObjectName(QStringLiteral("groupSearch"));
    _search->setPlaceholderText(translate(window, QStringLiteral("Search")));
    _search->setFrame(false);
    // One line with a search icon before the text, no border and no fill.
    _search->setStyleSheet(QStringLiteral("QLineEdit#groupSearch { background: transparent; border: none; font-size: 14px; }"));
    QAction *searchMark = _search->addAction(searchIcon(), QLineEdit::LeadingPosition);
    searchMark->setObjectName(QStringLiteral("groupSearchIcon"));
    // The icon is drawn in the theme's hint colour: it is drawn again when the theme changes.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, searchMark, [searchMark] { searchMark->setIcon(searchIcon()); });
    // The search text lives in the group model, so a tab that is created again shows the filter
    // its rows are already subject to.
    _search->setText(_group.searchAccessibleItemNameText.value());
    // textEdited reports the user's typing but not setText(), so filling the field from code does
    // not clear the selection. A new search does clear it, and a row that the text hides cannot
    // stay selected.
    connect(_search, &QLineEdit::textEdited, this, [group](const QString &text) {
        if (!group)
            return;
        group->searchAccessibleItemNameText.setValue(text);
        group->selectedAccessibleItemName.setValue({});
    });
    pv->addWidget(_search);
    _items = new QListView(panel);
    _items->setObjectName(QStringLiteral("groupItems"));
    _items->setFrameShape(QFrame::NoFrame);
    // The view keeps no selection of its own. The group model holds it, and the delegate paints it
    // from Row::selected.
    _items->setSelectionMode(QAbstractItemView::NoSelection);
    _items->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _items->setUniformItemSizes(true); // every row is 30 px high
    // The rows fit the panel's width; long names are cut with an ellipsis instead.
    _items->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _itemsModel = new ItemsModel(_items);
    _itemsDelegate = new ItemDelegate(_itemsModel, translate(window, QStringLiteral("Me")), _items);
    _items->setModel(_itemsModel);
    _items->setItemDelegate(_itemsDelegate);
    connect(_items, &QListView::clicked, this, [group](const QModelIndex &index) {
        if (!group || !index.isValid())
            return;
        const bool isGroup = index.data(ItemsModel::kIsGroupRole).toBool();
        const QString name = index.data(ItemsModel::kNameRole).toString();
        // A group and a user can have the same name, so a selection is the kind and the name
        // together.
        group->isSelectedDeviceGroup.setValue(isGroup);
        // Clicking the selected row again empties the name, which means that nothing is selected.
        group->selectedAccessibleItemName.setValue(group->selectedAccessibleItemName.value() == name ? QString() : name);
    });
    pv->addWidget(_items, 1);
    body->addWidget(panel);
    body->addWidget(PeersView::create(window, 4, content), 1);
    cv->addLayout(body, 1);
    _stack->addWidget(content);

    // One click can change two observables and so raise two signals. They all go through
    // `_rebuildSoon` instead of calling rebuild() directly.
    auto queue = [this] { _rebuildSoon.request(); };
    connect(&_group, &GroupModel::listsChanged, this, queue);
    connect(&_group.groupLoading, &ObservableBool::changed, this, queue);
    connect(&_group.cacheLoading, &ObservableBool::changed, this, queue);
    connect(&_group.selectedAccessibleItemName, &ObservableString::changed, this, queue);
    connect(&_group.isSelectedDeviceGroup, &ObservableBool::changed, this, queue);
    connect(&_group.searchAccessibleItemNameText, &ObservableString::changed, this, queue);
    connect(&_user.userName, &ObservableString::changed, this, queue);
    connect(&_user.networkError, &ObservableString::changed, this, queue);
    // The first call is direct, so the right page is in front before any signal arrives.
    rebuild();
}

void MyGroup::rebuild()
{
    // The order of the tests is their priority: logged out comes before a network error, and that
    // before loading. The spinner appears only while something loads and there are no groups,
    // users or peers at all, so a refresh leaves the present content in view.
    if (!_user.isLogin())
        _stack->setCurrentIndex(0);
    else if (!_user.networkError.value().isEmpty())
        _stack->setCurrentIndex(1);
    else if ((_group.groupLoading.value() || _group.cacheLoading.value()) && _group.deviceGroups.isEmpty() && _group.users.isEmpty() &&
             _group.peers.isEmpty())
        _stack->setCurrentIndex(2);
    else
        _stack->setCurrentIndex(3);
    // Done whichever page is in front, so the list is up to date when the content page appears.
    rebuildItems();
}

void MyGroup::rebuildItems()
{
    const QString search = _group.searchAccessibleItemNameText.value().toLower();
    const QString selected = _group.selectedAccessibleItemName.value();
    const bool selGroup = _group.isSelectedDeviceGroup.value();
    const QColor highlight = MyTheme::color().highlight;
    // The rows are made again only when what they show changed (a refresh of the devices
    // leaves the groups and users as they were).
    QStringList shown{search, selected, selGroup ? QStringLiteral("1") : QStringLiteral("0"), _user.userName.value(), highlight.name()};
    for (const auto &g : std::as_const(_group.deviceGroups))
        shown << g.name;
    // Without this mark, groups {"a", "b"} with no users would give the same list as group "a"
    // with user "b", and the change would go unnoticed.
    shown << QString(); // between groups and users
    for (const auto &u : std::as_const(_group.users))
        shown << u.name;
    // The names are compared before filtering. The search text is in the list too, so a different
    // filter result always shows up as a difference here.
    if (shown == _shownItems)
        return;
    _shownItems = shown;
    const QString me = _user.userName.value();
    QList<ItemsModel::Row> rows;
    // Makes a row unless the search hides the name. The search is already in lower case, and an
    // empty one lets all names through. A group named like the logged-in user gets no badge, and a
    // row counts as selected only when both kind and name match.
    auto add = [&](const QString &name, bool isGroup) {
        if (!name.toLower().contains(search))
            return;
        rows.append({name, isGroup, !isGroup && name == me, selGroup == isGroup && selected == name});
    };
    for (const auto &g : std::as_const(_group.deviceGroups))
        add(g.name, true);
    for (const auto &u : std::as_const(_group.users))
        add(u.name, false);
    _itemsDelegate->highlight = highlight;
    _itemsModel->setRows(std::move(rows));
}

// Reads the model's rows, so names hidden by the search are left out.
QStringList MyGroup::itemNames() const
{
    QStringList names;
    for (int i = 0; i < _itemsModel->rowCount(); ++i)
        names.append(_itemsModel->row(i).name);
    return names;
}
