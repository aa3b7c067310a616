/*
 * Builds the context menu of a peer card and carries out its entries. showPeerCardMenu() awaits
 * buildMenu(), which collects facts about the peer, lets peerCardMenuEntries() choose the entries
 * and gives each its label and handler. Entries that start a session go through
 * connectInPeerTab(), which settles the password first; others use the functions of
 * PeerCardActions. The tab number decides where data is read and written: 0 is recent, 1
 * favourites, 2 discovered and 3 the address book. Many steps wait for the core or the account, so
 * the coroutines keep a guarded pointer to the window across the waits.
 */
#include "widgets/peers/peer_card.h"

#include "widgets/controls/screen_place.h"
#include "foundation/id_text_editing_controller.h"
#include "foundation/my_theme.h"
#include "foundation/option_helpers.h"
#include "foundation/option_rule.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/text_format.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "widgets/peers/add_peers_to_ab_dialog.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/delete_confirm_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "widgets/peers/edit_ab_tag_dialog.h"
#include "widgets/peers/peer_card_menu.h"
#include "widgets/dialogs/peer_dialog_title.h"
#include "widgets/session/rdp_settings_dialog.h"
#include "widgets/dialogs/rename_dialog.h"
#include "widgets/peers/set_shared_ab_password_dialog.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "widgets/controls/menu_entry.h"
#include "models/peers/favorites_store.h"
#include "foundation/core_bridge.h"
#include "models/peers/peer_lists.h"
#include "tessavon_impl.h"
#include "base/task.h"
#include "base/bridge/bridge_error.h"
#include "base/debug_log.h"
#include "base/while_alive.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

namespace {

TessavonImpl &bindOf(WindowContext &w)
{
    return w.coreBridge().binding();
}

// The result can be null, so callers test it. Code that has waited asks again instead of keeping
// the old pointer, because the hooks may have changed meanwhile.
PeerAccountHooks *hooksOf(WindowContext &w)
{
    return PeerLists::of(w).accountHooks();
}

void successToast(WindowContext &w)
{
    showToast(w, translate(w, QStringLiteral("Successful")));
}

// A star (outlined or filled) or a delete mark drawn at the right end of a menu row.
class MenuIcon : public QWidget {
public:
    enum Kind { starOutline, starFilled, deleteForever };
    MenuIcon(Kind kind, QColor color, QWidget *parent) : QWidget(parent), _kind(kind), _color(color) { setFixedSize(19, 19); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The shapes are given on a 24 by 24 grid and scaled to the 19 px widget.
        p.scale(width() / 24.0, height() / 24.0);
        if (_kind == deleteForever) {
            p.setPen(QPen(_color, 2));
            p.drawLine(QPointF(5, 6), QPointF(19, 6));
            p.drawRect(QRectF(7, 6, 10, 14));
            p.drawLine(QPointF(9.5, 10.5), QPointF(14.5, 15.5));
            p.drawLine(QPointF(14.5, 10.5), QPointF(9.5, 15.5));
            return;
        }
        QPolygonF star;
        // Ten corners, 36 degrees apart, alternate between the outer radius 10 and the inner
        // radius 4.5. The first has an angle of 90 degrees and lies at (12, 2.5), the top of the
        // star.
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 4.5 : 10;
            const double a = M_PI / 2 + i * M_PI / 5;
            star << QPointF(12 - r * std::cos(a), 12.5 - r * std::sin(a));
        }
        p.setPen(QPen(_color, 1.8));
        p.setBrush(_kind == starFilled ? QBrush(_color) : Qt::NoBrush);
        p.drawPolygon(star);
    }

private:
    Kind _kind;
    QColor _color;
};

