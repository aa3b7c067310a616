/*
 * Draws one tag as a clickable chip and runs the actions of its menu. Selection and colour are not
 * stored in the chip: the selection comes from a callback and the colour from the address-book
 * model, both asked again at each paint. Mouse presses and releases are sorted into a tap, which
 * calls the owner's callback, and a right click or long press, which opens the menu. Menu actions
 * call the model in detached tasks and hold guarded pointers and a copy of the name, since they
 * may run after the chip is gone.
 */
#include "widgets/peers/address_book_tag.h"

#include "widgets/controls/screen_place.h"
#include "foundation/my_theme.h"
#include "foundation/translate.h"
#include "widgets/dialogs/rename_dialog.h"
#include "widgets/peers/tag_color_picker.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "widgets/controls/menu_entry.h"
#include "models/account/ab_model.h"
#include "models/account/account_models.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {
// These sizes are in pixels and are shared by sizeHint and paintEvent, which must agree on them or
// the text would be cut short or leave a gap.
constexpr int kDot = 8;
constexpr int kPadX = 8;
constexpr int kHeight = 24;
constexpr int kLongPressMs = 500;
} // namespace

std::shared_ptr<MenuEntryButton> getEntry(const QString &text, std::function<void()> action)
{
    auto entry = std::make_shared<MenuEntryButton>(MenuEntryButton::textLabel(text), std::move(action));
    entry->closeOnSelect = true;
    return entry;
}

// The body reads _name because the name parameter has already been moved from. The object name
// carries the raw tag name, while the tooltip shows the translated label.
AddressBookTag::AddressBookTag(WindowContext &window, QString name, std::function<QStringList()> selected, std::function<void()> onTap,
                               bool showActionMenu, QWidget *parent)
    : QWidget(parent), _window(window), _name(std::move(name)), _selected(std::move(selected)), _onTap(std::move(onTap)),
      _showActionMenu(showActionMenu)
{
    setObjectName(QStringLiteral("abTag:") + _name);
    setCursor(Qt::PointingHandCursor);
    // Tag names come from the server: shown as they are, never as markup.
    setToolTip(QStringLiteral("<qt>") + label().toHtmlEscaped() + QStringLiteral("</qt>"));
    setFont(MyTheme::font(13));
}

// Asks the owner each time, so a change to the selection shows up only at the next repaint. With
// no callback the chip counts as unselected.
bool AddressBookTag::isSelected() const
{
    return _selected && _selected().contains(_name);
}

QColor AddressBookTag::chipColor() const
{
    return AccountModels::of(_window).ab().getCurrentAbTagColor(_name);
}

// Only the reserved key is translated. Lookups and comparisons use _name, so the displayed text
// must not be used as a key.
QString AddressBookTag::label() const
{
    return _name == kUntagged ? translate(_window, kUntagged) : _name;
}

// A text 50 pixels wide gives 16 + 13 + 50 + 2 = 81, or 68 for the untagged chip, which has no
// dot. The width is capped at 184: a text of 200 would need 231, so it gets 184 and paintEvent
// shortens it with an ellipsis to the 155 pixels left.
QSize AddressBookTag::sizeHint() const
{
    const int text = fontMetrics().horizontalAdvance(label());
    const int dot = _name == kUntagged ? 0 : kDot + 5;
    return QSize(qMin(kPadX * 2 + dot + text + 2, 184), kHeight);
}

