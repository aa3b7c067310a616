/*
 * Shows the address book tab as a stack whose visible page follows the login, network and cache
 * state. The constructor builds the lasting widgets and connects the model signals to
 * _rebuildSoon, whose callback is rebuild(). rebuild() picks the page and, for the content page,
 * makes the banners and the tag panel anew from the current book. openTagMenu() builds its entries
 * at each opening, and they act on the model and the stored options.
 */
#include "widgets/peers/address_book.h"

#include "widgets/controls/screen_place.h"
#include "foundation/my_theme.h"
#include "foundation/option_helpers.h"
#include "foundation/translate.h"
#include "widgets/peers/account_tab_stack.h"
#include "widgets/peers/address_book_dialogs.h"
#include "widgets/peers/address_book_tag.h"
#include "widgets/peers/book_selector.h"
#include "widgets/controls/circular_progress_indicator.h"
#include "widgets/controls/common_controls.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/controls/flow_layout.h"
#include "widgets/account/login.h"
#include "widgets/controls/peer_icons.h"
#include "widgets/peers/peers_view.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "widgets/controls/menu_entry.h"
#include "models/account/ab.h"
#include "models/account/ab_model.h"
#include "models/account/account_models.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "models/account/user_model.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QToolButton>
#include <QUrl>

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // By default a QLabel guesses the format and would render text that looks like markup.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A tooltip that shows a text from the server as it is, never as markup.
QString plainToolTip(const QString &text)
{
    // The qt wrapper forces rich text, so the escapes are turned back into characters; without it
    // an escaped ampersand could appear as its entity.
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

// A small drawn icon, 12 px high, with a tooltip shown at once.
QLabel *permissionIcon(PeerIcon icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    // permissionTips() reads this property, since the tooltip itself holds the escaped form.
    l->setProperty("plainTip", tip);
    l->setToolTip(plainToolTip(tip));
    l->setToolTipDuration(-1);
    const qreal dpr = parent ? parent->devicePixelRatioF() : 1.0;
    // Sized in device pixels but drawn in logical ones: at a ratio of 1.5 the pixmap is 21 px wide
    // and still covers 14.
    QPixmap pm(QSize(14, 14) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The theme colour is fixed in the pixmap, so a theme change needs new icons, which the
    // rebuild queued by themeChanged makes.
    paintPeerIcon(&p, icon, QRectF(1, 1, 12, 12), MyTheme::current().tabbar.labelUnselectedColor);
    p.end();
    l->setPixmap(pm);
    l->setFixedSize(14, 14);
    return l;
}

} // namespace

AddressBook::AddressBook(WindowContext &window, QWidget *parent)
    : QWidget(parent), _window(window), _ab(AccountModels::of(window).ab()), _user(AccountModels::of(window).user()),
      _rebuildSoon(this, [this] { rebuild(); })
{
    setObjectName(QStringLiteral("addressBook"));
    // This installs the stack as the layout of this widget with pages 0 and 1 in it; the pages
    // added below follow them.
    const AccountTabStack pages = buildAccountTabStack(window, _user, QStringLiteral("ab"), this);
    _stack = pages.stack;
    _networkError = pages.networkError;

    // While the cached books are read, the tab shows that it loads (never an empty book).
    _cacheSpinner = new QWidget(this);
    _cacheSpinner->setObjectName(QStringLiteral("abCacheLoading"));
    auto *sv = new QVBoxLayout(_cacheSpinner);
    sv->addStretch();
    sv->addWidget(new CircularProgressIndicator(_cacheSpinner), 0, Qt::AlignCenter);
    sv->addStretch();
    _stack->addWidget(_cacheSpinner);

    _content = new QWidget(this);
    auto *cv = new QVBoxLayout(_content);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(4);
    _loadingBar = new QProgressBar(_content);
    _loadingBar->setObjectName(QStringLiteral("abLoading"));
    _loadingBar->setRange(0, 0);
    _loadingBar->setMaximumHeight(3);
    _loadingBar->setTextVisible(false);
    cv->addWidget(_loadingBar);
    _bannerBox = new QVBoxLayout;
    cv->addLayout(_bannerBox);

    auto *body = new QHBoxLayout;
    body->setSpacing(12);
    _panel = new QFrame(_content);
    _panel->setObjectName(QStringLiteral("abTagsPanel"));
    _panel->setFixedWidth(200);
    applyPanelStyle();
    _panelLayout = new QVBoxLayout(_panel);
    _panelLayout->setContentsMargins(6, 6, 6, 6);
    body->addWidget(_panel);
    body->addWidget(PeersView::create(window, 3, _content), 1);
    cv->addLayout(body, 1);
    _stack->addWidget(_content);

    auto queue = [this] { _rebuildSoon.request(); };
    connect(&_ab, &AbModel::changed, this, queue);
    connect(&_ab.cacheLoading, &ObservableBool::changed, this, queue);
    connect(&_user.userName, &ObservableString::changed, this, queue);
    connect(&_user.networkError, &ObservableString::changed, this, queue);
    connect(&PeerLists::of(window).hideAbTagsPanel, &ObservableBool::changed, this, queue);
    // The panel's frame and the drawn icons take the colours of the new theme at once.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this, queue] {
        applyPanelStyle();
        queue();
    });
    // The signals report only later changes, so the present state is shown by a direct call.
    rebuild();
}