// Makes a menu entry whose row is a label with an optional icon at the right end. The row is made
// by a builder that the menu entry calls with its text style, so label, icon and colour choice are
// captured by value.
std::shared_ptr<MenuEntryBase> button(WindowContext &window, PeerMenuEntry entry, const QString &label, std::function<void()> onSelect,
                                      std::optional<MenuIcon::Kind> icon = std::nullopt)
{
    const QMargins padding(12, 0, 3, 0);
    const bool red = entry == PeerMenuEntry::remove;
    MenuEntryButton::LabelBuilder builder = [label, icon, red](const MenuTextStyle &style) -> QWidget * {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("peerMenuRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 4, 0);
        auto *text = new QLabel(label, row);
        // A label can contain a peer's id, so it is shown as it stands and not read as rich text.
        text->setTextFormat(Qt::PlainText);
        // Changed in a copy, so that the red of the delete entry stays in its own row.
        MenuTextStyle s = style;
        if (red)
            s.color = Qt::red;
        MenuEntryBase::applyStyle(text, s);
        h->addWidget(text);
        h->addStretch(1);
        if (icon)
            h->addWidget(new MenuIcon(*icon, red ? QColor(Qt::red) : s.color, row));
        return row;
    };
    Q_UNUSED(window);
    return std::make_shared<MenuEntryButton>(builder, std::move(onSelect), padding);
}

// What buildMenu() needs, passed by value: the coroutine has its own copy, which lasts through its
// waits. The window and the widget are guarded, as either can go away in that time.
struct MenuContext {
    QPointer<WindowContext> window;
    QPointer<QWidget> context;
    PeerPtr peer;
    int tab;
};

// Collects the inputs first, with waits, and then makes the entries in one go without waiting. The
// window must exist when this starts, since it is dereferenced at once.
Task<QList<std::shared_ptr<MenuEntryBase>>> buildMenu(MenuContext mc)
{
    WindowContext &window = *mc.window;
    QPointer<WindowContext> guard = mc.window;
    const PeerPtr peer = mc.peer;
    const int tab = mc.tab;
    PeerMenuInputs in;
    in.tab = tab;
    in.platform = peer->platform;
    PeerAccountHooks *hooks = hooksOf(window);
    in.loggedIn = hooks && hooks->isLoggedIn();
    // Each stored fact is asked for only on the tabs named in its condition, which saves the other
    // tabs a wait. There the input keeps its default.
    if (tab == 0 || tab == 2) {
        const QStringList favs = co_await whileAlive(guard, bindOf(window).mainGetFav());
        in.isFavorite = favs.contains(peer->id);
    }
    if (tab == 0 || tab == 1) {
        // The window is reached through the guard from here on, and the code relies on
        // whileAlive() to continue only while it lives.
        in.hasPassword = co_await whileAlive(guard, guard->coreBridge().binding().mainPeerHasPassword(peer->id));
    }
    // Asked for again, because the account hooks may have changed during the waits above.
    hooks = hooksOf(*guard);
    QStringList existIn;
    if (tab == 3 && hooks) {
        in.bookWritable = hooks->currentAbWritable();
        in.bookPersonal = hooks->currentAbIsPersonal();
        in.bookHasTags = !hooks->currentAbTags().isEmpty();
        in.hash = peer->hash;
        // Adding is offered only if a writable book other than the present one remains. While the
        // address book tab is in front, {"A", "B"} with "A" open leaves {"B"}, and {"A"} alone
        // leaves nothing, so the entry is not possible.
        QStringList books = hooks->addressBooksCanWrite();
        if (PeerLists::of(*guard).tabModel().currentTab == 3)
            books.removeAll(hooks->currentAbName());
        in.canAddToOtherBook = !books.isEmpty();
        existIn = hooks->idExistIn(peer->id);
    }

    WindowContext *w = guard.data();
    QPointer<QWidget> context = mc.context;
    auto tr = [w](const QString &key) { return translate(*w, key); };
    // Turns session options into a click handler. The handler starts the connection as a detached
    // task, because a menu callback cannot wait for it.
    auto connectKind = [w, context, peer, tab](ConnectOptions kind) {
        return [w, context, peer, tab, kind] { runDetached(connectInPeerTab(*w, context, peer, tab, kind), QStringLiteral("connect")); };
    };
    QList<std::shared_ptr<MenuEntryBase>> entries;
    // peerCardMenuEntries() alone decides which entries appear and in what order; this loop only
    // gives them labels and handlers. A new kind of entry needs a case here, or it is passed over.
    for (PeerMenuEntry e : peerCardMenuEntries(in)) {
        switch (e) {
        case PeerMenuEntry::connect: {
            // A peer with an alias gets its id added to the label, so the menu tells which device
            // will be reached.
            const QString label = peer->alias.isEmpty() ? tr(QStringLiteral("Connect")) : tr(QStringLiteral("Connect")) + u' ' + peer->id;
            entries << button(*w, e, label, connectKind({}));
            break;
        }
        case PeerMenuEntry::transferFile: {
            ConnectOptions k;
            k.isFileTransfer = true;
            entries << button(*w, e, tr(peerMenuEntryLabel(e)), connectKind(k));
            break;
        }
        case PeerMenuEntry::tcpTunneling: {
            ConnectOptions k;
            k.isTcpTunneling = true;
            entries << button(*w, e, tr(peerMenuEntryLabel(e)), connectKind(k));
            break;
        }
        case PeerMenuEntry::forceAlwaysRelay: {
            const QString id = peer->id;
            QPointer<WindowContext> g(w);
            // The switch reads and stores its state through these two tasks. Both may run after
            // the window has closed: the reader then answers false and the writer does nothing.
            auto reader = [g, id]() -> Task<bool> {
                if (!g)
                    co_return false;
                auto reading = PeerCardActions::isForceAlwaysRelay(*g, id);
                co_return co_await std::move(reading);
            };
            auto writer = [g, id](bool on) -> Task<void> {
                if (g) {
                    auto writing = PeerCardActions::setForceAlwaysRelay(*g, id, on);
                    co_await std::move(writing);
                }
            };
            entries << std::make_shared<MenuEntrySwitch>(reader, writer, tr(peerMenuEntryLabel(e)), nullptr, QMargins(12, 0, 3, 0));
            break;
        }
        case PeerMenuEntry::rdp: {
            ConnectOptions k;
            k.isRDP = true;
            const QString id = peer->id;
            const QString label = tr(peerMenuEntryLabel(e));
            auto onSelect = connectKind(k);
            // This row is not made by button(), because it holds a second target: the entry starts
            // the session, while the small button at its end opens the settings.
            MenuEntryButton::LabelBuilder builder = [w, id, label, context](const MenuTextStyle &style) -> QWidget * {
                auto *row = new QWidget;
                row->setFixedHeight(20);
                auto *h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 4, 0);
                auto *text = new QLabel(label, row);
                text->setTextFormat(Qt::PlainText);
                MenuEntryBase::applyStyle(text, style);
                h->addWidget(text);
                h->addStretch(1);
                auto *edit = new QToolButton(row);
                edit->setObjectName(QStringLiteral("rdpEditButton"));
                edit->setAutoRaise(true);
                edit->setFixedSize(19, 19);
                edit->setIcon(QIcon::fromTheme(QStringLiteral("document-edit")));
                edit->setText(QStringLiteral("\u270E"));
                // The pencil character is what shows, whether or not the icon theme has an edit
                // icon.
                edit->setToolButtonStyle(Qt::ToolButtonTextOnly);
                QPointer<WindowContext> g(w);
                // The menu closes before the settings open, so that it does not stay above the
                // dialog. The route is looked up at the click, and without one that can be popped
                // the dialog opens all the same.
                QObject::connect(edit, &QToolButton::clicked, row, [g, id, context] {
                    if (context)
                        if (PopupMenuRoute *route = currentMenuRoute(context); route && route->canPop())
                            route->pop();
                    if (g)
                        runDetached(rdpSettingsDialog(*g, id), QStringLiteral("RDP settings"));
                });
                h->addWidget(edit);
                // The menu row makes its label transparent to the pointer; the edit button
                // takes its own clicks, the rest of the row still reaches the row.
                QTimer::singleShot(0, row, [row] { row->setAttribute(Qt::WA_TransparentForMouseEvents, false); });
                return row;
            };
            entries << std::make_shared<MenuEntryButton>(builder, onSelect, QMargins(12, 0, 3, 0));
            break;
        }
        case PeerMenuEntry::wol: {
            const QString id = peer->id;
            entries << button(*w, e, tr(peerMenuEntryLabel(e)), [w, id] { runDetached(bindOf(*w).mainWol(id), QStringLiteral("wake-on-LAN")); });
            break;
        }
        case PeerMenuEntry::createShortcut: {
            const QString id = peer->id;
            entries << button(*w, e, tr(peerMenuEntryLabel(e)),
                              [w, id] { runDetached(PeerCardActions::createShortcut(*w, id), QStringLiteral("shortcut")); });
            break;
        }
        case PeerMenuEntry::divider:
            entries << std::make_shared<MenuEntryDivider>();
            break;
        case PeerMenuEntry::rename:
            entries << button(*w, e, tr(peerMenuEntryLabel(e)),
                              [w, peer, tab] { runDetached(PeerCardActions::rename(*w, peer, tab), QStringLiteral("rename")); });
            break;
        case PeerMenuEntry::forgetPassword: {
            const QString id = peer->id;
            entries << button(*w, e, tr(peerMenuEntryLabel(e)),
                              [w, id, tab] { runDetached(PeerCardActions::forgetPassword(*w, id, tab), QStringLiteral("forget password")); });
            break;
        }
        case PeerMenuEntry::addFav: {
            const QString id = peer->id;
            entries << button(
                *w, e, tr(peerMenuEntryLabel(e)), [w, id] { runDetached(PeerCardActions::addFavorite(*w, id), QStringLiteral("add favourite")); },
                MenuIcon::starOutline);
            break;
        }
        case PeerMenuEntry::removeFav: {
            const QString id = peer->id;
            entries << button(
                *w, e, tr(peerMenuEntryLabel(e)),
                [w, id] { runDetached(PeerCardActions::removeFavorite(*w, id), QStringLiteral("remove favourite")); }, MenuIcon::starFilled);
            break;
        }
        case PeerMenuEntry::addToAb:
            entries << button(*w, e, tr(peerMenuEntryLabel(e)), [w, peer] {
                // The dialog gets a copy of the peer, so changes it makes to that object do not
                // reach the one behind this card.
                runDetached(addPeersToAbDialog(*w, {std::make_shared<Peer>(Peer::copy(*peer))}), QStringLiteral("add to address book"));
            });
            break;
        case PeerMenuEntry::remove:
            entries << button(
                *w, e, tr(peerMenuEntryLabel(e)),
                [w, peer, tab] { runDetached(PeerCardActions::remove(*w, peer, tab), QStringLiteral("delete peer")); }, MenuIcon::deleteForever);
            break;
        case PeerMenuEntry::editTag: {
            const QString id = peer->id;
            entries << button(*w, e, tr(peerMenuEntryLabel(e)), [w, id] {
                // Looked up at the click, as the menu may have been open for some time. Without
                // hooks there are no tags to edit and nothing opens.
                PeerAccountHooks *h = hooksOf(*w);
                if (!h)
                    return;
                QPointer<PeerAccountHooks> hp(h);
                // The dialog can stay open for long, so the hooks are tested once more when the
                // tags are submitted. The call takes a list of peers; here it holds one id.
                editAbTagDialog(*w, h->getPeerTags(id), [hp, id](QStringList tags) -> Task<void> {
                    QStringList ids{id};
                    if (hp) {
                        auto tagging = hp->changeTagForPeers(ids, tags);
                        co_await std::move(tagging);
                    }
                });
            });
            break;
        }
        case PeerMenuEntry::sharedPassword: {
            // The same entry sets a first password or changes the present one, and its label tells
            // which.
            const QString label = peer->password.isEmpty() ? tr(QStringLiteral("Set shared password")) : tr(QStringLiteral("Change Password"));
            entries << button(*w, e, label, [w, peer] {
                if (PeerAccountHooks *h = hooksOf(*w))
                    setSharedAbPasswordDialog(*w, h->currentAbName(), peer);
            });
            break;
        }
        case PeerMenuEntry::existIn: {
            // Fixed when the menu is built: a peer found in books "A" and "B" gives the text "A,
            // B".
            const QString text = existIn.join(QStringLiteral(", "));
            entries << button(*w, e, tr(peerMenuEntryLabel(e)), [w, text] { PeerCardActions::existIn(*w, text); });
            break;
        }
        }
    }
    co_return entries;
}

} // namespace

