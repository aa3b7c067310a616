/*
 * Shows one of four stacked pages: a login button, a network error, a spinner, or the content,
 * with a searchable list of device groups and users on the left and the peers on the right. The
 * state lives in the group and user models. Typing and clicking write the search text and the
 * selection there, and the models' change signals then request a rebuild. That rebuild reads the
 * models again, picks the page and refills the list, so a click handler does not touch the rows
 * itself. The page order set up in the constructor must match the indexes used by rebuild().
 */
#include "common/widgets/my_group.h"

#include "common/color_helpers.h"
#include "common/my_theme.h"
#include "common/translate.h"
#include "common/widgets/circular_progress_indicator.h"
#include "common/widgets/common_controls.h"
#include "common/widgets/dialog_button.h"
#include "common/widgets/login.h"
#include "common/widgets/peer_icons.h"
#include "common/widgets/peers_view.h"
#include "common/window_context.h"
#include "utils/detached_task.h"
#include "models/account_models.h"
#include "models/group_model.h"
#include "models/peer.h"
#include "models/user_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSet>
#include <QStackedLayout>

namespace {

// A one-line name that fits the narrow list: cut with an ellipsis, whole in its tooltip.
class ElidingLabel : public QLabel {
public:
    // The whole name stays in _full because the label's own text is replaced by the shortened one
    // on each resize.
    ElidingLabel(const QString &text, QWidget *parent) : QLabel(parent), _full(text)
    {
        setTextFormat(Qt::PlainText);
        // With the width ignored, the text's size hint does not count in the layout, so a long
        // name can't push the badge out of the row and a changed text does not ask for a new
        // width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // The cut starts from _full and not from text(), so a label that grows wider shows the
        // hidden letters again.
        const QString shown = fontMetrics().elidedText(_full, Qt::ElideRight, width());
        setText(shown);
        // The tooltip is rich text, so the name is escaped: a user called "<b>x</b>" is shown with
        // those characters instead of in bold. A name that fits gets an empty tooltip, which shows
        // nothing.
        setToolTip(shown == _full ? QString() : QStringLiteral("<qt>") + _full.toHtmlEscaped() + QStringLiteral("</qt>"));
    }

private:
    QString _full;
};

// A search icon drawn in the hint colour, for the start of the search field.
QIcon searchIcon()
{
    QPixmap pm(36, 36);
    // A new pixmap has undefined content, so it is cleared before the glyph is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintPeerIcon(&p, PeerIcon::search, QRectF(4, 4, 28, 28), MyTheme::current().hint);
    return QIcon(pm);
}

// One row of the left list: the group glyph or the user's initial in a coloured circle,
// the name, and "Me" for the logged-in user.
class ItemRow : public QWidget {
public:
    ItemRow(const QString &name, bool group, bool me, const QString &meText, QWidget *parent) : QWidget(parent), _name(name), _group(group)
    {
        auto *h = new QHBoxLayout(this);
        // The left margin keeps the name clear of what paintEvent() draws: the glyph covers x 4 to
        // 24, and the text starts 4 px after it at 28.
        h->setContentsMargins(28, 4, 4, 4);
        auto *label = new ElidingLabel(name, this);
        h->addWidget(label, 1);
        if (me) {
            const QColor c = MyTheme::color().meBadge;
            auto *badge = new QLabel(meText, this);
            badge->setObjectName(QStringLiteral("meBadge"));
            badge->setTextFormat(Qt::PlainText);
            // The badge has one colour at three strengths: each arg() replaces a number everywhere
            // it occurs, so red, green and blue go into the text, the fill and the border alike,
            // with alpha 200, 20 and 100.
            badge->setStyleSheet(QStringLiteral("color: rgba(%1,%2,%3,200); background: rgba(%1,%2,%3,20); border: 1px solid rgba(%1,%2,%3,100);"
                                                "border-radius: 2px; font-size: 12px; padding: 0 3px;")
                                     .arg(c.red())
                                     .arg(c.green())
                                     .arg(c.blue()));
            h->addWidget(badge);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 20 px box is centred vertically: in a 30 px row it starts at (30 - 20) / 2 = 5 and
        // ends at 25.
        const QRectF box(4, (height() - 20) / 2.0, 20, 20);
        if (_group) {
            // The device-group glyph: three small screens.
            p.setPen(QPen(QColor(0xFF0071FF), 1.6));
            p.drawRoundedRect(box.adjusted(2, 4, -6, -6), 2, 2);
            p.drawRoundedRect(box.adjusted(6, 8, -2, -2), 2, 2);
            return;
        }
        QColor c = str2color(_name, 0xAF);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(box);
        p.setPen(Qt::white);
        // The name "anna" gives "A"; an empty name leaves the circle blank.
        p.drawText(box, Qt::AlignCenter, _name.isEmpty() ? QString() : _name.left(1).toUpper());
    }

private:
    QString _name;
    bool _group;
};

} // namespace

// Pages are added in the order rebuild() counts on: 0 login, 1 network error, 2 spinner, 3
// content. A page inserted between them shifts the later indexes and needs the same change there.
MyGroup::MyGroup(WindowContext &window, QWidget *parent)
    : QWidget(parent), _window(window), _group(AccountModels::of(window).group()), _user(AccountModels::of(window).user()),
      _rebuildSoon(this, [this] { rebuild(); })
{
    setObjectName(QStringLiteral("myGroup"));
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    // The handlers hold the window, the user and the group through QPointer, which turns null when
    // the object is destroyed, so a late click does nothing instead of reaching a dead object.
    QPointer<WindowContext> guard(&window);

    auto *loginPage = new QWidget(this);
    auto *lv = new QVBoxLayout(loginPage);
    // The button gets an empty callback here; the login dialog is started by the clicked
    // connection below.
    QPushButton *loginButton = dialogButton(window, QStringLiteral("Login"), [] {}, {}, loginPage);
    loginButton->setMinimumWidth(120);
    loginButton->setObjectName(QStringLiteral("groupLoginButton"));
    connect(loginButton, &QPushButton::clicked, this, [guard] {
        if (guard)
            runDetached(loginDialog(*guard), QStringLiteral("login dialog"));
    });
    lv->addStretch();
    lv->addWidget(loginButton, 0, Qt::AlignCenter);
    lv->addStretch();
    _stack->addWidget(loginPage);

    QPointer<UserModel> user(&_user);
    _networkError = netWorkErrorWidget(window, &_user.networkError, [user] {
        if (user)
            runDetached(user->refreshCurrentUser(), QStringLiteral("refresh current user"));
    }, this);
    _networkError->setObjectName(QStringLiteral("groupNetworkError"));
    _stack->addWidget(_networkError);

    auto *spinnerPage = new QWidget(this);
    auto *sv = new QVBoxLayout(spinnerPage);
    auto *spinner = new CircularProgressIndicator(spinnerPage);
    spinner->setObjectName(QStringLiteral("groupSpinner"));
    sv->addStretch();
    sv->addWidget(spinner, 0, Qt::AlignCenter);
    sv->addStretch();
    _stack->addWidget(spinnerPage);

    auto *content = new QWidget(this);
    auto *cv = new QVBoxLayout(content);
    cv->setContentsMargins(0, 0, 0, 0);
    QPointer<GroupModel> group(&_group);
    // Dismissing the banner empties the error in the model, which is the same value the banner is
    // given to show.
    QWidget *banner = buildErrorBanner(window, [group] {
        if (group)
            group->groupLoadError.setValue({});
    }, &_group.groupLoadError, &_group.groupLoading, content);
    banner->setObjectName(QStringLiteral("groupLoadError"));
    cv->addWidget(banner);
    auto *body = new QHBoxLayout;
    body->setSpacing(12);
    auto *panel = new QFrame(content);
    panel->setObjectName(QStringLiteral("groupPanel"));
    panel->setFixedWidth(150);
    // The colour is written into the style sheet as text, so the sheet is built once now and again
    // on each theme change. The #groupPanel selector keeps the border off the widgets inside the
    // panel.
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
    _search->setText(_group.searchAccessibleItemNameText.value());
    // textEdited fires for the user's typing but not for setText(), so restoring the saved search
    // above does not clear the selection.
    connect(_search, &QLineEdit::textEdited, this, [group](const QString &text) {
        if (!group)
            return;
        group->searchAccessibleItemNameText.setValue(text);
        // A new search drops the selection, so a name the filter has just hidden does not stay
        // selected out of sight.
        group->selectedAccessibleItemName.setValue({});
    });
    pv->addWidget(_search);
    _items = new QListWidget(panel);
    _items->setObjectName(QStringLiteral("groupItems"));
    _items->setFrameShape(QFrame::NoFrame);
    // The view's own selection is off because the highlight comes from the model: rebuildItems()
    // colours the selected row.
    _items->setSelectionMode(QAbstractItemView::NoSelection);
    _items->setUniformItemSizes(true); // every row is 30 px high
    // The rows fit the panel's width; long names are cut with an ellipsis instead.
    _items->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(_items, &QListWidget::itemClicked, this, [group](QListWidgetItem *item) {
        if (!group || !item)
            return;
        const bool isGroup = item->data(Qt::UserRole + 1).toBool();
        const QString name = item->data(Qt::UserRole).toString();
        // The kind is set before the name, so a listener to the name already reads the matching
        // kind.
        group->isSelectedDeviceGroup.setValue(isGroup);
        // A second click on the selected name clears it: with "ops" selected, clicking "ops"
        // stores an empty string, and clicking "dev" stores "dev".
        group->selectedAccessibleItemName.setValue(group->selectedAccessibleItemName.value() == name ? QString() : name);
    });
    pv->addWidget(_items, 1);
    body->addWidget(panel);
    body->addWidget(PeersView::create(window, 4, content), 1);
    cv->addLayout(body, 1);
    _stack->addWidget(content);

    // One lambda serves all the signals below; their arguments are dropped because rebuild() reads
    // the values afresh. A new value that rebuild() depends on needs a connection here too.
    auto queue = [this] { _rebuildSoon.request(); };
    connect(&_group, &GroupModel::listsChanged, this, queue);
    connect(&_group.groupLoading, &ObservableBool::changed, this, queue);
    connect(&_group.selectedAccessibleItemName, &ObservableString::changed, this, queue);
    connect(&_group.isSelectedDeviceGroup, &ObservableBool::changed, this, queue);
    connect(&_group.searchAccessibleItemNameText, &ObservableString::changed, this, queue);
    connect(&_user.userName, &ObservableString::changed, this, queue);
    connect(&_user.networkError, &ObservableString::changed, this, queue);
    // The first call is direct, so the right page is up before any model has changed.
    rebuild();
}

// The order of the checks sets the priority: a missing login hides a network error, and an error
// hides the spinner. The spinner needs loading with all three lists empty, so a refresh over three
// known users keeps the content page in view.
void MyGroup::rebuild()
{
    if (!_user.isLogin())
        _stack->setCurrentIndex(0);
    else if (!_user.networkError.value().isEmpty())
        _stack->setCurrentIndex(1);
    else if (_group.groupLoading.value() && _group.deviceGroups.isEmpty() && _group.users.isEmpty() && _group.peers.isEmpty())
        _stack->setCurrentIndex(2);
    else
        _stack->setCurrentIndex(3);
    rebuildItems();
}

void MyGroup::rebuildItems()
{
    const QString search = _group.searchAccessibleItemNameText.value().toLower();
    const QString selected = _group.selectedAccessibleItemName.value();
    const bool selGroup = _group.isSelectedDeviceGroup.value();
    const QColor highlight = MyTheme::color().highlight;
    // The rows are widgets: made again only when what they show changed (a refresh of the
    // devices leaves the groups and users as they were).
    QStringList shown{search, selected, selGroup ? QStringLiteral("1") : QStringLiteral("0"), _user.userName.value(), highlight.name()};
    for (const auto &g : std::as_const(_group.deviceGroups))
        shown << g.name;
    // Without this separator, groups A and B with no users would give the same key as group A with
    // user B.
    shown << QString(); // between groups and users
    for (const auto &u : std::as_const(_group.users))
        shown << u.name;
    if (shown == _shownItems)
        return;
    _shownItems = shown;
    _items->clear();
    QList<std::pair<QListWidgetItem *, QWidget *>> rows;
    auto add = [&](const QString &name, bool isGroup) {
        // Both sides are lower case, so typing "OPS" finds "DevOps". An empty search is contained
        // in every name and hides nothing.
        if (!name.toLower().contains(search))
            return;
        // Giving the list as parent appends the item at once, so the order of the add() calls is
        // the order on screen.
        auto *item = new QListWidgetItem(_items);
        // The item has no text of its own: ItemRow draws the name, while the click handler and
        // itemNames() read it from this role and the kind from the next one.
        item->setData(Qt::UserRole, name);
        item->setData(Qt::UserRole + 1, isGroup);
        item->setSizeHint(QSize(0, 30)); // as wide as the list shows
        // Kind and name must both match, so a group and a user with the same name are not
        // highlighted together.
        const bool isSelected = selGroup == isGroup && selected == name;
        if (isSelected)
            item->setBackground(highlight);
        // The badge is for users alone: a device group that happens to bear the logged-in user's
        // name gets none.
        auto *row = new ItemRow(name, isGroup, !isGroup && name == _user.userName.value(), translate(_window, QStringLiteral("Me")), _items);
        row->setObjectName(QStringLiteral("groupItem:") + name);
        rows.append({item, row});
    };
    for (const auto &g : std::as_const(_group.deviceGroups))
        add(g.name, true);
    for (const auto &u : std::as_const(_group.users))
        add(u.name, false);
    // The row widgets once every row is there: each placed row lays the list out again.
    for (const auto &[item, row] : std::as_const(rows))
        _items->setItemWidget(item, row);
}

// Returns the names that passed the current search, groups before users, as last built by
// rebuildItems().
QStringList MyGroup::itemNames() const
{
    QStringList names;
    for (int i = 0; i < _items->count(); ++i)
        names.append(_items->item(i)->data(Qt::UserRole).toString());
    return names;
}
