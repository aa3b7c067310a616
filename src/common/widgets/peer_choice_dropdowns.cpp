/*
 * Two actions that each open a radio menu, one for the layout of the peer cards and one for their
 * sort order. A press records its position, and the tap passes it to openChooser(), which shows a
 * menu filled by a builder callback. The rows keep no selection of their own: they ask PeerLists
 * for the current value whenever they paint, and a tap goes to choose(), which sets that value and
 * then stores it as a local option.
 */
#include "common/widgets/peer_choice_dropdowns.h"

#include "common/my_theme.h"
#include "common/option_helpers.h"
#include "common/translate.h"
#include "common/widgets/peer_card_list_view.h"
#include "common/window_context.h"
#include "desktop/pages/page_tasks.h"
#include "desktop/widgets/popup_menu.h"
#include "models/native_model.h"
#include "models/peer_lists.h"
#include "tessavon_impl.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace {

// A compact radio row of a chooser menu; it takes its own tap, so the menu decides
// itself whether to close.
class RadioRow : public QWidget {
public:
    // The selection is passed as a function and not as a bool, so the row follows the model
    // without being rebuilt. A row with an icon is 80 px wide and paints no text; one without is
    // 150 px and paints the text.
    RadioRow(std::optional<PeerIcon> icon, const QString &text, std::function<bool()> selected, std::function<void()> onTap, bool enabled,
             QWidget *parent = nullptr)
        : QWidget(parent), _icon(icon), _text(text), _selected(std::move(selected)), _onTap(std::move(onTap)), _enabled(enabled)
    {
        setObjectName(QStringLiteral("chooserRow"));
        setFixedSize(icon ? 80 : 150, 36);
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
    }
    bool isSelected() const { return _selected(); }
    // A disabled row ignores the tap here, though its mouse events are still accepted and so do
    // not reach the menu behind it.
    void tap()
    {
        if (_enabled && _onTap)
            _onTap();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeData &t = MyTheme::current();
        const QColor c = _enabled ? t.text : t.hint;
        const QColor accent = _enabled ? QColor(0xFF0071FF) : t.hint;
        p.setPen(QPen(_selected() ? accent : c, 1.6));
        p.setBrush(Qt::NoBrush);
        // The ring is centred in the 36 px row at y 18 and spans x 5 to 19; the icon or text
        // starts to the right of it.
        p.drawEllipse(QPointF(12, 18), 7, 7);
        if (_selected()) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(QPointF(12, 18), 3.5, 3.5);
        }
        if (_icon) {
            paintPeerIcon(&p, *_icon, QRectF(30, 9, 18, 18), c);
        } else {
            p.setPen(c);
            p.drawText(QRect(28, 0, width() - 28, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, _text);
        }
    }
    // Accepting the press stops it from going on to the parent and makes this row the receiver of
    // the release.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        // A release outside the row counts as a cancelled tap: the pointer was dragged away before
        // letting go.
        if (rect().contains(e->position().toPoint()))
            tap();
        // Repainting the parent also repaints the sibling rows in it, so the row selected before
        // loses its dot.
        if (parentWidget())
            parentWidget()->update();
        update();
    }

private:
    std::optional<PeerIcon> _icon;
    QString _text;
    std::function<bool()> _selected;
    std::function<void()> _onTap;
    bool _enabled;
};

// Any value other than 0 or 1 gives the list icon. The button and the menu rows both use this
// mapping, so they show the same icon for a type.
PeerIcon uiTypeIcon(int type)
{
    return type == 0 ? PeerIcon::grid : type == 1 ? PeerIcon::tile : PeerIcon::list;
}

QLabel *menuHeader(const QString &text)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setEnabled(false);
    return l;
}

} // namespace


namespace {

// Opens a chooser menu at a global point of `anchorOwner`'s window.
void openChooser(QWidget *anchorOwner, QPoint globalAnchor, PopupMenuRoute::ItemsBuilder build)
{
    QWidget *top = anchorOwner->window();
    // A null point means (0, 0), the value for no recorded position; the menu then opens at the
    // owner's bottom left corner. For an owner 24 px high at global (300, 100) that is (300, 123).
    const QPoint global = globalAnchor.isNull() ? anchorOwner->mapToGlobal(anchorOwner->rect().bottomLeft()) : globalAnchor;
    const QPoint local = top->mapFromGlobal(global);
    // The menu is placed in the top window's coordinates. QRect takes both corners as inclusive,
    // so the same point twice makes a 1 by 1 anchor.
    runDetached(showMenu(top, std::move(build), QRect(local, local), 8), QStringLiteral("chooser menu"));
}

} // namespace