// Opens a session with the given kind of options, after settling alias and password by tab. Apart
// from the two password fields, `kind` is passed on unchanged.
Task<void> connectInPeerTab(WindowContext &window, QPointer<QWidget> context, PeerPtr peer, int tab, ConnectOptions kind)
{
    QPointer<WindowContext> guard(&window);
    ConnectOptions options = kind;
    if (tab == 3) {
        if (!peer->alias.isEmpty()) {
            // The alias from the address book is stored on this device only if there is none yet,
            // so a name given locally is not overwritten. A peer without an alias in the book
            // skips both calls.
            const QString nativeAlias = co_await whileAlive(guard, bindOf(window).mainGetPeerOption(peer->id, QStringLiteral("alias")));
            if (nativeAlias.isEmpty()) {
                co_await whileAlive(guard, guard->coreBridge().binding().mainSetPeerAlias(peer->id, peer->alias));
            }
        }
        PeerAccountHooks *hooks = hooksOf(*guard);
        // A password goes along only from a book that is not the personal one, and only if the
        // peer has one there.
        const bool shared = hooks && !hooks->currentAbIsPersonal() && !peer->password.isEmpty();
        if (shared) {
            options.password = peer->password;
            options.isSharedPassword = true;
        } else {
            // Also removes a password that `kind` may have brought along; the same is done for the
            // other tabs below.
            options.password = QString();
            options.isSharedPassword = false;
        }
    } else {
        options.password = QString();
        options.isSharedPassword = false;
    }
    Task<void> connecting = openSession(guard.data(), context, peer->id, options);
    co_await std::move(connecting);
}