void AddressBookTag::changeEvent(QEvent *event)
{
    // A style sheet can change the font after the first layout: the chip asks for room again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

// A selected chip is filled with the tag's colour and has a white dot and white text; an
// unselected one has the theme background and only its dot is coloured. The dot starts at x = 8,
// so the text begins at 8 + 8 + 5 = 21, or at 8 when there is no dot.
void AddressBookTag::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isSelected();
    const QColor color = chipColor();
    QPainterPath bg;
    bg.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(bg, selected ? color : MyTheme::current().background);
    int x = kPadX;
    if (_name != kUntagged) {
        p.setPen(Qt::NoPen);
        p.setBrush(selected ? QColor(Qt::white) : color);
        p.drawEllipse(QRectF(x, (height() - kDot) / 2.0, kDot, kDot));
        x += kDot + 5;
    }
    p.setPen(selected ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    const QRect textRect(x, 0, width() - x - kPadX, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(label(), Qt::ElideRight, textRect.width()));
}

void AddressBookTag::mousePressEvent(QMouseEvent *event)
{
    if (offersMenu()) {
        // The press point is kept in global coordinates, because the menu opens later, from the
        // timer or on release, when this event no longer exists.
        _anchor = QRect(event->globalPosition().toPoint(), QSize(0, 0));
        if (event->button() == Qt::LeftButton) {
            // Cleared at each left press, so a long press that opened the menu does not swallow
            // the next tap.
            _longPressFired = false;
            if (!_longPress) {
                // Created at the first press that needs it and then reused. The chip is its
                // parent, so the timer cannot fire after the chip is destroyed.
                _longPress = new QTimer(this);
                _longPress->setSingleShot(true);
                connect(_longPress, &QTimer::timeout, this, [this] {
                    _longPressFired = true;
                    openMenu();
                });
            }
            _longPress->start(kLongPressMs);
        }
    }
    // Accepting the press keeps it from passing on to the parent widget.
    event->accept();
}

void AddressBookTag::mouseReleaseEvent(QMouseEvent *event)
{
    // Stopping the timer has to come before the bounds check. Otherwise letting go outside the
    // chip would return early and the menu would still open half a second after the press.
    if (_longPress)
        _longPress->stop();
    if (!rect().contains(event->position().toPoint()))
        return;
    // A release after the long press has fired is not a tap, since the menu is already open. Chips
    // without a menu never set the flag, so for them a press of any length counts as a tap.
    if (event->button() == Qt::LeftButton && !_longPressFired) {
        if (_onTap)
            _onTap();
        // The callback may have changed the selection, which is read only while painting, so the
        // chip has to be repainted.
        update();
    } else if (event->button() == Qt::RightButton && offersMenu()) {
        openMenu();
    }
}

// Rename and delete need only the window and the tag's name, so they work even if the chip has
// been destroyed by the time they run. Changing the colour goes through the chip itself and does
// nothing once it is gone.
QList<std::shared_ptr<MenuEntryButton>> AddressBookTag::menuEntries()
{
    QPointer<AddressBookTag> self(this);
    QPointer<WindowContext> w(&_window);
    const QString name = _name;
    return {
        getEntry(translate(_window, QStringLiteral("Rename")),
                 [w, name] {
                     if (!w)
                         return;
                     RenameDialogOptions options;
                     options.validator = [w, name](const QString &text) { return w ? validateRename(*w, name, text) : std::nullopt; };
                     runDetached(renameDialog(
                                     *w, name,
                                     [w, name](QString newName) {
                                         // Confirming with the name unchanged does not start a
                                         // rename.
                                         if (w && newName != name)
                                             runDetached(AccountModels::of(*w).ab().renameTag(name, newName), QStringLiteral("rename tag"));
                                     },
                                     options),
                                 QStringLiteral("rename dialog"));
                 }),
        getEntry(translate(_window, QStringLiteral("Change Color")),
                 [self] {
                     if (self)
                         self->openColorPicker();
                 }),
        getEntry(translate(_window, QStringLiteral("Delete")),
                 [w, name] {
                     if (w)
                         runDetached(AccountModels::of(*w).ab().deleteTag(name), QStringLiteral("delete tag"));
                 }),
    };
}

// An empty optional means the name is acceptable. The old name is let through although it is in
// the book's list: with tags work and home, renaming work to " work " passes and renaming it to
// home is refused.
std::optional<QString> AddressBookTag::validateRename(WindowContext &window, const QString &oldName, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return translate(window, QStringLiteral("Can not be empty"));
    if (trimmed != oldName && AccountModels::of(window).ab().current().tags.contains(trimmed))
        return translate(window, QStringLiteral("Already exists"));
    return std::nullopt;
}

void AddressBookTag::openMenu()
{
    QList<std::shared_ptr<MenuEntryBase>> entries;
    // A list of pointers to the derived entry type does not convert to a list of base pointers, so
    // the entries are copied over one by one.
    for (const auto &e : menuEntries())
        entries.append(e);
    MenuConfig config;
    config.accentColor = QColor(0xFF0071FF);
    config.itemHeight = 20;
    config.separatorHeight = 3;
    QWidget *context = window();
    const QPoint local = serverMapFromGlobal(context, _anchor.topLeft());
    // A QRect built from two equal corner points is one pixel wide and high, so the menu is
    // anchored to the spot that was pressed and not to the whole chip.
    runDetached(showMenuEntries(context, entries, config, QRect(local, local), 8), QStringLiteral("tag menu"));
}

void AddressBookTag::openColorPicker()
{
    const QColor currentColor = chipColor();
    QPointer<WindowContext> w(&_window);
    const QString name = _name;
    showTagColorPicker(_window, currentColor, [w, name, currentColor](QColor picked) {
        // An invalid colour is ignored, and so is the colour the chip had when the picker opened.
        // Comparing the rgba values treats the same colour as equal even when the picker describes
        // it in another colour model, such as HSV, which comparing the QColor objects would not.
        if (w && picked.isValid() && picked.rgba() != currentColor.rgba())
            runDetached(AccountModels::of(*w).ab().setTagColor(name, picked), QStringLiteral("set tag color"));
    });
}