PeerViewDropdown::PeerViewDropdown(WindowContext &window, QWidget *parent)
    : HoverAction(uiTypeIcon(PeerLists::of(window).peerCardUiType.value()), translate(window, QStringLiteral("Change view")), {}, parent),
      _window(window)
{
    setObjectName(QStringLiteral("peerViewDropdown"));
    PeerLists *lists = &PeerLists::of(window);
    // The button's icon follows the model, so it also changes when the layout is set from
    // elsewhere.
    connect(&lists->peerCardUiType, &ObservableInt::changed, this, [this](int type) { setIcon(uiTypeIcon(type)); });
    // The tap callback gets no position, so the one from the press is kept for it.
    onTapDown = [this](QPoint pos) { _anchor = pos; };
    setOnTap([this, lists] {
        // Read on each tap, so the menu reflects whether the option is fixed at that moment; if it
        // is, all three rows are disabled.
        const bool fixed = isOptionFixed(_window, QStringLiteral("peer-card-ui-type"));
        WindowContext *w = &_window;
        // The row callbacks can run after the button is gone, so they check this pointer before
        // calling choose().
        QPointer<PeerViewDropdown> self(this);
        openChooser(this, _anchor, [self, lists, fixed, w](PopupMenuHost *host) {
            QList<PopupMenuEntry> items;
            items << PopupMenuEntry::item(menuHeader(translate(*w, QStringLiteral("Change view"))), {}, 20);
            for (int type = 0; type < 3; ++type) {
                auto *row = new RadioRow(
                    uiTypeIcon(type), {}, [lists, type] { return lists->peerCardUiType.value() == type; },
                    [self, type, host] {
                        if (self)
                            self->choose(type);
                        // Picking a layout closes the menu, after the choice has been made.
                        if (host && host->canPop())
                            host->pop();
                    },
                    !fixed);
                row->setObjectName(QStringLiteral("layoutRow%1").arg(type));
                // The row shows just an icon, so the tooltip carries the layout's name.
                row->setToolTip(plainTooltip(translate(*w, peerUiTypeLabel(PeerUiType(type)))));
                items << PopupMenuEntry::item(row, {}, 36);
            }
            return items;
        });
    });
}

// Setting the value comes first and updates the icon through the changed signal. Without a bound
// FFI the choice still applies but is not stored.
void PeerViewDropdown::choose(int uiType)
{
    PeerLists::of(_window).peerCardUiType.setValue(uiType);
    if (_window.platformFFI().hasFfiBind())
        runDetached(_window.platformFFI().ffiBind().setLocalUiOption(QStringLiteral("peer-card-ui-type"), QString::number(uiType)),
                    QStringLiteral("store peer-card-ui-type"));
}

PeerSortDropdown::PeerSortDropdown(WindowContext &window, QWidget *parent)
    : HoverAction(PeerIcon::sort, translate(window, QStringLiteral("Sort by")), {}, parent), _window(window)
{
    setObjectName(QStringLiteral("peerSortDropdown"));
    PeerLists *lists = &PeerLists::of(window);
    // A sort key that is not among the known values would leave every row unselected, so it is
    // replaced by remoteId, which choose() also stores.
    if (!PeerSortType::values.contains(lists->peerSort().value()))
        choose(PeerSortType::remoteId);
    onTapDown = [this](QPoint pos) { _anchor = pos; };
    setOnTap([this, lists] {
        WindowContext *w = &_window;
        QPointer<PeerSortDropdown> self(this);
        openChooser(this, _anchor, [self, lists, w](PopupMenuHost *) {
            QList<PopupMenuEntry> items;
            items << PopupMenuEntry::item(menuHeader(translate(*w, QStringLiteral("Sort by"))), {}, 20);
            // Each key is used twice: translated as the row's text and unchanged as the value that
            // is compared and stored.
            for (const QString &key : PeerSortType::values) {
                auto *row = new RadioRow(
                    std::nullopt, translate(*w, key), [lists, key] { return lists->peerSort().value() == key; },
                    [self, key] {
                        if (self)
                            self->choose(key);
                    },
                    true);
                row->setObjectName(QStringLiteral("sortRow"));
                items << PopupMenuEntry::item(row, {}, 36);
            }
            return items;
        });
    });
}

// The key is stored as it stands, and the constructor checks the current value against the known
// ones when a dropdown is next made.
void PeerSortDropdown::choose(const QString &key)
{
    PeerLists::of(_window).peerSort().setValue(key);
    if (_window.platformFFI().hasFfiBind())
        runDetached(_window.platformFFI().ffiBind().setLocalUiOption(QStringLiteral("peer-sorting"), key), QStringLiteral("store peer-sorting"));
}
