/*
 * Shows a popup of its own in place of the combo box's list: a frame with a search field above a
 * list widget, built from the combo box's items at each opening. Typing runs filter(), which hides
 * rows instead of removing them, so a row keeps the combo box index stored with it. The keyboard
 * focus stays in the search field, and eventFilter() turns arrows, Enter and Escape into actions
 * on the list. A click or Enter ends in choose(), which closes the popup before it reports the
 * index. The guarded pointers turn null when the popup is destroyed, and that is how the other
 * methods know that nothing is open.
 */
#include "widgets/peers/book_selector.h"

#include "widgets/controls/screen_place.h"
#include "foundation/my_theme.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
constexpr int kIndexRole = Qt::UserRole + 1; // the combo box index of a list row; -1 for the divider
constexpr int kMaxRows = 8;
} // namespace

BookSelector::BookSelector(const QString &searchHint, QWidget *parent) : QComboBox(parent), _searchHint(searchHint) {}

void BookSelector::showPopup()
{
    // A second call does nothing while the popup exists, including the short time between its
    // closing and its deletion.
    if (!isEnabled() || _popup)
        return;
    const ThemeData &theme = MyTheme::current();
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("bookSelectorPopup"));
    // Closing deletes the frame together with the search field and the list inside it. The three
    // guarded pointers then read null, so nothing here has to reset them.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setStyleSheet(QStringLiteral("#bookSelectorPopup { background: %1; border: 1px solid %2; border-radius: 8px; }")
                             .arg(theme.popupBackground.name(QColor::HexArgb), theme.popupBorder.name(QColor::HexArgb)));
    auto *v = new QVBoxLayout(popup);
    v->setContentsMargins(6, 6, 6, 6);
    v->setSpacing(4);
    auto *search = new QLineEdit(popup);
    search->setObjectName(QStringLiteral("bookSelectorSearch"));
    search->setPlaceholderText(_searchHint);
    search->setClearButtonEnabled(true);
    v->addWidget(search);
    auto *list = new QListWidget(popup);
    list->setObjectName(QStringLiteral("bookSelectorList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    list->setUniformItemSizes(false);
    // The list takes no focus on a click, so typing goes on in the search field.
    list->setFocusPolicy(Qt::NoFocus);
    for (int i = 0; i < count(); ++i) {
        auto *item = new QListWidgetItem(list);
        // This is the mark that QComboBox::insertSeparator() leaves on an item.
        if (itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")) {
            // The divider between the personal book and the shared ones: not an entry.
            item->setFlags(Qt::NoItemFlags);
            item->setSizeHint(QSize(1, 7));
            // The negative value lets filter(), shownNames() and the arrow keys skip this row, and
            // choose() refuses it as well.
            item->setData(kIndexRole, -1);
            auto *line = new QFrame(list);
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(QStringLiteral("color: %1;").arg(theme.popupBorder.name(QColor::HexArgb)));
            list->setItemWidget(item, line);
            continue;
        }
        item->setText(itemText(i));
        item->setToolTip(itemData(i, Qt::ToolTipRole).toString());
        item->setData(kIndexRole, i);
        if (i == currentIndex())
            list->setCurrentItem(item);
    }
    v->addWidget(list);
    _popup = popup;
    _search = search;
    _list = list;
    connect(search, &QLineEdit::textChanged, this, &BookSelector::filter);
    connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item && (item->flags() & Qt::ItemIsEnabled))
            choose(item->data(kIndexRole).toInt());
    });
    search->installEventFilter(this);

    // sizeHintForRow() gives -1 for an empty list, so the font height also serves as a floor. With
    // 12 rows of 24 px and no frame the list becomes 8 * 24 + 2 = 194 px high and scrolls.
    const int rowHeight = std::max(list->sizeHintForRow(0), fontMetrics().height() + 8);
    const int rows = std::min(kMaxRows, list->count());
    list->setFixedHeight(rows * rowHeight + 2 * list->frameWidth() + 2);
    popup->setFixedWidth(std::max(width(), 200));
    popup->adjustSize();
    QPoint at = serverMapToGlobal(this, QPoint(0, height()));
    if (const QScreen *s = screen()) {
        const QRect room = s->availableGeometry();
        // Without room below, the popup opens above the box: `at` is at the bottom edge of the
        // box, so both heights are taken off. With the edge at 1000, a box of 30 and a popup of
        // 200 it starts at 770 and ends where the box begins.
        if (at.y() + popup->height() > room.bottom())
            at.setY(at.y() - height() - popup->height());
        // std::clamp needs a lower bound that is not above the upper one. The inner max ensures
        // this for a popup wider than the screen, which then starts at the left edge.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popup->width())));
    }
    popup->move(at);
    popup->show();
    search->setFocus(Qt::PopupFocusReason);
}