void AddressBook::applyPanelStyle()
{
    // The id selector keeps the border off the child widgets, which a bare rule would also reach.
    // It has to match the object name of the panel.
    _panel->setStyleSheet(QStringLiteral("#abTagsPanel { border: 1px solid %1; border-radius: 12px; }").arg(MyTheme::current().background.name()));
}

bool AddressBook::writable() const
{
    // A placeholder counts as read-only whatever its canWrite() says.
    const BaseAb &c = _ab.current();
    return !c.isPlaceholder() && c.canWrite();
}

// The tests run in order of precedence: login, network error, cache loading, content. An early
// return leaves the banners and the panel as they were until a later rebuild reaches the content
// page.
void AddressBook::rebuild()
{
    if (!_user.isLogin()) {
        _stack->setCurrentIndex(0);
        return;
    }
    if (!_user.networkError.value().isEmpty()) {
        _stack->setCurrentWidget(_networkError);
        return;
    }
    // The spinner shows only while there is no book at all; once one is present the content page
    // appears, even if the reading goes on.
    if (_ab.cacheLoading.value() && _ab.books.empty()) {
        _stack->setCurrentWidget(_cacheSpinner);
        return;
    }
    _stack->setCurrentWidget(_content);
    // Reloading a book that is not empty shows no bar.
    _loadingBar->setVisible(_ab.currentAbLoading() && _ab.currentAbEmpty());
    _panel->setVisible(!PeerLists::of(_window).hideAbTagsPanel.value());
    rebuildBanners();
    rebuildPanel();
}