Task<void> showPeerCardMenu(WindowContext &window, QPointer<QWidget> context, PeerPtr peer, int tab, QPoint globalPos)
{
    QPointer<WindowContext> guard(&window);
    // Tasks are named before they are awaited: this compiler can destroy a temporary
    // operand of co_await (and what it owns) twice.
    MenuContext mc{guard, context, peer, tab};
    Task<QList<std::shared_ptr<MenuEntryBase>>> building = buildMenu(mc);
    QList<std::shared_ptr<MenuEntryBase>> entries = co_await whileAlive(guard, std::move(building));
    // The card can disappear while the facts are being fetched, for example when its list is
    // reloaded, and a menu needs a widget to belong to.
    if (!context || entries.isEmpty())
        co_return;
    MenuConfig config;
    config.accentColor = QColor(0xFF0071FF);
    config.itemHeight = 20;
    config.separatorHeight = 3;
    // Converted after the wait, so the place is right even if the card has moved meanwhile. The
    // rectangle from a point to itself is one pixel in size, which puts the menu at the pointer.
    const QPoint local = serverMapFromGlobal(context, globalPos);
    Task<void> shown = showMenuEntries(context.data(), entries, config, QRect(local, local), 8);
    co_await std::move(shown);
}

namespace PeerCardActions {

// For the address book tab this is the alias in the book, otherwise the one stored on this device.
// Missing hooks or an unknown id give an empty string.
Task<QString> getAlias(WindowContext &window, QString id, int tab)
{
    if (tab == 3) {
        PeerAccountHooks *hooks = hooksOf(window);
        const PeerPtr found = hooks ? hooks->abFind(id) : nullptr;
        co_return found ? found->alias : QString();
    }
    co_return co_await bindOf(window).mainGetPeerOption(id, QStringLiteral("alias"));
}

// Fetches the present name before the dialog opens, both to fill the field and to recognise an
// unchanged one. Storing runs as a detached task, so `submit` itself returns at once.
Task<void> rename(WindowContext &window, PeerPtr peer, int tab)
{
    QPointer<WindowContext> guard(&window);
    const QString id = peer->id;
    const QString oldName = co_await whileAlive(guard, getAlias(window, id, tab));
    WindowContext *w = guard.data();
    auto submit = [guard, id, oldName, tab](QString name) {
        if (name == oldName || !guard)
            return;
        // A lambda without captures: the values are parameters and so live in the coroutine's
        // frame, although `store` itself is gone when `submit` returns.
        auto store = [](QPointer<WindowContext> g, QString peerId, QString alias, int t) -> Task<void> {
            if (t == 3) {
                PeerAccountHooks *hooks = g ? hooksOf(*g) : nullptr;
                if (!hooks)
                    co_return;
                // The book is changed first and the device's own alias after it. If the change to
                // the book throws, the local alias stays as it was.
                auto aliasChange = hooks->changeAlias(peerId, alias);
                co_await std::move(aliasChange);
                if (g)
                    co_await g->coreBridge().binding().mainSetPeerAlias(peerId, alias);
                co_return;
            }
            if (!g)
                co_return;
            co_await whileAlive(g, g->coreBridge().binding().mainSetPeerAlias(peerId, alias));
            successToast(*g);
            // Recent and favourites are loaded again so that their cards show the new name.
            if (t == 0)
                runDetached(g->coreBridge().binding().mainLoadRecentPeers(), QStringLiteral("load recent peers"));
            else if (t == 1)
                runDetached(g->coreBridge().binding().mainLoadFavPeers(), QStringLiteral("load favourite peers"));
        };
        runDetached(store(guard, id, name, tab), QStringLiteral("rename"));
    };
    Task<void> shown = renameDialog(*w, oldName, submit);
    co_await std::move(shown);
}

// Clears the password in two places, first with the account hooks if there are any, then on this
// device. Only the first gives a result, and that decides the message. On tabs other than 3 a
// failure there stays silent, since the local password has been dropped all the same.
Task<void> forgetPassword(WindowContext &window, QString id, int tab)
{
    QPointer<WindowContext> guard(&window);
    bool succeeded = false;
    if (PeerAccountHooks *hooks = hooksOf(window)) {
        succeeded = co_await whileAlive(guard, hooks->changePersonalHashPassword(id, QString()));
    }
    co_await whileAlive(guard, guard->coreBridge().binding().mainForgetPassword(id));
    if (succeeded)
        successToast(*guard);
    else if (tab == 3)
        showToast(*guard, translate(*guard, QStringLiteral("Failed")));
}

// Has three outcomes: true when the change was stored, false when the store had nothing to write,
// and no value on failure. The user has already been told about a failure, so callers only skip
// their own success message. They test for a value and not for true, which means that adding a
// present favourite also counts as success.
Task<std::optional<bool>> storeFavorites(WindowContext &window, FavoritesStore::Change change, bool storeAlways)
{
    QPointer<WindowContext> guard(&window);
    // Only a BridgeError becomes a message here; any other exception passes on to the caller.
    QString failure;
    try {
        const bool stored = co_await FavoritesStore::update(window, std::move(change), storeAlways);
        // The favourites list shows what is stored now, whichever tab the change came from
        // (loaded as the tab loads it, read and decoded on workers). A list not loaded yet
        // loads once it is shown.
        if (stored && guard) {
            Peers &favorites = PeerLists::of(*guard).favorites();
            if (favorites.hasLoaded() || favorites.loadAsked())
                favorites.askLoad();
        }
        co_return stored;
    } catch (const BridgeError &e) {
        failure = e.message();
    }
    debugPrint(QStringLiteral("favourites: the change was not stored: ") + failure);
    if (guard)
        showToast(*guard, translate(*guard, QStringLiteral("Failed to store the favorites")) + QStringLiteral(": ") + failure, QColor(Qt::red));
    co_return std::nullopt;
}

Task<void> addFavorite(WindowContext &window, QString id)
{
    QPointer<WindowContext> guard(&window);
    // The change is a function of the stored list instead of a finished list, so it applies to
    // what the store hands it. Adding "2" to {"1", "2"} returns the list as it was and leaves
    // `changed` alone.
    FavoritesStore::Change add = [id](const QStringList &stored, bool *changed) {
        QStringList next = stored;
        if (!next.contains(id)) {
            next << id;
            *changed = true;
        }
        return next;
    };
    Task<std::optional<bool>> storing = storeFavorites(window, add);
    const std::optional<bool> stored = co_await std::move(storing);
    if (stored && guard)
        successToast(*guard);
}

Task<void> removeFavorite(WindowContext &window, QString id)
{
    QPointer<WindowContext> guard(&window);
    // removeAll() returns how many it took out, so an id that is not in the list reports no
    // change.
    FavoritesStore::Change drop = [id](const QStringList &list, bool *changed) {
        QStringList next = list;
        *changed = next.removeAll(id) > 0;
        return next;
    };
    Task<std::optional<bool>> storing = storeFavorites(window, drop);
    const std::optional<bool> stored = co_await whileAlive(guard, std::move(storing));
    if (stored && guard)
        successToast(*guard);
}

// Asks for confirmation, naming the peer by its alias or, without one, by its formatted id. What
// is deleted depends on the tab, and the work happens in `submit`, once the user agrees.
Task<void> remove(WindowContext &window, PeerPtr peer, int tab)
{
    const QString name = visibleBidiControls(peer->alias.isEmpty() ? formatID(peer->id) : peer->alias);
    const QString title = translate(window, QStringLiteral("Delete")) + QStringLiteral(" \"") + name + QStringLiteral("\"?");
    QPointer<WindowContext> guard(&window);
    const QString id = peer->id;
    auto submit = [guard, id, tab]() -> Task<void> {
        if (!guard)
            co_return;
        TessavonImpl &bind = guard->coreBridge().binding();
        switch (tab) {
        case 0:
            co_await bind.mainRemovePeer(id);
            // The recent list is loaded again so that the card disappears. The guard is tested
            // first, because the window may have closed during the removal.
            if (guard)
                runDetached(guard->coreBridge().binding().mainLoadRecentPeers(), QStringLiteral("load recent peers"));
            break;
        // On this tab only the mark as favourite goes; the peer itself is kept. No reload is
        // needed here, as storeFavorites() takes care of it.
        case 1: {
            FavoritesStore::Change drop = [id](const QStringList &list, bool *changed) {
                QStringList next = list;
                *changed = next.removeAll(id) > 0;
                return next;
            };
            Task<std::optional<bool>> storing = storeFavorites(*guard, drop);
            const std::optional<bool> stored = co_await std::move(storing);
            // storeFavorites() has shown the error already, so the success message must be
            // skipped.
            if (!stored)
                co_return;
            break;
        }
        case 2:
            co_await bind.mainRemoveDiscovered(id);
            if (guard)
                runDetached(guard->coreBridge().binding().mainLoadLanPeers(), QStringLiteral("load discovered peers"));
            break;
        case 3:
            // Looked up when the user confirms, as the account may have changed while the dialog
            // was open. Without hooks nothing is deleted.
            if (PeerAccountHooks *hooks = hooksOf(*guard)) {
                QStringList ids{id};
                auto deleting = hooks->deletePeers(ids);
                co_await std::move(deleting);
            }
            break;
        default:
            break;
        }
        // The address book tab gets no success message from here.
        if (guard && tab != 3)
            successToast(*guard);
    };
    co_await deleteConfirmDialog(window, submit, title);
}

Task<void> createShortcut(WindowContext &window, QString id)
{
    // Started without waiting for it, so the message below follows the start of the call and not
    // its result.
    runDetached(bindOf(window).mainCreateShortcut(id), QStringLiteral("create shortcut"));
    successToast(window);
    co_return;
}

Task<bool> isForceAlwaysRelay(WindowContext &window, QString id)
{
    const QString key = QStringLiteral("force-always-relay");
    const QString value = co_await bindOf(window).mainGetPeerOption(id, key);
    // The option is stored as text, and its reading depends on the key as well as the value. The
    // setter must therefore use the same key with bool2option().
    co_return option2bool(key, value);
}

Task<void> setForceAlwaysRelay(WindowContext &window, QString id, bool on)
{
    QPointer<WindowContext> guard(&window);
    const QString key = QStringLiteral("force-always-relay");
    co_await bindOf(window).mainSetPeerOption(id, key, bool2option(window, key, on));
    // The window may have closed while the option was being stored; the value is kept, and only
    // the message is dropped.
    if (guard)
        successToast(*guard);
}

// Shows the names of the books that contain the peer. `text` is finished when it arrives, so the
// dialog opens without a wait and does not follow later changes.
void existIn(WindowContext &window, QString text)
{
    WindowContext *w = &window;
    OverlayDialogManager::Builder builder = [w, text](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        auto *content = new QLabel(text);
        content->setObjectName(QStringLiteral("existInText"));
        // Book names are free text and are shown as typed, not read as rich text.
        content->setTextFormat(Qt::PlainText);
        content->setWordWrap(true);
        content->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // There is nothing to decide in this dialog, so OK, Enter and cancelling all lead to the
        // same plain close.
        auto done = [close] { close(std::nullopt); };
        CustomAlertDialog::Options o;
        auto *title = new QLabel(translate(*w, QStringLiteral("Exist in")));
        title->setAlignment(Qt::AlignCenter);
        o.title = title;
        o.actions = {dialogButton(*w, QStringLiteral("OK"), done)};
        o.onSubmit = done;
        o.onCancel = done;
        auto *dialog = new CustomAlertDialog(content, o);
        dialog->setObjectName(QStringLiteral("existInDialog"));
        return dialog;
    };
    runDetached(window.dialogManager().show(builder), QStringLiteral("exist in dialog"));
}

} // namespace PeerCardActions