void BookSelector::hidePopup()
{
    if (_popup)
        _popup->close();
    QComboBox::hidePopup();
}

QStringList BookSelector::shownNames() const
{
    QStringList names;
    if (!_list)
        return names;
    for (int r = 0; r < _list->count(); ++r) {
        const QListWidgetItem *item = _list->item(r);
        const int index = item->data(kIndexRole).toInt();
        // The name comes from the item's data, which can differ from the text in the row.
        if (!item->isHidden() && index >= 0)
            names << itemData(index).toString();
    }
    return names;
}

void BookSelector::filter(const QString &text)
{
    if (!_list)
        return;
    // An empty search is contained in any name, so clearing the field brings back all entries and
    // the divider. Searching "be" among "Alpha" and "Beta" leaves only "Beta".
    const QString needle = text.toLower();
    QListWidgetItem *first = nullptr;
    for (int r = 0; r < _list->count(); ++r) {
        QListWidgetItem *item = _list->item(r);
        const int index = item->data(kIndexRole).toInt();
        // The divider only separates the whole list.
        const bool shown = index < 0 ? needle.isEmpty() : itemData(index).toString().toLower().contains(needle);
        item->setHidden(!shown);
        if (shown && index >= 0 && !first)
            first = item;
    }
    // A current row that is still shown stays current. Otherwise the first match takes over, so
    // that Enter has an entry to choose; without a match `first` is null and no row is current.
    if (!_list->currentItem() || _list->currentItem()->isHidden())
        _list->setCurrentItem(first);
}

void BookSelector::choose(int index)
{
    if (index < 0 || index >= count())
        return;
    // The popup closes first, so code that reacts to the signals below runs without it on the
    // screen.
    hidePopup();
    setCurrentIndex(index);
    // Emitted also when the chosen entry was already the current one, a case in which
    // setCurrentIndex() reports no change.
    emit activated(index);
}

bool BookSelector::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the search field is filtered until it is gone, and the focus it gives up
    // while it is destroyed comes here when it is no longer a line edit.
    if (event->type() == QEvent::KeyPress && watched == _search && _list) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int step = key->key() == Qt::Key_Down ? 1 : key->key() == Qt::Key_Up ? -1 : 0;
        if (step != 0) {
            // The next shown entry, skipping the divider and what the search hides.
            int row = _list->currentRow();
            // The search stops at either end without wrapping round. When no row is current, `row`
            // is -1: Down then starts at row 0, and Up finds nothing.
            for (int r = row + step; r >= 0 && r < _list->count(); r += step) {
                const QListWidgetItem *item = _list->item(r);
                if (!item->isHidden() && item->data(kIndexRole).toInt() >= 0) {
                    _list->setCurrentRow(r);
                    break;
                }
            }
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // With no match there is no current item; Enter is then swallowed and the popup stays
            // open.
            if (QListWidgetItem *item = _list->currentItem(); item && !item->isHidden())
                choose(item->data(kIndexRole).toInt());
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            hidePopup();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}