// The banners are bound to the error and loading members of one book, so they are replaced in case
// the current book has changed.
void AddressBook::rebuildBanners()
{
    while (QLayoutItem *item = _bannerBox->takeAt(0)) {
        // takeAt() only unlinks the item: the widget remains a child of its parent and has to be
        // deleted as well. deleteLater() keeps it valid until control is back in the event loop.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    BaseAb &c = _ab.current();
    // The callbacks clear the error of the book these banners were built for, not of the one
    // current when they run, and do nothing once that book is gone.
    QPointer<BaseAb> book(&c);
    QWidget *pull = buildErrorBanner(
        _window,
        [book] {
            if (book)
                book->pullError.setValue({});
        },
        &c.pullError, &c.loading, _content);
    pull->setObjectName(QStringLiteral("abPullError"));
    QWidget *push = buildErrorBanner(
        _window,
        [book] {
            if (book)
                book->pushError.setValue({});
        },
        &c.pushError, &c.loading, _content);
    push->setObjectName(QStringLiteral("abPushError"));
    _bannerBox->addWidget(pull);
    _bannerBox->addWidget(push);
}

// Empties the panel and fills it from top to bottom: book selector, tag header, chips, permission
// icons.
void AddressBook::rebuildPanel()
{
    while (QLayoutItem *item = _panelLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    // The old selector is about to be deleted, and in legacy mode no other takes its place.
    _selector = nullptr;
    const bool legacy = _ab.legacyMode.value();
    const QStringList names = _ab.addressBookNames();
    const QString current = _ab.currentName.value();

    if (!legacy && names.contains(current)) {
        _selector = new BookSelector(translate(_window, QStringLiteral("Search")), _panel);
        _selector->setObjectName(QStringLiteral("abSelector"));
        QStringList order;
        if (names.contains(kPersonalAddressBookName))
            order.append(kPersonalAddressBookName);
        QStringList others = names;
        others.removeAll(kPersonalAddressBookName);
        // Case is ignored: beta, Alpha, zoo become Alpha, beta, zoo. The personal book stays out
        // of the sort and leads the list.
        std::sort(others.begin(), others.end(), [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
        for (const QString &n : order + others) {
            _selector->addItem(_ab.translatedName(n), n);
            // Addresses the item just added, so this has to come before the separator, which would
            // become the last row.
            _selector->setItemData(_selector->count() - 1, plainToolTip(_ab.translatedName(n)), Qt::ToolTipRole);
            if (n == kPersonalAddressBookName && names.size() >= 2)
                _selector->insertSeparator(_selector->count());
        }
        // Looked up by name, because the separator shifts the rows: after the personal book, the
        // next book sits in row 2, not 1.
        _selector->setCurrentIndex(_selector->findData(current));
        _selector->setEnabled(!isOptionFixed(_window, QStringLiteral("current-ab-name")));
        QPointer<WindowContext> guard(&_window);
        // activated fires only for a choice by the user, so the setCurrentIndex() of a rebuild
        // stores nothing.
        connect(_selector, &QComboBox::activated, this, [this, guard](int index) {
            if (!guard || !_selector)
                return;
            const QString name = _selector->itemData(index).toString();
            if (name.isEmpty())
                return;
            // Switching the book and storing the choice are separate tasks; neither waits for the
            // other.
            runDetached(_ab.setCurrentName(name), QStringLiteral("choose address book"));
            runDetached(guard->coreBridge().binding().setLocalUiOption(QStringLiteral("current-ab-name"), name),
                        QStringLiteral("store current-ab-name"));
        });
        _panelLayout->addWidget(_selector);
    }

    _tagHeader = new QWidget(_panel);
    auto *header = new QHBoxLayout(_tagHeader);
    header->setContentsMargins(4, legacy ? 8 : 4, 0, 0);
    header->addWidget(plainLabel(translate(_window, QStringLiteral("Tags")), _tagHeader));
    header->addStretch();
    auto *more = new QToolButton(_tagHeader);
    more->setObjectName(QStringLiteral("abTagsMore"));
    more->setText(QStringLiteral("⋯"));
    more->setAutoRaise(true);
    more->setFixedSize(28, 28);
    more->setStyleSheet(
        QStringLiteral("QToolButton { border-radius: 14px; } QToolButton:hover { background: %1; }").arg(MyTheme::color().highlight.name()));
    more->installEventFilter(this);
    // pressed comes before clicked, so the anchor is ready when openTagMenu() runs. QSize() is -1
    // by -1, which leaves the rectangle invalid but not null; with 0 by 0 it would be null and
    // openTagMenu() would ignore the anchor.
    connect(more, &QToolButton::pressed, this, [this, more] { _menuAnchor = QRect(serverMapToGlobal(more, more->rect().center()), QSize()); });
    connect(more, &QToolButton::clicked, this, &AddressBook::openTagMenu);
    header->addWidget(more);
    _panelLayout->addWidget(_tagHeader);

    auto *scroll = new QScrollArea(_panel);
    scroll->setObjectName(QStringLiteral("abTagsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipsHost = new QWidget(scroll);
    _chips = new FlowLayout(_chipsHost);
    QStringList tags = _ab.current().tags;
    if (_ab.sortTags.value())
        std::sort(tags.begin(), tags.end());
    // Added after the sort, so it comes first whether the tags are sorted or not.
    tags.prepend(kUntagged);
    const bool canWrite = writable();
    QPointer<AbModel> ab(&_ab);
    for (const QString &t : tags) {
        // The chip gets the selected tags through a callback, so it can read the selection of the
        // moment and not just that of its creation.
        auto *chip = new AddressBookTag(
            _window, t, [ab] { return ab ? ab->current().selectedTags : QStringList(); },
            [ab, t] {
                if (ab)
                    ab->toggleSelectedTag(t);
            },
            canWrite, _chipsHost);
        _chips->addWidget(chip);
    }
    scroll->setWidget(_chipsHost);
    _panelLayout->addWidget(scroll, 1);

    _permissions = new QWidget(_panel);
    _permissions->setObjectName(QStringLiteral("abPermissions"));
    auto *perm = new QHBoxLayout(_permissions);
    perm->setContentsMargins(0, 0, 4, 0);
    perm->addStretch();
    if (!legacy) {
        const BaseAb &c = _ab.current();
        const auto *book = qobject_cast<const Ab *>(&c);
        if (book && book->personal) {
            perm->addWidget(
                permissionIcon(PeerIcon::cloudOff, translate(_window, QStringLiteral("Personal")), QStringLiteral("abPermPersonal"), _permissions));
        } else if (book) {
            // Indexed by the rule itself, so entry 0 only fills the gap: rule 2 gives the pencil.
            static const PeerIcon rules[] = {PeerIcon::unknown, PeerIcon::eye, PeerIcon::pencil, PeerIcon::shield};
            // Other values show no rule icon; 4 would read past the end of the table.
            if (book->profile.rule >= 1 && book->profile.rule <= 3)
                perm->addWidget(permissionIcon(rules[book->profile.rule], ShareRule::desc(_window, book->profile.rule), QStringLiteral("abPermRule"),
                                               _permissions));
            if (!book->profile.owner.isEmpty())
                perm->addWidget(permissionIcon(PeerIcon::person,
                                               translate(_window, QStringLiteral("Owner")) + QStringLiteral(": ") + book->profile.owner,
                                               QStringLiteral("abPermOwner"), _permissions));
        }
    }
    _panelLayout->addWidget(_permissions);
}

QStringList AddressBook::permissionTips() const
{
    // Stays empty until a panel has been built, as when only the login page has been shown, and in
    // legacy mode, which adds no icons.
    QStringList tips;
    if (_permissions)
        for (QLabel *l : _permissions->findChildren<QLabel *>())
            tips.append(l->property("plainTip").toString());
    return tips;
}

QList<AddressBookTag *> AddressBook::tagChips() const
{
    // A rebuild makes a new host, so chips of an earlier panel that still await deletion are not
    // listed.
    return _chipsHost ? _chipsHost->findChildren<AddressBookTag *>(Qt::FindDirectChildrenOnly) : QList<AddressBookTag *>();
}

// Repeats the conditions and the order of openTagMenu(), with a dash for the divider, so a change
// to one has to be made in the other. For a read-only book in legacy mode it gives Unselect all
// tags, Sort tags and Filter by intersection.
QStringList AddressBook::menuTexts() const
{
    const bool canWrite = writable();
    const bool legacy = _ab.legacyMode.value();
    QStringList texts;
    if (canWrite)
        texts << translate(_window, QStringLiteral("Add ID")) << translate(_window, QStringLiteral("Add Tag"));
    texts << translate(_window, QStringLiteral("Unselect all tags"));
    if (legacy)
        texts << translate(_window, QStringLiteral("Sort tags"));
    if (canWrite)
        texts << translate(_window, QStringLiteral("Sync with recent sessions"));
    texts << translate(_window, QStringLiteral("Filter by intersection"));
    if (canWrite && !legacy)
        texts << QStringLiteral("-") << translate(_window, QStringLiteral("ab_web_console_tip"));
    return texts;
}

void AddressBook::openTagMenu()
{
    const bool canWrite = writable();
    const bool legacy = _ab.legacyMode.value();
    // The menu runs detached and its entries act after this method has returned, so they hold
    // guarded pointers.
    QPointer<WindowContext> w(&_window);
    QPointer<AbModel> ab(&_ab);
    QList<std::shared_ptr<MenuEntryBase>> entries;
    if (canWrite) {
        entries << getEntry(translate(_window, QStringLiteral("Add ID")), [w] {
            if (w)
                showAddIdDialog(*w);
        });
        entries << getEntry(translate(_window, QStringLiteral("Add Tag")), [w] {
            if (w)
                showAddTagDialog(*w);
        });
    }
    entries << getEntry(translate(_window, QStringLiteral("Unselect all tags")), [ab] {
        if (ab)
            ab->unsetSelectedTags();
    });
    // Makes a switch for a local option that is on when it reads Y. Only the code run during this
    // call uses this; the lambdas kept by the switch capture w, key and after.
    auto localSwitch = [this, w](const QString &key, const QString &label, std::function<void(bool)> after) {
        auto enabled = std::make_shared<ObservableBool>(!isOptionFixed(_window, key));
        return std::make_shared<MenuEntrySwitch>(
            [w, key]() -> Task<bool> { co_return w && w->coreBridge().binding().mainGetLocalOption(key) == QLatin1String("Y"); },
            [w, key, after](bool on) -> Task<void> {
                if (!w)
                    co_return;
                // Off is stored as N in a custom client and as an empty string otherwise; the
                // getter reads both as off.
                auto awaited1 = w->coreBridge().binding().mainSetLocalOption(key, on ? QString::fromUtf8("Y")
                                                                                     : (isCustomClient(*w) ? QString::fromUtf8("N") : QString()));
                // The write is awaited first, so after() runs only once it has completed.
                co_await std::move(awaited1);
                if (after)
                    after(on);
            },
            translate(_window, label), enabled);
    };
    if (legacy)
        entries << localSwitch(QStringLiteral("sync-ab-tags"), QStringLiteral("Sort tags"), [ab](bool on) {
            if (ab)
                ab->sortTags.setValue(on);
        });
    if (canWrite) {
        auto enabled = std::make_shared<ObservableBool>(!isOptionFixed(_window, QStringLiteral("sync-ab-with-recent-sessions")));
        entries << std::make_shared<MenuEntrySwitch>([w]() -> Task<bool> { co_return w &&shouldSyncAb(*w); },
                                                     [ab](bool on) -> Task<void> {
                                                         if (ab) {
                                                             auto pending = ab->setShouldAsync(on);
                                                             co_await std::move(pending);
                                                         }
                                                     },
                                                     translate(_window, QStringLiteral("Sync with recent sessions")), enabled);
    }
    entries << localSwitch(QStringLiteral("filter-ab-by-intersection"), QStringLiteral("Filter by intersection"), [ab](bool on) {
        if (ab)
            ab->filterByIntersection.setValue(on);
    });
    if (canWrite && !legacy) {
        entries << std::make_shared<MenuEntryDivider>();
        entries << getEntry(translate(_window, QStringLiteral("ab_web_console_tip")), [w] {
            if (!w)
                return;
            // The window is a parameter because this lambda object is gone when the click handler
            // returns, while the coroutine may still be waiting for the server value.
            auto open = [](QPointer<WindowContext> g) -> Task<void> {
                if (!g)
                    co_return;
                auto apiTask = g->coreBridge().binding().mainGetApiServer();
                const QUrl url(co_await std::move(apiTask));
                const QString scheme = url.scheme().toLower();
                // openUrl() would hand other schemes to whatever program the desktop has for them,
                // so only http and https with a host are opened. A value without a scheme opens
                // nothing.
                if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
                    QDesktopServices::openUrl(url);
            };
            runDetached(open(w), QStringLiteral("open web console"));
        });
    }
    MenuConfig config;
    config.accentColor = QColor(0xFF0071FF);
    QWidget *context = window();
    // The anchor is the centre of the button if a press recorded it, else the lower right corner
    // of the tag header, or the top left corner of the tab if there is no header.
    QPoint anchor = _menuAnchor.isNull() ? serverMapToGlobal(this, rect().topLeft()) : _menuAnchor.topLeft();
    if (_menuAnchor.isNull() && _tagHeader)
        anchor = serverMapToGlobal(_tagHeader, _tagHeader->rect().bottomRight());
    const QPoint local = serverMapFromGlobal(context, anchor);
    // Both corners are the same point, which makes a rectangle of 1 by 1 px in the coordinates of
    // the top-level window.
    runDetached(showMenuEntries(context, entries, config, QRect(local, local), 8), QStringLiteral("tag panel menu"));
}
